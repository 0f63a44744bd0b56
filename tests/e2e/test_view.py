"""The real binary showing pictures on a private Xvfb, driven by xdotool:
snapshots of every layout and colour mode against an independent model,
F10 tapped and held, the ways to end the program, snapshot names and the
failures of a snapshot, and the window itself."""
import os
import random
import signal
import time

import e2e
import model

SNAPSHOT_BYTES = 65078
DEMO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "demo")
X = None


def setUpModule():
    global X
    X = e2e.Xvfb().__enter__()


def tearDownModule():
    X.__exit__(None, None, None)


def noise(load_address, size, seed):
    """A picture file of seeded random bytes: every bit pair and nibble occurs."""
    rng = random.Random(seed)
    return load_address.to_bytes(2, "little") + bytes(rng.randrange(256) for _ in range(size - 2))


def demo(name):
    with open(os.path.join(DEMO, name), "rb") as f:
        return f.read()


def cell_fixture(load_address, pokes):
    """A picture of zeros with some bytes set: {file offset: value}."""
    size = {0x3C00: 17218, 0x3B00: 17474, 0x3FF0: 33594}[load_address]
    data = bytearray(load_address.to_bytes(2, "little") + bytes(size - 2))
    for offset, value in pokes.items():
        data[offset] = value
    return bytes(data)


def row(snapshot, y, count):
    """The first `count` colour indices of screen row y from a snapshot file."""
    start = 1078 + (199 - y) * 320
    return list(snapshot[start:start + count])


class Case(e2e.FolderCase):
    def viewer(self, args, cwd=None):
        return e2e.Viewer(X, args, cwd or self.cwd)

    def end_with_escape(self, viewer):
        viewer.tap("Escape")
        status, out, err = viewer.finish()
        self.assertEqual(status, 1)
        self.assertEqual(out, e2e.BANNER)
        return err

    def snapshot_of(self, args, bmp_path):
        """Starts quillet, F10, waits for the complete file, ESC; the file's bytes."""
        with self.viewer(args) as viewer:
            viewer.wait_shown()
            viewer.tap("F10")
            self.assertTrue(e2e.wait_for_file(bmp_path, SNAPSHOT_BYTES), "no complete snapshot")
            self.assertEqual(self.end_with_escape(viewer), b"")
        with open(bmp_path, "rb") as f:
            return f.read()


class Snapshots(Case):
    def test_every_layout_in_both_colour_modes(self):
        pictures = [
            ("noise.fli", noise(0x3C00, 17218, 1)),
            ("noise3b.fli", noise(0x3B00, 17474, 2)),
            ("noise.fp", noise(0x3FF0, 33594, 3)),
            ("short.fp", noise(0x3FF0, 20000, 4)),       # frame 2 lies past the end: cleared buffer
            ("long.fli", noise(0x3C00, 40000, 5)),       # read up to 34,999 bytes
            ("demo.fli", demo("demo.fli")),
            ("demo3b.fli", demo("demo3b.fli")),
            ("interlace.fp", demo("interlace.fp")),
        ]
        for name, data in pictures:
            self.put(name, data)
            for mixed in (False, True):
                with self.subTest(picture=name, mixed=mixed):
                    bmp = os.path.join(self.cwd, name.split(".")[0] + ".bmp")
                    got = self.snapshot_of((["-m"] if mixed else []) + [name], bmp)
                    self.assertEqual(got, model.snapshot(data, mixed))
                    os.remove(bmp)

    def test_known_cells(self):
        # Cell (0, 0): bitmap 0x1B holds the pairs 00, 01, 10, 11 from the left;
        # screen table 0 gives 0xA5, table 1 gives 0x5A, colour RAM 0x3C.
        for address, shift in ((0x3C00, 0), (0x3B00, 256)):
            with self.subTest(layout=hex(address)):
                data = cell_fixture(address, {9218 + shift: 0x1B, 9219 + shift: 0x1B, 1026 + shift: 0xA5,
                                              1026 + 1024 + shift: 0x5A, 2 + shift: 0x3C})
                self.put("cells.fli", data)
                got = self.snapshot_of(["cells.fli"], os.path.join(self.cwd, "cells.bmp"))
                self.assertEqual(row(got, 0, 10), [0, 0, 10, 10, 5, 5, 12, 12, 0, 0])
                self.assertEqual(row(got, 1, 10), [0, 0, 5, 5, 10, 10, 12, 12, 0, 0])
                self.assertEqual(row(got, 2, 10), [0] * 10)
                self.assertEqual(got[62:66], bytes([0, 28, 136, 0]))       # colour 2: 34, 7, 0
                self.assertEqual(got[118:1078], bytes(960))                # entries 16..255 unused

    def test_known_frames(self):
        # Frame 1 pixel 0 and frame 2 pixel 1 use colour RAM 0x01 (white);
        # everything else is colour 0.
        data = cell_fixture(0x3FF0, {8210: 0xC0, 25594: 0x30, 16402: 0x01})
        self.put("frames.fp", data)
        side = self.snapshot_of(["frames.fp"], os.path.join(self.cwd, "frames.bmp"))
        self.assertEqual(row(side, 0, 6), [1, 0, 0, 1, 0, 0])
        mixed = self.snapshot_of(["-m", "frames.fp"], os.path.join(self.cwd, "frames.bmp"))
        self.assertEqual(row(mixed, 0, 6), [16, 16, 0, 1, 1, 0])
        self.assertEqual(mixed[126:130], bytes([124, 140, 192, 0]))    # entry 0x12: colours 1 and 2 averaged
        self.assertEqual(mixed[54 + 4 * 0x1F:58 + 4 * 0x1F], bytes([216, 216, 216, 0]))   # (63 + 46) >> 1


class Keys(Case):
    def setUp(self):
        super().setUp()
        self.data = demo("demo.fli")
        self.put("pic.fli", self.data)
        self.bmp = os.path.join(self.cwd, "pic.bmp")
        self.watch = e2e.FolderWatch(self.cwd)

    def tearDown(self):
        self.watch.close()
        super().tearDown()

    def test_tap_takes_one_snapshot(self):
        with self.viewer(["pic.fli"]) as viewer:
            viewer.wait_shown()
            viewer.tap("F10", 0.05)
            self.assertTrue(e2e.wait_for_file(self.bmp, SNAPSHOT_BYTES))
            time.sleep(1.0)
            self.assertEqual(self.end_with_escape(viewer), b"")
        self.watch.collect()
        self.assertEqual(self.watch.moved.count("pic.bmp"), 1)
        self.assertNotIn("pic.bmp", self.watch.written)     # never written in place
        self.assertEqual(sorted(os.listdir(self.cwd)), ["pic.bmp", "pic.fli"])
        with open(self.bmp, "rb") as f:
            self.assertEqual(f.read(), model.snapshot(self.data, False))

    def test_held_key_takes_a_run_of_complete_snapshots(self):
        expected = model.snapshot(self.data, False)
        with self.viewer(["pic.fli"]) as viewer:
            viewer.wait_shown()
            viewer.keys(("keydown", "F10"))
            seen = []
            deadline = time.monotonic() + 1.0
            while time.monotonic() < deadline:
                if os.path.exists(self.bmp):
                    with open(self.bmp, "rb") as f:
                        seen.append(f.read())
                time.sleep(0.03)
            viewer.keys(("keyup", "F10"))
            time.sleep(0.5)
            self.assertEqual(self.end_with_escape(viewer), b"")
        self.watch.collect()
        # At least 0.1 s of tone per snapshot: at most about ten in a second.
        self.assertGreaterEqual(self.watch.moved.count("pic.bmp"), 3)
        self.assertLessEqual(self.watch.moved.count("pic.bmp"), 12)
        self.assertTrue(seen)
        for copy in seen:
            self.assertEqual(copy, expected)
        with open(self.bmp, "rb") as f:
            self.assertEqual(f.read(), expected)

    def test_other_keys_change_nothing(self):
        with self.viewer(["pic.fli"]) as viewer:
            viewer.wait_shown()
            for key in ("a", "Return", "ctrl+c", "F1", "shift+x", "Up", "alt+a", "BackSpace"):
                viewer.keys(("key", key))
            self.assertTrue(viewer.running_after(1.0))
            self.assertEqual(self.end_with_escape(viewer), b"")
        self.assertFalse(os.path.exists(self.bmp))

    def test_keys_that_give_27(self):
        # Alt+] gives 0, then its scan code 0x1B; Ctrl+[ gives 27 itself: the
        # loop ends as on ESC.
        for key in ("alt+bracketright", "ctrl+bracketleft"):
            with self.subTest(key=key), self.viewer(["pic.fli"]) as viewer:
                viewer.wait_shown()
                viewer.keys(("key", key))
                self.assertEqual(viewer.finish(), (1, e2e.BANNER, b""))


class Ending(Case):
    def setUp(self):
        super().setUp()
        self.put("pic.fp", demo("interlace.fp"))

    def test_close_button(self):
        with self.viewer(["pic.fp"]) as viewer:
            window = viewer.wait_shown()
            e2e.send_close_request(X.display, window)
            self.assertEqual(viewer.finish(), (1, e2e.BANNER, b""))

    def test_window_destroyed_from_outside(self):
        with self.viewer(["pic.fp"]) as viewer:
            window = viewer.wait_shown()
            X.tool("xdotool", "windowclose", window, check=False)
            self.assertEqual(viewer.finish(), (1, e2e.BANNER, b""))

    def test_signals(self):
        for number in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=number), self.viewer(["-m", "pic.fp"]) as viewer:
                viewer.wait_shown()
                viewer.signal(number)
                self.assertEqual(viewer.finish(), (1, e2e.BANNER, b""))
                self.assertEqual(X.tool("xdotool", "search", "--pid", str(viewer.process.pid), check=False), "")


class Names(Case):
    def test_snapshot_names(self):
        data = demo("demo.fli")
        cases = [
            # (arguments, folder run in, picture path, snapshot path), paths from the test folder
            (["../pics/a.fp"], "work", "pics/a.fp", "pics/a.bmp"),
            (["PIC"], ".", "PIC", "PIC.bmp"),
            (["PIC.FLI"], ".", "PIC.FLI", "PIC.bmp"),
            (["x.y.fli"], ".", "x.y.fli", "x.bmp"),
            (["dir.d/pic"], ".", "dir.d/pic", "dir.d/pic.bmp"),
            (["my", "pic.fp"], ".", "my pic.fp", "my pic.bmp"),
            (["a.$$$"], ".", "a.$$$", "a.bmp"),      # a name a temporary file could have: the picture stays
        ]
        os.makedirs(os.path.join(self.cwd, "work"), exist_ok=True)
        for args, folder, picture, snapshot in cases:
            with self.subTest(args=args):
                self.put(picture, data)
                bmp = os.path.join(self.cwd, snapshot)
                with self.viewer(args, os.path.join(self.cwd, folder)) as viewer:
                    viewer.wait_shown()
                    viewer.tap("F10")
                    self.assertTrue(e2e.wait_for_file(bmp, SNAPSHOT_BYTES), snapshot)
                    self.assertEqual(self.end_with_escape(viewer), b"")
                with open(bmp, "rb") as f:
                    self.assertEqual(f.read(), model.snapshot(data, False))
                with open(os.path.join(self.cwd, picture), "rb") as f:
                    self.assertEqual(f.read(), data)
                leftovers = [n for root, _, names in os.walk(self.cwd) for n in names
                             if ("$$" in n or n.startswith(".quillet-")) and n != "a.$$$"]
                self.assertEqual(leftovers, [])
                os.remove(bmp)

    def test_snapshot_that_cannot_be_created(self):
        # 252 bytes without a dot: the snapshot name needs 256, one more than a
        # name may have. Each F10 gives one notice; the view goes on.
        name = "p" * 252
        self.put(name, demo("demo.fli"))
        with self.viewer([name]) as viewer:
            viewer.wait_shown()
            viewer.tap("F10")
            time.sleep(1.0)
            viewer.tap("F10")
            time.sleep(1.0)
            err = self.end_with_escape(viewer)
        line = b"quillet: snapshot not saved: " + name.encode() + b".bmp: File name too long\n"
        self.assertEqual(err, line * 2)
        self.assertEqual(os.listdir(self.cwd), [name])

    def test_old_snapshot_kept_when_it_cannot_be_replaced(self):
        # The snapshot's name is taken by a folder that holds a file: the new
        # file cannot be put in its place, and the folder stays as it was.
        self.put("pic.fli", demo("demo.fli"))
        self.put("pic.bmp/keep", b"old")
        with self.viewer(["pic.fli"]) as viewer:
            viewer.wait_shown()
            viewer.tap("F10")
            time.sleep(1.0)
            err = self.end_with_escape(viewer)
        self.assertEqual(err, b"quillet: snapshot not saved: pic.bmp: Is a directory\n")
        self.assertEqual(sorted(os.listdir(self.cwd)), ["pic.bmp", "pic.fli"])
        with open(os.path.join(self.cwd, "pic.bmp", "keep"), "rb") as f:
            self.assertEqual(f.read(), b"old")


class Window(Case):
    def expect_image(self, image, snapshot, scale, left, top):
        """Every pixel of the window: the snapshot at `scale` from (left, top), black around it."""
        width, height, rgb = image
        shown = []
        for n in range(256):
            b, g, r = snapshot[54 + 4 * n:57 + 4 * n]
            # A 6-bit register value v is shown as (v << 2) | (v >> 4).
            shown.append(bytes(c | (c >> 6) for c in (r, g, b)))
        black = b"\0\0\0"
        wrong = 0
        for y in range(height):
            sy = (y - top) // scale if y >= top else -1
            for x in range(width):
                sx = (x - left) // scale if x >= left else -1
                if 0 <= sx < 320 and 0 <= sy < 200:
                    want = shown[snapshot[1078 + (199 - sy) * 320 + sx]]
                else:
                    want = black
                at = 3 * (y * width + x)
                if rgb[at:at + 3] != want:
                    wrong += 1
        self.assertEqual(wrong, 0, "%d pixels differ at scale %d" % (wrong, scale))

    def test_window(self):
        data = demo("interlace.fp")
        self.put("demo.fp", data)
        snapshot = model.snapshot(data, True)
        with self.viewer(["-m", "demo.fp"]) as viewer:
            window = viewer.wait_shown()
            self.assertEqual(X.tool("xdotool", "getwindowname", window).strip(), "Quillet - demo.fp")
            self.assertEqual(X.tool("xprop", "-id", window, "_QUILLET_SHOWN").strip(),
                             "_QUILLET_SHOWN(CARDINAL) = 1")
            # 1024 x 768 display: scale 2 fits comfortably, 3 would not.
            image = e2e.window_image(X, window)
            self.assertEqual(image[:2], (640, 400))
            self.expect_image(image, snapshot, 2, 0, 0)
            # Resized, the picture keeps a whole-number scale, centred on black.
            # (At the screen's corner, so that the whole window is on the screen.)
            X.tool("xdotool", "windowmove", "--sync", window, "0", "0")
            for size, scale, left, top in (((1000, 700), 3, 20, 50), ((500, 300), 1, 90, 50)):
                X.tool("xdotool", "windowsize", window, str(size[0]), str(size[1]))
                deadline = time.monotonic() + e2e.WINDOW_WAIT
                while time.monotonic() < deadline:
                    time.sleep(0.3)
                    image = e2e.window_image(X, window)
                    if image[:2] == size and image[2][3 * (top * size[0] + left - 1):][:3] == b"\0\0\0":
                        break
                self.assertEqual(image[:2], size)
                self.expect_image(image, snapshot, scale, left, top)
            self.assertEqual(self.end_with_escape(viewer), b"")


if __name__ == "__main__":
    e2e.main()
