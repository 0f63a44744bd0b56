"""quillet-thumbnail.dll under Wine, asked by thumbnail_host.exe as Explorer
asks a thumbnail provider: every layout, packed pictures of both packers and
cut files give the desktop converter's thumbnail (`quillet-convert -s SIDE`)
pixel for pixel at each size, whatever way the stream hands out its bytes; the
provider takes no more than a picture can hold and writes nothing; bytes
that hold no picture, a stream that fails and wrong calls get a failed
result and no bitmap; pictures drawn on several threads at once each come
out right; the DLL can be unloaded once every provider is released.

    test_thumbnail.py --dll quillet-thumbnail.dll --clsid {...} --host thumbnail_host.exe
                      --desktop quillet-convert [--work DIR]"""
import argparse
import os
import sys

sys.dont_write_bytecode = True  # keep the source folder clean
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.dirname(HERE)]
import model  # noqa: E402
import thumbnails  # noqa: E402
import wine  # noqa: E402
from pykit import case, pictures  # noqa: E402

PREFIX = None
TAIL = bytes(range(256)) * 200  # after a whole picture: more than a picture can hold
ENDLESS_FILLER = 0x55           # what thumbnail_host's endless stream gives after the file

# Pictures drawn: (name, file, side, stream kind). The thumbnail equals the
# desktop converter's of the bytes the stream hands out (up to what a picture
# can hold) and the provider reads all of those bytes.
DRAWN = [
    ("3c00", pictures.noise("3C00", 1), 256, "memory"),
    ("3b00", pictures.noise("3B00", 2), 96, "memory"),
    ("3ff0", pictures.noise("3FF0", 3), 128, "memory"),
    ("packed80", model.pack(pictures.noise("3FF0", 5), 0x80), 64, "memory"),
    ("packed01", model.pack(pictures.noise("3FF0", 6), 0x01), 1024, "memory"),
    ("packed-overtaken", pictures.packed_overtaking(), 160, "memory"),
    ("packed-cut", model.pack(pictures.noise("3FF0", 7), 0x01)[:9000], 100, "memory"),
    ("cut", pictures.noise("3FF0", 4, 20000), 128, "memory"),
    ("only-load-address", model.LOAD_ADDRESS["3C00"], 32, "memory"),
    ("demo-3ff0", pictures.demo("interlace.fp"), 2560, "memory"),
    ("side-2", pictures.noise("3C00", 8), 2, "memory"),
    ("side-320", pictures.noise("3B00", 9), 320, "memory"),
    ("side-639", pictures.noise("3FF0", 10), 639, "memory"),
    ("longer", pictures.noise("3C00", 11) + TAIL, 128, "memory"),
    ("global", pictures.noise("3FF0", 12), 96, "global"),
    ("trickle", model.pack(pictures.noise("3FF0", 13), 0x80), 96, "trickle"),
    ("endless", pictures.noise("3FF0", 14, 30000), 96, "endless"),
]

NOT_A_PICTURE = bytes(200)
# Failed results: (name, file, side, how: "dll", "wrong-class" or "type",
# host options, the step that fails, its HRESULT).
FAILED = [
    ("not-a-picture", NOT_A_PICTURE, 96, "dll", [], "thumbnail", thumbnails.E_FAIL),
    ("empty", b"", 96, "dll", [], "thumbnail", thumbnails.E_FAIL),
    ("text", b"Not a picture at all.\r\n" * 40, 96, "dll", [], "thumbnail", thumbnails.E_FAIL),
    ("load-address-only-half", b"\x00", 96, "dll", [], "thumbnail", thumbnails.E_FAIL),
    ("long-not-a-picture", b"\x01\x3c" + TAIL, 96, "dll", [], "thumbnail", thumbnails.E_FAIL),
    ("failing-stream", pictures.noise("3C00", 20), 96, "dll", ["--stream", "failing"], "initialize",
     thumbnails.STG_E_READFAULT),
    ("not-initialised", pictures.noise("3C00", 21), 96, "dll", ["--no-init"], "thumbnail", thumbnails.E_UNEXPECTED),
    ("side-1", pictures.noise("3C00", 22), 1, "dll", [], "thumbnail", thumbnails.E_INVALIDARG),
    ("side-16385", pictures.noise("3C00", 23), 16385, "dll", [], "thumbnail", thumbnails.E_INVALIDARG),
    ("another-class", pictures.noise("3C00", 24), 96, "wrong-class", [], "create",
     thumbnails.CLASS_E_CLASSNOTAVAILABLE),
]
ANOTHER_CLASS = "{00000000-0000-0000-C000-000000000046}"


def setUpModule():
    global PREFIX
    PREFIX = wine.Prefix(os.path.join(case.work_root(), "wine-prefix"))


def tearDownModule():
    if PREFIX is not None:
        PREFIX.close()


def streamed(data, kind):
    """The bytes a stream of `kind` hands out for the file `data`, up to what a picture can hold."""
    if kind == "endless":
        data = data + bytes([ENDLESS_FILLER]) * model.BUFFER_BYTES
    return data[:model.BUFFER_BYTES]


class Provider(case.WorkCase):
    def ask(self, side, files, options=(), clsid=None):
        paths = [self.put("picture-%d" % n, data) for n, data in enumerate(files)]
        how = ["--dll", wine.windows_path(case.OPTIONS.dll), clsid or case.OPTIONS.clsid]
        answers, unload = thumbnails.ask(PREFIX, case.OPTIONS.host, how, side, paths, self.folder, options)
        self.assertEqual(unload, thumbnails.S_OK, "DllCanUnloadNow once every provider is released")
        return answers

    def assertDrawn(self, answer, data, side, what):
        """`answer` is the desktop converter's thumbnail of `data` at `side`."""
        self.assertEqual((answer.step, answer.result), ("done", thumbnails.S_OK), what)
        self.assertEqual(answer.alpha, thumbnails.WTSAT_RGB, what)
        self.assertTrue(answer.steady, what + ": every round the same")
        width, height, want = thumbnails.reference(case.OPTIONS.desktop, side, data, self.subfolder("desktop"))
        got_width, got_height, got = answer.image
        self.assertEqual((got_width, got_height), (width, height), what)
        self.assertImage((width, height), got, want, what)

    def test_drawn(self):
        for name, data, side, kind in DRAWN:
            with self.subTest(name=name, side=side, stream=kind):
                answer, = self.ask(side, [data], ["--stream", kind])
                self.assertDrawn(answer, streamed(data, kind), side, name)
                self.assertEqual(answer.read, len(streamed(data, kind)), "the bytes taken from the stream")
                self.assertEqual(answer.writes, 0, "nothing written to the stream")

    def test_failed(self):
        for name, data, side, how, options, step, result in FAILED:
            with self.subTest(name=name):
                clsid = ANOTHER_CLASS if how == "wrong-class" else None
                answer, = self.ask(side, [data], options, clsid)
                self.assertEqual((answer.step, answer.result), (step, result), name)
                self.assertIsNone(answer.image, "no thumbnail")
                self.assertLessEqual(answer.read, model.BUFFER_BYTES, "no more than a picture can hold")
                self.assertEqual(answer.writes, 0, "nothing written to the stream")

    def test_at_once(self):
        # Pictures of every layout on threads of their own, each asked again
        # and again: the provider draws one at a time, each one right.
        files = [data for _, data, _, kind in DRAWN[:8] if kind == "memory"] + [NOT_A_PICTURE]
        answers = self.ask(128, files, ["--rounds", "6"])
        for n, (data, answer) in enumerate(zip(files, answers)):
            with self.subTest(picture=n):
                if data is NOT_A_PICTURE:
                    self.assertEqual((answer.step, answer.result), ("thumbnail", thumbnails.E_FAIL))
                else:
                    self.assertDrawn(answer, data, 128, "picture %d" % n)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--dll", required=True, type=os.path.abspath, help="quillet-thumbnail.dll")
    parser.add_argument("--clsid", required=True, help="the provider's class identifier")
    parser.add_argument("--host", required=True, type=os.path.abspath, help="thumbnail_host.exe")
    parser.add_argument("--desktop", required=True, type=os.path.abspath, help="the desktop quillet-convert")
    sys.exit(case.main(parser))
