"""quillet-convert.exe under Wine: every layout and mode converted to the
BMP snapshot byte for byte as the desktop converter writes it (and as the
model draws it), to indexed PNG and RGB thumbnails pixel for pixel as the
desktop converter's (and the model's colours); standard output and a -d run;
a tree walked with -r, a disk image in it;
the desktop's lines and statuses for command lines it refuses and
conversions that fail.

    test_convert.py --exe quillet-convert.exe --launcher launcher.exe [--desktop quillet-convert] [--work DIR]

The tests share one Wine prefix, made for the run. Without --desktop the
snapshots are compared with the model's only."""
import argparse
import os
import struct
import sys

sys.dont_write_bytecode = True  # keep the source folder clean
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.dirname(HERE)]
import model  # noqa: E402
import wine  # noqa: E402
from pykit import case, desktop, pictures, pngread  # noqa: E402

PREFIX = None

# Every layout, a two-frame picture packed by either packer, and a cut file
# that is drawn with a warning.
PICTURES = {
    "noise.fli": pictures.noise("3C00", 1),
    "noise3b.fli": pictures.noise("3B00", 2),
    "noise.fp": pictures.noise("3FF0", 3),
    "packed80.fp": model.pack(pictures.noise("3FF0", 5), 0x80),
    "packed01.fp": model.pack(pictures.noise("3FF0", 6), 0x01),
    "cut.fp": pictures.noise("3FF0", 4, 20000),
    "日本 画.fli": pictures.noise("3C00", 7),
}
NOT_A_PICTURE = bytes(200)
INDEXED, RGB = 3, 2  # PNG colour types


def pixels(png):
    """Every pixel's colour of a PNG file, row by row."""
    image = pngread.read(png)
    return image.width, image.height, [image.rgb(x, y) for y in range(image.height) for x in range(image.width)]


def setUpModule():
    global PREFIX
    PREFIX = wine.Prefix(os.path.join(case.work_root(), "wine-prefix"))


def tearDownModule():
    if PREFIX is not None:
        PREFIX.close()


def quoted(arg):
    """One argument on a Windows command line (no quotes inside these)."""
    return '"%s"' % arg if arg == "" or " " in arg or "\t" in arg else arg


class ConvertCase(case.WorkCase):
    def setUp(self):
        super().setUp()
        for name, data in PICTURES.items():
            self.put(name, data)
        self.put("zero.fli", NOT_A_PICTURE)
        self.put("self.bmp", PICTURES["noise.fli"])
        os.makedirs(os.path.join(self.folder, "folder.fli"))

    def convert(self, args):
        """quillet-convert.exe with `args`: (status, stdout, stderr)."""
        line = " ".join(['"%s"' % wine.windows_path(case.OPTIONS.exe)] + [quoted(a) for a in args])
        return wine.Launch(PREFIX, case.OPTIONS.launcher, line, self.folder).run()

    def reference(self, args):
        """The desktop converter's (status, stdout, stderr) for `args`, or None without it."""
        if not case.OPTIONS.desktop:
            return None
        return desktop.run(case.OPTIONS.desktop, args, self.subfolder("desktop"))

    def read(self, path):
        with open(path, "rb") as f:
            return f.read()


class Conversions(ConvertCase):
    def converted(self, args, output, want_err=b""):
        """Converts here and, with --desktop, there; (this file, the desktop's or None)."""
        got = self.convert(args)
        self.assertEqual(got, (0, b"", want_err), args)
        desktop_folder = self.subfolder("desktop")
        for picture, data in PICTURES.items():
            self.put(picture, data, desktop_folder)
        want = self.reference(args)
        desktop_file = None
        if want is not None:
            self.assertEqual(want, (0, b"", want_err))
            desktop_file = self.read(os.path.join(desktop_folder, output))
        return self.read(os.path.join(self.folder, output)), desktop_file

    def test_layouts_and_modes(self):
        for name in PICTURES:
            for mixed in (False, True):
                want_err = b""
                if name == "cut.fp":
                    want_err = (b"quillet-convert: cut.fp: warning: shorter than its layout (20000 of 33594 "
                                b"bytes): the rest is drawn black\n")
                stem = "%s%s" % (name, "-m" if mixed else "")
                with self.subTest(name=name, mixed=mixed, output="bmp"):
                    args = (["-m"] if mixed else []) + [name, stem + ".bmp"]
                    got, want = self.converted(args, stem + ".bmp", want_err)
                    self.assertPicture(got, model.snapshot(PICTURES[name], mixed), stem + ".bmp")
                    if want is not None:
                        self.assertEqual(got, want, stem + ".bmp")
                with self.subTest(name=name, mixed=mixed, output="png"):
                    args = (["-m"] if mixed else []) + [name, stem + ".png"]
                    got, want = self.converted(args, stem + ".png", want_err)
                    self.assertEqual(pngread.header(got), (model.WIDTH, model.HEIGHT, 8, INDEXED))
                    screen, palette = model.screen(PICTURES[name], mixed)
                    image = pngread.read(got)
                    self.assertEqual(len(set(image.palette)), len(image.palette), "each colour once")
                    self.assertEqual([image.rgb(x, y) for y in range(model.HEIGHT) for x in range(model.WIDTH)],
                                     [tuple(model.shown(c) for c in palette[i]) for i in screen], stem + ".png")
                    if want is not None:
                        self.assertEqual(pixels(got), pixels(want), stem + ".png")

    def test_thumbnails(self):
        # RGB thumbnails, pixel for pixel as the desktop converter's.
        rows = [("noise.fli", 128, 128, 80), ("noise.fp", 64, 64, 40), ("noise3b.fli", 500, 320, 200),
                ("packed01.fp", 16, 16, 10)]
        for name, side, width, height in rows:
            with self.subTest(name=name, side=side):
                got, want = self.converted(["-s", str(side), name, "thumb.png"], "thumb.png")
                self.assertEqual(pngread.header(got), (width, height, 8, RGB))
                if want is not None:
                    self.assertEqual(pixels(got), pixels(want))

    def test_palettes_aspect_and_scale(self):
        # Every output in a chosen palette, and the PNG's pixel shape and
        # whole-pixel scale, as the desktop converter writes them.
        self.put("pepto.vpl", model.vpl("pepto"))
        self.put("pepto.vpl", model.vpl("pepto"), self.subfolder("desktop"))
        phys = (lambda png: [struct.unpack(">IIB", body) for kind, body in pngread.chunks(png) if kind == b"pHYs"])
        rows = [(["--palette", "colodore", "-m", "noise.fp", "c.png"], "colodore", True, []),
                (["--palette", "pepto.vpl", "noise.fli", "p.bmp"], "pepto", False, []),
                (["--palette", "colodore", "-s", "64", "noise.fp", "t.png"], None, True, []),
                (["--aspect", "pal", "--scale", "3", "noise3b.fli", "s.png"], None, False, [(10000, 9365, 0)]),
                (["--aspect", "ntsc", "-m", "packed80.fp", "n.png"], None, True, [(10000, 7500, 0)])]
        for args, palette, mixed, shape in rows:
            with self.subTest(args=args):
                output = args[-1]
                got, want = self.converted(args, output)
                picture = PICTURES[args[-2]]
                if output.endswith(".bmp"):
                    screen, _ = model.screen(picture, mixed)
                    self.assertPicture(got, model.palette_bmp(screen, model.palette_colours(palette, mixed)), output)
                elif palette:
                    screen, _ = model.screen(picture, mixed)
                    colours = model.palette_colours(palette, mixed)
                    self.assertEqual(pixels(got), (320, 200, [colours[i] for i in screen]))
                if not output.endswith(".bmp"):
                    self.assertEqual(phys(got), shape)
                if want is not None:
                    self.assertEqual(pixels(got) if output.endswith(".png") else got,
                                     pixels(want) if output.endswith(".png") else want, output)

    def test_standard_output(self):
        status, out, err = self.convert(["-m", "--bmp", "noise.fp", "-"])
        self.assertEqual((status, err), (0, b""))
        self.assertPicture(out, model.snapshot(PICTURES["noise.fp"], True), "standard output")
        status, out, err = self.convert(["-m", "noise.fp", "-"])
        self.assertEqual((status, err), (0, b""))
        _, png = self.converted(["-m", "noise.fp", "noise.png"], "noise.png")
        if png is not None:
            self.assertEqual(pixels(out), pixels(png))

    def test_folder_run(self):
        # One picture after another; a failure among them fails the run.
        status, out, err = self.convert(["--bmp", "-d", "out\\sub", "noise.fli", "packed80.fp", "missing.fli"])
        self.assertEqual((status, out, err), (1, b"", b"quillet-convert: missing.fli: not found\n"))
        for name, output in [("noise.fli", "noise.bmp"), ("packed80.fp", "packed80.bmp")]:
            with self.subTest(name=name):
                got = self.read(os.path.join(self.folder, "out", "sub", output))
                self.assertPicture(got, model.snapshot(PICTURES[name], False), output)
        self.assertEqual(sorted(os.listdir(os.path.join(self.folder, "out", "sub"))), ["noise.bmp", "packed80.bmp"])
        # PNG by default; a second picture of one output name is refused
        # before anything is converted. Names in lines are written as the
        # notices write them: a backslash doubled.
        status, out, err = self.convert(["-d", "png", "noise.fli", "noise.fp", "noise.fp"])
        self.assertEqual((status, out), (1, b""))
        self.assertEqual(err, b"quillet-convert: noise.fp: output png\\\\noise.png is taken by noise.fli\n" * 2)
        self.assertEqual(pngread.header(self.read(os.path.join(self.folder, "png", "noise.png"))),
                         (model.WIDTH, model.HEIGHT, 8, INDEXED))


    def test_outputs_one_name_whatever_the_case(self):
        # Windows names compare without case: two outputs whose names differ
        # only in case are one, and the second picture is refused as a clash
        # is, its own line, before anything is converted.
        self.put("one/pic.fli", PICTURES["noise.fli"])
        self.put("two/PIC.fli", PICTURES["noise3b.fli"])
        self.put("case/Viking.fun", PICTURES["noise.fp"])
        self.put("case/viking.fli", PICTURES["noise.fli"])
        self.put("tree/Sub/a.fli", PICTURES["noise3b.fli"])
        self.put("tree/sub/a.fli", PICTURES["noise.fli"])
        rows = [
            ("pictures named", ["out1", "one\\pic.fli", "two\\PIC.fli"],
             "two\\PIC.fli: output out1\\PIC.bmp is taken by one\\pic.fli", {"pic.bmp": "noise.fli"}),
            ("a folder walked", ["out2", "-r", "case"],
             "case\\viking.fli: output out2\\viking.bmp is taken by case\\Viking.fun", {"Viking.bmp": "noise.fp"}),
            ("folders whose names differ in case", ["out3", "-r", "tree"],
             "tree\\sub\\a.fli: output out3\\sub\\a.bmp is taken by tree\\Sub\\a.fli",
             {"Sub/a.bmp": "noise3b.fli"}),
        ]
        for what, (out, *pictures), line, outputs in rows:
            with self.subTest(what):
                got = self.convert(["--bmp", "-d", out] + pictures)
                self.assertEqual(got, (1, b"", ("quillet-convert: %s\n" % line.replace("\\", "\\\\")).encode()))
                found = {}
                for folder, _, names in os.walk(os.path.join(self.folder, out)):
                    for name in names:
                        path = os.path.join(folder, name)
                        found[os.path.relpath(path, os.path.join(self.folder, out))] = self.read(path)
                self.assertEqual(sorted(found), sorted(outputs))
                for output, picture in outputs.items():
                    self.assertPicture(found[output], model.snapshot(PICTURES[picture], False), output)


class Walks(ConvertCase):
    # A tree walked with -r: its pictures converted into a mirror of it, a
    # file that is no picture skipped, two pictures of one output name, and
    # the output folder inside the tree left out of the walk.
    TREE = {
        "tree/a.fli": PICTURES["noise.fli"],
        "tree/a.fp": PICTURES["noise.fp"],
        "tree/notes.txt": b"not a picture",
        "tree/sub/b.fp": PICTURES["packed80.fp"],
        "tree/sub/deeper/日本.fli": PICTURES["noise3b.fli"],
        "tree/out/old.fli": PICTURES["noise.fli"],
        "tree/sub/pics.d64": None,  # DISK's image
    }
    # A disk image in the tree: a folder of its own in the mirror, its file that is no picture skipped.
    DISK = {"tree/sub/pics.d64/X": PICTURES["noise3b.fli"], "tree/sub/pics.d64/P": PICTURES["packed01.fp"],
            "tree/sub/pics.d64/TEXT": b"not a picture"}
    OUTPUTS = {"a.bmp": ("tree/a.fli", False), "sub/b.bmp": ("tree/sub/b.fp", True),
               "sub/deeper/日本.bmp": ("tree/sub/deeper/日本.fli", True),
               "sub/pics/X.bmp": ("tree/sub/pics.d64/X", True), "sub/pics/P.bmp": ("tree/sub/pics.d64/P", True)}

    def tree(self, root):
        disk = model.DiskImage()
        for name, data in self.DISK.items():
            disk.add(name.rsplit("/", 1)[1].encode(), data)
        for name, data in self.TREE.items():
            self.put(name, disk.image() if data is None else data, root)

    def outputs(self, root):
        found = {}
        for folder, _, names in os.walk(os.path.join(root, "tree", "out")):
            for name in names:
                path = os.path.join(folder, name)
                found[os.path.relpath(path, os.path.join(root, "tree", "out"))] = self.read(path)
        return found

    def test_tree_mirrored(self):
        self.tree(self.folder)
        args = ["-m", "--bmp", "-r", "-d", "tree/out", "tree"]
        status, out, err = self.convert(args)
        self.assertEqual((status, out), (1, b""))
        self.assertEqual(err.replace(b"\\\\", b"/"),
                         "quillet-convert: tree/a.fp: output tree/out/a.bmp is taken by tree/a.fli\n".encode())
        got = self.outputs(self.folder)
        self.assertEqual(sorted(got), sorted(["old.fli"] + list(self.OUTPUTS)))
        for output, (picture, _) in self.OUTPUTS.items():
            with self.subTest(output=output):
                data = self.TREE[picture] if picture in self.TREE else self.DISK[picture]
                self.assertPicture(got[output], model.snapshot(data, True), output)
        if case.OPTIONS.desktop:
            there = self.subfolder("desktop")
            self.tree(there)
            want = desktop.run(case.OPTIONS.desktop, args, there)
            self.assertEqual((status, out, err.replace(b"\\\\", b"/")), want)
            self.assertEqual(got, self.outputs(there))


    def test_device_names_in_tree(self):
        # Files under device names (made by another system) are walked to and
        # refused as no picture at once, as named on the command line; the
        # rest of the tree is converted.
        for name in ("dev/COM1.fli", "dev/sub/aux.fli", "dev/a.fli"):
            self.put(name, PICTURES["noise.fli"])
        status, out, err = self.convert(["--bmp", "-r", "-d", "dev/out", "dev"])
        self.assertEqual((status, out), (1, b""))
        self.assertEqual(sorted(err.replace(b"\\\\", b"/").splitlines()),
                         [b"quillet-convert: dev/COM1.fli: not found", b"quillet-convert: dev/sub/aux.fli: not found"])
        self.assertPicture(self.read(os.path.join(self.folder, "dev", "out", "a.bmp")),
                           model.snapshot(PICTURES["noise.fli"], False), "a.bmp")


class Refusals(ConvertCase):
    # Command lines and conversions the desktop converter answers in the same
    # words, with their status: 2 for a command line it does not take, 1 for
    # a conversion that fails.
    SAME = [
        ([], 2), (["-x", "a.fli", "a.bmp"], 2), (["--nope", "a.fli", "a.bmp"], 2), (["-s"], 2),
        (["-s", "1", "a.fli", "a.png"], 2), (["-s", "x", "a.fli", "a.png"], 2), (["a.fli"], 2),
        (["a.fli", "b.bmp", "c.bmp"], 2), (["-d"], 2), (["-d", "out"], 2), (["-d", "", "a.fli"], 2),
        (["-r", "a.fli", "a.bmp"], 2), (["--bmp", "-s", "64", "a.fli", "-"], 2), (["--bmp", "a.fli", "a.bmp"], 2),
        (["noise.fli", ""], 2), (["noise.fli", "noise.txt"], 2), (["--version"], 0),
        (["-s", "64", "noise.fli", "t.bmp"], 2), (["-r", "-d", "out"], 2), (["-r", "x.fli", "x.bmp"], 2),
        (["-v", "noise.fli", "v.bmp"], 2),
        (["missing.fli", "m.bmp"], 1), (["zero.fli", "zero.bmp"], 1), (["noise.fli", "noise.fli"], 2),
        (["folder.fli", "f.bmp"], 1),
        (["self.bmp", "self.bmp"], 1), (["noise.fli", "nofolder/x.bmp"], 1),
        (["--palette", "nope", "noise.fli", "x.png"], 2), (["--palette", "gone.vpl", "noise.fli", "x.png"], 2),
        (["--scale", "9", "noise.fli", "x.png"], 2), (["--aspect", "pal", "noise.fli", "x.bmp"], 2),
        (["disk.d64", "d.png"], 2),
        # A device name opens no picture (a serial port would wait for input).
        (["COM1.fli", "c.bmp"], 1), (["COM1 .fli", "c.bmp"], 1), (["aux.fli", "a.bmp"], 1),
    ]
    def test_desktop_lines_and_status(self):
        for args, status in self.SAME:
            with self.subTest(args=args):
                got = self.convert(args)
                self.assertEqual(got[0], status, got)
                self.assertTrue(status == 0 or got[2].startswith(b"quillet-convert: "), got)
                desktop_folder = self.subfolder("desktop")
                self.put("noise.fli", PICTURES["noise.fli"], desktop_folder)
                self.put("zero.fli", NOT_A_PICTURE, desktop_folder)
                self.put("self.bmp", PICTURES["noise.fli"], desktop_folder)
                os.makedirs(os.path.join(desktop_folder, "folder.fli"), exist_ok=True)
                want = self.reference(args)
                if want is not None:
                    self.assertEqual(got, want)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True, type=os.path.abspath, help="quillet-convert.exe")
    parser.add_argument("--launcher", required=True, type=os.path.abspath, help="launcher.exe")
    parser.add_argument("--desktop", type=os.path.abspath, help="the desktop quillet-convert: the reference")
    sys.exit(case.main(parser))
