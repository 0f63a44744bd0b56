"""quillet-convert end to end: BMP snapshots byte for byte and PNG files pixel
for pixel against the shared model for every layout and colour mode,
thumbnails against an area-averaging model written here, the command line's
errors, safe output, and many pictures in one run.

    test_convert.py --binary PATH --version VERSION [--work DIR] [unittest options]
"""
import argparse
import os
import pty
import resource
import shutil
import signal
import stat
import struct
import subprocess
import sys
import time
from fractions import Fraction

sys.dont_write_bytecode = True  # keep the source folder clean
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import model  # noqa: E402
from pykit import case, desktop, pictures, pngread  # noqa: E402

RUN_WAIT = 120  # seconds; the machine is shared, so generous

# Every layout, as noise and as the demo pictures, and a cut file that shows
# black where its data ends.
PICTURES = {
    "noise.fli": pictures.noise("3C00", 1),
    "noise3b.fli": pictures.noise("3B00", 2),
    "noise.fp": pictures.noise("3FF0", 3),
    "demo.fli": pictures.demo("demo.fli"),
    "demo3b.fli": pictures.demo("demo3b.fli"),
    "interlace.fp": pictures.demo("interlace.fp"),
    "cut.fp": pictures.noise("3FF0", 4, 20000),
    # The two-frame demo packed in both packers' styles (padding after the end mark).
    "packed80.fp": model.pack(pictures.demo("interlace.fp"), 0x80),
    "packed01.fp": model.pack(pictures.demo("interlace.fp"), 0x01, b"\x1a" * 65),
}
# A packed picture shows what its unpacked file shows.
UNPACKED = {"packed80.fp": "interlace.fp", "packed01.fp": "interlace.fp"}

# Pictures shorter than their layout's data: converted, with a warning line.
SHORT = {"cut.fp": (20000, 33594)}

_screens = {}


def warning(name, shown=None):
    """The stderr line of a short picture, b"" for one that is not short."""
    if name not in SHORT:
        return b""
    return ("quillet-convert: %s: warning: shorter than its layout (%d of %d bytes): the rest is drawn black\n"
            % ((shown or name,) + SHORT[name])).encode()


def screen(name, mixed):
    """The model's screen and palette (0..63 per component) for a picture."""
    key = (name, mixed)
    if key not in _screens:
        _screens[key] = model.screen(PICTURES[UNPACKED.get(name, name)], mixed)
    return _screens[key]


def screen_colours(palette):
    """The colours the screen shows, as the window shows them: each register
    value in 8 bits as model.shown gives it."""
    return [tuple(model.shown(c) for c in colour) for colour in palette]


def axis(source, destination):
    """How `destination` pixels cover `source` pixels on one axis: for each
    destination pixel, (source pixel, covered length in source pixels)."""
    taps = []
    for d in range(destination):
        low, high = Fraction(d * source, destination), Fraction((d + 1) * source, destination)
        covered = []
        i = int(low)
        while i < high:
            length = min(high, i + 1) - max(low, Fraction(i))
            if length > 0:
                covered.append((i, length))
            i += 1
        assert sum(length for _, length in covered) == Fraction(source, destination)
        taps.append(covered)
    return taps


def thumbnail(pixels, palette, width, height, colours=None):
    """The thumbnail by area averaging: each pixel the mean colour over the
    source area it covers, weighted by exact coverage, rounded half up; in
    the screen's colours of `palette`, or in `colours` (8-bit, by index)."""
    colours = colours or screen_colours(palette)
    across, down = axis(model.WIDTH, width), axis(model.HEIGHT, height)
    # Every coverage is a whole multiple of 1 / width (1 / height), so the
    # sums stay exact in whole numbers of 1 / (width * height) pixel areas.
    across = [[(i, int(length * width)) for i, length in taps] for taps in across]
    down = [[(j, int(length * height)) for j, length in taps] for taps in down]
    area = model.WIDTH * model.HEIGHT  # one thumbnail pixel, in those units
    rows = []
    for y in range(height):
        row = bytearray()
        for x in range(width):
            total = [0, 0, 0]
            for j, wy in down[y]:
                line = j * model.WIDTH
                for i, wx in across[x]:
                    colour = colours[pixels[line + i]]
                    for k in range(3):
                        total[k] += wx * wy * colour[k]
            row += bytes((2 * t + area) // (2 * area) for t in total)
        rows.append(bytes(row))
    return rows


def binary():
    return os.path.abspath(case.OPTIONS.binary)


def on_terminal(args, cwd):
    """Runs the converter with ARGS in CWD, its standard error a terminal and
    its standard output a pipe: its status, what it wrote to standard output
    and what the terminal showed."""
    master, slave = pty.openpty()
    child = subprocess.Popen([binary()] + args, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=slave)
    os.close(slave)
    shown = desktop.read_terminal(master, RUN_WAIT)
    os.close(master)
    status = child.wait(RUN_WAIT)
    out = child.stdout.read()
    child.stdout.close()
    return status, out, shown


def run(args, cwd, **kwargs):
    """Runs quillet-convert: (status, stdout, stderr)."""
    done = subprocess.run([binary()] + args, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=RUN_WAIT, **kwargs)
    return done.returncode, done.stdout, done.stderr


class Case(case.WorkCase):
    """A test case whose work folder (`self.folder`) is the converter's
    current folder."""

    @property
    def cwd(self):
        return self.folder

    def read(self, name):
        with open(os.path.join(self.cwd, name), "rb") as f:
            return f.read()

    def at(self, name):
        return os.path.join(self.cwd, name)

    def listing(self, folder="."):
        return sorted(os.listdir(os.path.join(self.cwd, folder)))

    def converts(self, args, err=b""):
        status, out, got = run(args, self.cwd)
        self.assertEqual((status, out, got), (0, b"", err), args)

    def fails(self, args, line, **kwargs):
        """Runs a conversion that must fail with the one stderr line `line`."""
        status, out, err = run(args, self.cwd, **kwargs)
        self.assertEqual((status, out), (1, b""), err)
        self.assertEqual(err.decode(errors="replace"), "quillet-convert: " + line + "\n")

    def check_png(self, name):
        """pngcheck's verdict, then the file read back."""
        pngcheck = shutil.which("pngcheck")
        if pngcheck is None:
            self.fail("pngcheck is not installed (scripts/install-deps test installs it)")
        checked = subprocess.run([pngcheck, "-q", name], cwd=self.cwd, stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT, timeout=RUN_WAIT)
        self.assertEqual(checked.returncode, 0, checked.stdout)
        return pngread.read(self.read(name))

    def assert_full_png(self, name, picture, mixed, colours=None):
        """A 320 x 200 indexed PNG of the screen's colours (or of `colours`,
        8-bit by colour index), pixel for pixel, whose palette holds each
        colour the picture uses once, and no other."""
        png = self.check_png(name)
        self.assertEqual((png.width, png.height, png.colour_type), (320, 200, 3))
        pixels, palette = screen(picture, mixed)
        colours = colours or screen_colours(palette)
        used = {colours[i] for i in set(pixels)}
        self.assertEqual(len(png.palette), len(set(png.palette)), "a colour twice in the palette")
        self.assertEqual(set(png.palette), used)
        got = b"".join(bytes(png.palette[i]) for i in png.indices())
        want = b"".join(bytes(colours[i]) for i in pixels)
        self.assertImage((320, 200), got, want, "%s from %s" % (name, picture))


class Layouts(Case):
    """Every layout in both colour modes, as the viewer's snapshot and as PNG."""

    def test_bmp_is_the_snapshot_byte_for_byte(self):
        for n, (name, data) in enumerate(PICTURES.items()):
            self.put(name, data)
            for mixed in (False, True):
                output = ("out-%s-%d.bmp" if n % 2 else "OUT-%s-%d.BMP") % (name, mixed)
                with self.subTest(picture=name, mixed=mixed):
                    self.converts((["-m"] if mixed else []) + [name, output], warning(name))
                    self.assertPicture(self.read(output), model.bmp(*screen(name, mixed)), output)

    def test_png_is_the_screen_pixel_for_pixel(self):
        for n, (name, data) in enumerate(PICTURES.items()):
            self.put(name, data)
            for mixed in (False, True):
                # A name ending in .png, in any case, gets a PNG.
                output = ["%s-%d.png", "%s-%d.Png", "%s-%d.PNG", "%s-%d.bmp.png"][(2 * n + mixed) % 4] % (name, mixed)
                with self.subTest(picture=name, mixed=mixed, output=output):
                    self.converts((["-m"] if mixed else []) + [name, output], warning(name))
                    self.assert_full_png(output, name, mixed)

    def test_only_the_picture_and_its_output_are_left(self):
        self.put("sub/pic.fli", PICTURES["demo.fli"])
        self.converts(["sub/pic.fli", "sub/pic.thumb.png"])
        self.assertEqual(self.listing("sub"), ["pic.fli", "pic.thumb.png"])


class Thumbnails(Case):
    """-s SIZE: RGB PNG thumbnails, by area averaging, two frames mixed."""

    SHAPES = [(2, (2, 1)), (7, (7, 4)), (100, (100, 62)), (128, (128, 80)), (256, (256, 160)), (319, (319, 199)),
              (320, (320, 200)), (639, (320, 200)), (640, (640, 400)), (959, (640, 400)), (1000, (960, 600))]

    def test_sizes_fit_the_square_in_the_picture_shape(self):
        self.put("pic.fli", PICTURES["demo3b.fli"])
        for side, shape in self.SHAPES:
            with self.subTest(side=side):
                self.converts(["-s", str(side), "pic.fli", "t.png"])
                self.assertEqual(pngread.header(self.read("t.png")), shape + (8, 2))

    def test_pixels_are_area_averages(self):
        # Downscales that cover fractions of pixels, the picture's own size
        # and a whole-number upscale; two-frame pictures in mixed colours
        # whether or not -m is given.
        cases = [("noise.fp", 128, []), ("interlace.fp", 100, ["-m"]), ("demo.fli", 7, []),
                 ("noise3b.fli", 320, []), ("cut.fp", 3, []), ("demo3b.fli", 640, []),
                 ("packed80.fp", 100, []), ("packed01.fp", 256, ["-m"])]
        for name, side, switches in cases:
            self.put(name, PICTURES[name])
            with self.subTest(picture=name, side=side):
                self.converts(switches + ["-s", str(side), name, "thumb.png"], warning(name))
                png = self.check_png("thumb.png")
                self.assertEqual(png.colour_type, 2)
                pixels, palette = screen(name, True)
                expected = thumbnail(pixels, palette, png.width, png.height)
                self.assertImage((png.width, png.height), b"".join(png.rows), b"".join(expected),
                                 "thumbnail %d of %s" % (side, name))

    def test_thumbnail_ignores_the_mixed_switch(self):
        # A thumbnail named .bmp is refused (a usage error), never PNG bytes
        # under that name.
        self.put("pic.fp", PICTURES["interlace.fp"])
        self.converts(["-s", "128", "pic.fp", "a.PNG"])
        self.converts(["-m", "-s", "128", "pic.fp", "b.png"])
        self.assertEqual(pngread.header(self.read("a.PNG")), (128, 80, 8, 2))
        self.assertEqual(self.read("a.PNG"), self.read("b.png"))


class Errors(Case):
    """Usage errors (status 2) and failed conversions (status 1, one line)."""

    def test_usage_errors(self):
        self.put("pic.fli", PICTURES["demo.fli"])
        cases = [
            ([], "give one PICTURE and one OUTPUT, or -d FOLDER"),
            (["pic.fli"], "give one PICTURE and one OUTPUT, or -d FOLDER"),
            (["pic.fli", "a.png", "b.png"], "give one PICTURE and one OUTPUT, or -d FOLDER"),
            (["-x", "pic.fli", "a.png"], "unknown option -x"),
            (["--bmpx", "pic.fli", "a.png"], "unknown option --bmpx"),
            (["-s", "1", "pic.fli", "a.png"], "-s takes a size from 2 to 16384, not '1'"),
            (["-s", "16385", "pic.fli", "a.png"], "-s takes a size from 2 to 16384, not '16385'"),
            (["-s", "12x", "pic.fli", "a.png"], "-s takes a size from 2 to 16384, not '12x'"),
            (["pic.fli", "a.png", "-s"], "option -s needs a value"),
            (["--bmp", "pic.fli", "a.bmp"], "--bmp goes with -d FOLDER or OUTPUT -"),
            (["-s", "4294967298", "pic.fli", "t.png"], "-s takes a size from 2 to 16384, not '4294967298'"),
            (["-r", "pic.fli", "a.png"], "-r goes with -d FOLDER"),
            (["-v", "pic.fli", "a.png"], "-v goes with -d FOLDER"),
            # Names are written as the viewer's notices write them.
            (["-s", "\x1b[2J", "pic.fli", "a.png"], "-s takes a size from 2 to 16384, not '\\x1B[2J'"),
            (["--bmp", "-s", "64", "-d", "out", "pic.fli"], "--bmp and -s exclude each other: thumbnails are PNG"),
            (["pic.fli", ""], "OUTPUT needs a name"),
            (["-d", "out"], "-d FOLDER needs at least one PICTURE"),
            (["-d", "", "pic.fli"], "-d needs a folder name"),
            (["--scale", "0", "pic.fli", "a.png"], "--scale takes a whole number from 1 to 8, not '0'"),
            (["--scale", "9", "pic.fli", "a.png"], "--scale takes a whole number from 1 to 8, not '9'"),
            (["--scale", "2x", "pic.fli", "a.png"], "--scale takes a whole number from 1 to 8, not '2x'"),
            (["--aspect", "PAL", "pic.fli", "a.png"], "--aspect takes pal or ntsc, not 'PAL'"),
            (["--scale", "2", "pic.fli", "a.bmp"], "--aspect and --scale shape PNG files, not BMP snapshots"),
            (["--aspect", "pal", "--bmp", "-d", "out", "pic.fli"],
             "--aspect and --scale shape PNG files, not BMP snapshots"),
            (["--palette", "pepto", "--user-palette", "pic.fli", "a.png"],
             "--palette and --user-palette exclude each other"),
            (["pic.fli", "a.png", "--palette"], "option --palette needs a value"),
            # A disk image stands for every picture on it: one OUTPUT cannot hold them.
            (["disk.d64", "out.png"], "PICTURE 'disk.d64' is a disk image: it stands for every picture on it, "
                                      "so use -d FOLDER"),
            (["-s", "64", "pics/DISK.D64", "-"], "PICTURE 'pics/DISK.D64' is a disk image: it stands for every "
                                                 "picture on it, so use -d FOLDER"),
        ]
        for args, problem in cases:
            with self.subTest(args=args):
                status, out, err = run(args, self.cwd)
                self.assertEqual((status, out), (2, b""))
                self.assertEqual(err.decode(), "quillet-convert: %s\nTry 'quillet-convert --help'.\n" % problem)
                self.assertEqual(self.listing(), ["pic.fli"])
        # OUTPUT's name picks the format: any other name is one line that
        # names the choices, status 2.
        choices = "OUTPUT must end in .png or .bmp, or be - for standard output (not '%s')"
        thumbnails = "-s writes PNG thumbnails: OUTPUT must end in .png, or be - (not '%s')"
        cases = [
            (["pic.fli", "out.jpg"], choices % "out.jpg"),
            (["pic.fli", "out"], choices % "out"),
            (["-m", "pic.fli", "out.png.x"], choices % "out.png.x"),
            (["pic.fli", "two\nlines\x1b]0;title\x07.jpg"], choices % "two\\nlines\\x1B]0;title\\x07.jpg"),
            (["-s", "64", "pic.fli", "th.bmp"], thumbnails % "th.bmp"),
            (["-s", "64", "pic.fli", "th.BMP"], thumbnails % "th.BMP"),
            (["-s", "64", "pic.fli", "th"], thumbnails % "th"),
        ]
        for args, line in cases:
            with self.subTest(args=args):
                self.assertEqual(run(args, self.cwd), (2, b"", ("quillet-convert: %s\n" % line).encode()))
                self.assertEqual(self.listing(), ["pic.fli"])

    def test_help_and_version(self):
        status, out, err = run(["--help"], self.cwd)
        self.assertEqual((status, err), (0, b""))
        self.assertTrue(out.startswith(b"Usage: quillet-convert [-m] [-s SIZE] PICTURE OUTPUT\n"), out)
        self.assertIn(b"-d FOLDER", out)
        self.assertEqual(run(["--version"], self.cwd), (0, ("quillet-convert %s\n" % case.OPTIONS.version).encode(), b""))
        # Into a full or a closed standard output: status 2 and one line.
        for option in ("--help", "--version"):
            for where, reason in (("full", "No space left on device"), ("closed", "Bad file descriptor")):
                with self.subTest(option=option, stdout=where):
                    if where == "full":
                        with open("/dev/full", "wb") as full:
                            done = subprocess.run([binary(), option], cwd=self.cwd, stdin=subprocess.DEVNULL,
                                                  stdout=full, stderr=subprocess.PIPE, timeout=RUN_WAIT)
                    else:
                        done = subprocess.run([binary(), option], cwd=self.cwd, stdin=subprocess.DEVNULL,
                                              stderr=subprocess.PIPE, timeout=RUN_WAIT,
                                              preexec_fn=lambda: os.close(1))
                    self.assertEqual((done.returncode, done.stderr.decode()),
                                     (2, "quillet-convert: cannot write standard output (%s)\n" % reason))

    def test_failed_conversions(self):
        self.put("pic.fli", PICTURES["demo.fli"])
        self.put("pic.bmp", PICTURES["demo.fli"])
        self.put("empty.fli", b"")
        self.put("wrong.fli", b"\x01\x08" + bytes(17216))
        self.put("file", b"not a folder")
        os.mkdir(os.path.join(self.cwd, "folder.fli"))
        os.link(os.path.join(self.cwd, "pic.fli"), os.path.join(self.cwd, "link.png"))
        # Links whose targets are not regular files: no place for an output.
        os.symlink("/dev/null", os.path.join(self.cwd, "null.png"))
        os.symlink("/proc/self/fd/1", os.path.join(self.cwd, "fd.bmp"))
        cases = [
            # Names are written as the viewer's notices write them: one line,
            # no control byte.
            (["two\nlines\x1b]0;title\x07\x9b.fli", "a.png"], "two\\nlines\\x1B]0;title\\x07\\xC2\\x9B.fli: not found"),
            (["pic.fli", "new\nfolder\\/a.png"],
             "pic.fli: cannot write new\\nfolder\\\\/a.png (No such file or directory)"),
            (["pic.fli", "null.png"], "pic.fli: cannot write null.png (not a regular file)"),
            (["pic.fli", "fd.bmp"], "pic.fli: cannot write fd.bmp (not a regular file)"),
            (["missing.fli", "a.png"], "missing.fli: not found"),
            (["nowhere/missing.fli", "a.png"], "nowhere/missing.fli: not found"),
            (["folder.fli", "a.png"], "folder.fli: cannot read (Is a directory)"),
            (["empty.fli", "a.png"], "empty.fli: unknown layout (not a $3C00, $3B00 or $3FF0 picture)"),
            (["wrong.fli", "a.bmp"], "wrong.fli: unknown layout (not a $3C00, $3B00 or $3FF0 picture)"),
            (["pic.bmp", "pic.bmp"], "pic.bmp: output pic.bmp is the picture itself"),
            (["pic.bmp", "./pic.bmp"], "pic.bmp: output ./pic.bmp is the picture itself"),
            (["pic.fli", "link.png"], "pic.fli: output link.png is the picture itself"),
            (["pic.fli", "nowhere/a.png"], "pic.fli: cannot write nowhere/a.png (No such file or directory)"),
            (["pic.fli", "file/a.bmp"], "pic.fli: cannot write file/a.bmp (Not a directory)"),
            (["-s", "64", "pic.fli", "file/a.png"], "pic.fli: cannot write file/a.png (Not a directory)"),
        ]
        before = self.listing()
        for args, line in cases:
            with self.subTest(args=args):
                self.fails(args, line)
                self.assertEqual(self.listing(), before)
        self.assertEqual(self.read("pic.fli"), PICTURES["demo.fli"])
        self.assertEqual(os.readlink(os.path.join(self.cwd, "null.png")), "/dev/null")
        self.assertEqual(os.readlink(os.path.join(self.cwd, "fd.bmp")), "/proc/self/fd/1")

    def test_short_picture_is_one_warning_line(self):
        # Cut one byte before the end of the layout's data, or at its end.
        demo = PICTURES["demo.fli"]
        cases = [("cut.fp", PICTURES["cut.fp"], []), ("one.fli", demo[:17217], []), ("whole.fli", demo[:17218], []),
                 ("cut3b.fli", PICTURES["demo3b.fli"][:17473], ["-s", "64"]), ("tiny.fp", b"\xf0\x3f", ["-m"]),
                 # A packed two-frame picture is not judged by its packed length.
                 ("packed.fp", b"\xf0\x3fFUNPAINT (MT) \x80\xad" + bytes(range(200)) + b"\xad\x00", [])]
        lines = {"cut.fp": warning("cut.fp"),
                 "one.fli": b"quillet-convert: one.fli: warning: shorter than its layout (17217 of 17218 bytes): "
                            b"the rest is drawn black\n",
                 "whole.fli": b"", "packed.fp": b"",
                 "cut3b.fli": b"quillet-convert: cut3b.fli: warning: shorter than its layout (17473 of 17474 bytes): "
                              b"the rest is drawn black\n",
                 "tiny.fp": b"quillet-convert: tiny.fp: warning: shorter than its layout (2 of 33594 bytes): "
                            b"the rest is drawn black\n"}
        for name, data, switches in cases:
            self.put(name, data)
            with self.subTest(picture=name):
                self.converts(switches + [name, "out.png"], lines[name])
        status, out, err = run(["-d", "out"] + [name for name, _, _ in cases], self.cwd)
        self.assertEqual((status, out), (0, b""))
        self.assertEqual(sorted(err.splitlines(True)), sorted(line for line in lines.values() if line))

def phys(png):
    """The pHYs chunk of PNG bytes: (across, down, unit), None when none."""
    found = [body for kind, body in pngread.chunks(png) if kind == b"pHYs"]
    return struct.unpack(">IIB", found[0]) if found else None


class Palettes(Case):
    """--palette and --user-palette: every output in a named palette or a
    VICE palette file's, bad palettes refused before anything is written;
    --aspect and --scale of PNG files."""

    def test_every_output_in_the_chosen_palette(self):
        self.put("pepto.vpl", model.vpl("pepto"))
        # (options, the palette's model name, picture, mixed, output)
        cases = [(["--palette", "colodore"], "colodore", "noise.fp", False, "a.png"),
                 (["--palette", "colodore", "-m"], "colodore", "noise.fp", True, "a.png"),
                 (["--palette", "pepto"], "pepto", "noise3b.fli", False, "a.png"),
                 (["--palette", "pepto.vpl", "-m"], "pepto", "interlace.fp", True, "a.png"),
                 (["--palette", "colodore"], "colodore", "demo.fli", False, "a.bmp"),
                 (["--palette", "pepto.vpl", "-m"], "pepto", "packed80.fp", True, "a.bmp"),
                 (["--palette", "colodore", "-s", "100"], "colodore", "noise.fp", True, "t.png"),
                 (["--palette", "pepto.vpl", "-s", "320"], "pepto", "demo3b.fli", True, "t.png")]
        for options, palette, name, mixed, output in cases:
            self.put(name, PICTURES[name])
            with self.subTest(options=options, picture=name, output=output):
                self.converts(options + [name, output])
                # Mixed colours are for two frames only.
                two_frames = model.layout(PICTURES[UNPACKED.get(name, name)]) == "3FF0"
                colours = model.palette_colours(palette, mixed and two_frames)
                pixels, registers = screen(name, mixed)
                if output.endswith(".bmp"):
                    self.assertPicture(self.read(output), model.palette_bmp(pixels, colours), output)
                elif "-s" in options:
                    png = self.check_png(output)
                    want = thumbnail(pixels, registers, png.width, png.height, colours)
                    self.assertImage((png.width, png.height), b"".join(png.rows), b"".join(want), output)
                else:
                    self.assert_full_png(output, name, mixed, colours)
        # The viewer's own palette by name is the default, byte for byte.
        for output in ("a.png", "a.bmp", "t.png"):
            with self.subTest(palette="quillet", output=output):
                size = ["-s", "64"] if output == "t.png" else []
                self.converts(size + ["--palette", "quillet", "noise.fp", output])
                named = self.read(output)
                self.converts(size + ["noise.fp", output])
                self.assertEqual(named, self.read(output))

    def test_a_bad_palette_is_one_line_and_nothing_is_written(self):
        self.put("pic.fli", PICTURES["demo.fli"])
        good = model.vpl("colodore").split(b"\n")
        self.put("short.vpl", b"\n".join(good[:-3]))
        self.put("hex.vpl", b"\n".join(good[:12] + [b"8e 5o 29"] + good[13:]))
        self.put("big.vpl", b"\n".join(good[:12] + [b"8e 500 29"] + good[13:]))
        self.put("long.vpl", b"\n".join(good + [b"00 00 00"]))
        self.put("locked.vpl", model.vpl("pepto"))
        os.chmod(os.path.join(self.cwd, "locked.vpl"), 0)
        os.mkdir(os.path.join(self.cwd, "folder.vpl"))
        before = self.listing()
        cases = [
            ("nope", "palette nope: no palette of that name (quillet, pepto, colodore) and no such file"),
            ("Colodore", "palette Colodore: no palette of that name (quillet, pepto, colodore) and no such file"),
            ("missing.vpl", "palette file missing.vpl: cannot read it (No such file or directory)"),
            ("folder.vpl", "palette file folder.vpl: cannot read it (Is a directory)"),
            ("short.vpl", "palette file short.vpl, line 37: fewer than 16 colours"),
            ("hex.vpl", "palette file hex.vpl, line 13: a value that is not hexadecimal"),
            ("big.vpl", "palette file big.vpl, line 13: a value above FF"),
            ("long.vpl", "palette file long.vpl, line 41: more than 16 colours"),
        ]
        if os.geteuid() != 0:  # root reads any file
            cases.append(("locked.vpl", "palette file locked.vpl: cannot read it (Permission denied)"))
        for palette, line in cases:
            for args in (["pic.fli", "out.png"], ["--bmp", "-d", "out", "pic.fli"]):
                with self.subTest(palette=palette, args=args):
                    status, out, err = run(["--palette", palette] + args, self.cwd)
                    self.assertEqual((status, out, err.decode()), (2, b"", "quillet-convert: %s\n" % line))
                    self.assertEqual(self.listing(), before)

    def test_aspect_and_scale_of_png_files(self):
        self.put("noise.fp", PICTURES["noise.fp"])
        cases = [([], None, 1), (["--aspect", "pal"], (10000, 9365, 0), 1), (["--aspect", "ntsc"], (10000, 7500, 0), 1),
                 (["--scale", "3"], None, 3), (["--scale", "1", "--aspect", "pal"], (10000, 9365, 0), 1),
                 (["-m", "--scale", "2", "--aspect", "ntsc"], (10000, 7500, 0), 2), (["--scale", "8"], None, 8)]
        for options, chunk, scale in cases:
            with self.subTest(options=options):
                self.converts(options + ["noise.fp", "out.png"])
                data = self.read("out.png")
                self.assertEqual(phys(data), chunk)
                if chunk:
                    self.assertAlmostEqual(chunk[1] / chunk[0], {7500: 0.75}.get(chunk[1], 0.9365))
                png = self.check_png("out.png")
                self.assertEqual((png.width, png.height, png.colour_type), (320 * scale, 200 * scale, 3))
                if scale in (1, 3):
                    # Whole pixels: each screen pixel a scale x scale square.
                    pixels, palette = screen("noise.fp", "-m" in options)
                    colours = screen_colours(palette)
                    want = b"".join(bytes(colours[pixels[(y // scale) * 320 + x // scale]])
                                    for y in range(200 * scale) for x in range(320 * scale))
                    got = b"".join(bytes(png.palette[i]) for i in png.indices())
                    self.assertImage((320 * scale, 200 * scale), got, want, "out.png at scale %d" % scale)
        # Thumbnails ignore both.
        self.converts(["-s", "128", "noise.fp", "plain.png"])
        self.converts(["-s", "128", "--scale", "3", "--aspect", "pal", "noise.fp", "shaped.png"])
        self.assertEqual(self.read("plain.png"), self.read("shaped.png"))

    def test_user_palette_setting(self):
        self.put("pic.fp", PICTURES["noise.fp"])
        config = os.path.join(self.cwd, "config")
        home = os.path.join(self.cwd, "home")
        self.put("pepto.vpl", model.vpl("pepto"), os.path.join(config, "quillet"))
        self.put("colodore.vpl", model.vpl("colodore"), home)
        os.makedirs(os.path.join(home, ".config", "quillet"))
        setting = os.path.join(config, "quillet", "palette")
        own = os.path.join(home, ".config", "quillet", "palette")
        self.converts(["-s", "64", "pic.fp", "default.png"])
        self.converts(["-s", "64", "--palette", "colodore", "pic.fp", "colodore.png"])
        self.converts(["-s", "64", "--palette", "pepto", "pic.fp", "pepto.png"])
        # (the setting file's path and text, or None for none; XDG_CONFIG_HOME; what it gives)
        cases = [(None, config, "default.png"),
                 ((setting, b"colodore\n"), config, "colodore.png"),
                 ((setting, b"  pepto.vpl \r\n# more\n"), config, "pepto.png"),
                 ((setting, os.path.join(home, "colodore.vpl").encode()), config, "colodore.png"),
                 ((setting, b"\n"), config, "default.png"),
                 ((own, b"pepto"), None, "pepto.png"),          # ~/.config without XDG_CONFIG_HOME
                 ((own, b"colodore"), "relative", "colodore.png")]  # a relative one is not used
        for given, xdg, want in cases:
            with self.subTest(setting=given, xdg=xdg):
                for path in (setting, own):
                    if os.path.exists(path):
                        os.remove(path)
                if given:
                    with open(given[0], "wb") as f:
                        f.write(given[1])
                env = dict(os.environ, HOME=home)
                env.pop("XDG_CONFIG_HOME", None)
                if xdg:
                    env["XDG_CONFIG_HOME"] = xdg
                status, out, err = run(["--user-palette", "-s", "64", "pic.fp", "t.png"], self.cwd, env=env)
                self.assertEqual((status, out, err), (0, b"", b""))
                self.assertEqual(self.read("t.png"), self.read(want))
                # Without the option the setting changes nothing.
                status, out, err = run(["-s", "64", "pic.fp", "t.png"], self.cwd, env=env)
                self.assertEqual((status, self.read("t.png")), (0, self.read("default.png")))
        # A setting that names no palette: status 2, the line of the palette.
        with open(setting, "wb") as f:
            f.write(b"gone.vpl\n")
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=config)
        status, out, err = run(["--user-palette", "-s", "64", "pic.fp", "u.png"], self.cwd, env=env)
        self.assertEqual((status, err.decode()), (2, "quillet-convert: palette file %s: cannot read it "
                                                      "(No such file or directory)\n" % os.path.join(config, "quillet",
                                                                                                    "gone.vpl")))
        self.assertFalse(os.path.exists(os.path.join(self.cwd, "u.png")))


def case_blind_prefix():
    """The library that fakes a folder ignoring case (case_blind.c), or None
    where it cannot be preloaded into the converter (a sanitizer build)."""
    library = case.OPTIONS.case_blind
    done = subprocess.run([binary(), "--version"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          env=dict(os.environ, LD_PRELOAD=library), timeout=RUN_WAIT)
    return library if (done.returncode, done.stderr) == (0, b"") else None


def limit_file_size(limit):
    """A child that cannot write past `limit` bytes: writes fail with EFBIG."""
    def apply():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    return apply


class SafeOutput(Case):
    """An output is replaced whole or not at all; no temporary file stays."""

    def test_failed_write_keeps_the_old_output(self):
        self.put("pic.fp", PICTURES["noise.fp"])
        for output, switches in (("old.png", []), ("old.bmp", []), ("thumb.png", ["-s", "256"])):
            with self.subTest(output=output):
                self.put(output, b"the old output")
                self.fails(switches + ["pic.fp", output], "pic.fp: cannot write %s (File too large)" % output,
                           preexec_fn=limit_file_size(1000))
                self.assertEqual(self.read(output), b"the old output")
        self.assertEqual(self.listing(), ["old.bmp", "old.png", "pic.fp", "thumb.png"])

    def test_output_onto_a_folder_keeps_the_folder(self):
        self.put("pic.fli", PICTURES["demo.fli"])
        self.put("taken.png/inside", b"kept")
        self.fails(["pic.fli", "taken.png"], "pic.fli: cannot write taken.png (Is a directory)")
        self.assertEqual(self.read("taken.png/inside"), b"kept")
        self.assertEqual(self.listing(), ["pic.fli", "taken.png"])

    def test_read_only_output_and_links(self):
        self.put("pic.fli", PICTURES["demo.fli"])
        self.put("kept.png", b"a read-only output")
        os.chmod(os.path.join(self.folder, "kept.png"), 0o444)
        self.fails(["pic.fli", "kept.png"], "pic.fli: cannot write kept.png (read-only file)")
        self.assertEqual(self.read("kept.png"), b"a read-only output")
        # A link at the output is replaced itself, even one to the picture.
        os.symlink("pic.fli", os.path.join(self.folder, "link.png"))
        self.converts(["pic.fli", "link.png"])
        self.assertFalse(os.path.islink(os.path.join(self.folder, "link.png")))
        self.assert_full_png("link.png", "demo.fli", False)
        self.assertEqual(self.read("pic.fli"), PICTURES["demo.fli"])
        os.mkdir(os.path.join(self.folder, "out"))
        os.symlink("../pic.fli", os.path.join(self.folder, "out/pic.png"))
        self.converts(["-d", "out", "pic.fli"])
        self.assertFalse(os.path.islink(os.path.join(self.folder, "out/pic.png")))
        self.assertEqual(self.read("pic.fli"), PICTURES["demo.fli"])
        self.assertEqual(self.listing(), ["kept.png", "link.png", "out", "pic.fli"])

    def test_success_replaces_the_old_output(self):
        self.put("pic.fli", PICTURES["noise.fli"])
        self.put("out.bmp", b"the old output")
        self.converts(["pic.fli", "out.bmp"])
        self.assertEqual(self.read("out.bmp"), model.bmp(*screen("noise.fli", False)))
        self.assertEqual(self.listing(), ["out.bmp", "pic.fli"])

    def test_write_only_drop_box_folder(self):
        # Mode 733: others may make files in it and not list it.
        if os.getuid() != 0:
            self.skipTest("needs root, to run the converter as another user")
        self.put("pic.fli", PICTURES["demo.fli"])
        drop = self.subfolder("drop")
        os.chmod(drop, 0o733)
        path = self.folder
        while path != "/":
            if os.stat(path).st_mode & 0o001 == 0:
                self.skipTest("user 65534 cannot reach %s" % path)
            path = os.path.dirname(path)
        os.chmod(os.path.join(self.folder, "pic.fli"), 0o644)
        for args in (["pic.fli", "drop/one.png"], ["--bmp", "-d", "drop", "pic.fli"], ["-s", "64", "pic.fli", "drop/t.png"]):
            with self.subTest(args=args):
                status, out, err = run(args, self.cwd, preexec_fn=as_nobody)
                self.assertEqual((status, out, err), (0, b"", b""))
        self.assertEqual(self.listing("drop"), ["one.png", "pic.bmp", "t.png"])
        self.assertEqual(os.stat(os.path.join(drop, "one.png")).st_uid, 65534)
        self.assert_full_png("drop/one.png", "demo.fli", False)
        self.assertEqual(self.read("drop/pic.bmp"), model.bmp(*screen("demo.fli", False)))

    def test_picture_with_the_temporary_name_survives(self):
        # The output's temporary name would be the picture's own.
        self.put("pic.$$$", PICTURES["demo.fli"])
        self.converts(["pic.$$$", "pic.png"])
        self.assertEqual(self.read("pic.$$$"), PICTURES["demo.fli"])
        self.assert_full_png("pic.png", "demo.fli", False)
        self.assertEqual(self.listing(), ["pic.$$$", "pic.png"])


def own_folder_prefix(folder, script):
    """A command prefix that runs `script` (a shell command; "$@" is the
    command) in a mount namespace of its own where `folder`, a mount point,
    is an empty tmpfs; where that cannot be made the prefix ends with status
    99. The namespace keeps the mounts' propagation as it is, which also works
    in a plain chroot (whose / is no mount point and cannot be made private),
    and makes `folder` private before mounting on it, so that nothing mounted
    there shows outside."""
    made = 'mount --make-private {0} 2>/dev/null && mount -t tmpfs tmpfs {0} 2>/dev/null || exit 99; '.format(folder)
    return ["unshare", "--mount", "--propagation", "unchanged", "sh", "-c", made + script, "sh"]


def private_dev_prefix():
    """A command prefix that runs a program with a /dev of its own holding
    only a `stdout` link, as the system's, or None where mounts are not
    permitted. Afterwards it tells on stderr if that link was replaced."""
    script = ('ln -s /proc/self/fd/1 /dev/stdout || exit 99; "$@"; '
              'status=$?; [ -L /dev/stdout ] || echo "/dev/stdout was replaced" >&2; exit $status')
    prefix = own_folder_prefix("/dev", script)
    if shutil.which("unshare") is None or subprocess.run(prefix + ["true"], timeout=RUN_WAIT).returncode != 0:
        return None
    return prefix


def as_nobody():
    """A child run as user and group 65534."""
    os.setgid(65534)
    os.setgroups([])
    os.setuid(65534)


class StandardOutput(Case):
    """OUTPUT - and /dev/stdout: the bytes on standard output, no file."""

    def test_standard_output_holds_the_bytes_of_a_file(self):
        self.put("pic.fp", PICTURES["interlace.fp"])
        self.put("cut.fp", PICTURES["cut.fp"])
        cases = [(["pic.fp", "a.png"], ["pic.fp", "-"]), (["-m", "pic.fp", "a.bmp"], ["-m", "--bmp", "pic.fp", "-"]),
                 (["-s", "100", "pic.fp", "a.png"], ["-s", "100", "pic.fp", "-"]),
                 (["cut.fp", "a.png"], ["cut.fp", "-"])]
        for to_file, to_stdout in cases:
            with self.subTest(args=to_stdout):
                self.converts(to_file, warning(to_file[-2]))
                self.assertEqual(run(to_stdout, self.cwd), (0, self.read(to_file[-1]), warning(to_file[-2])))
                os.remove(os.path.join(self.cwd, to_file[-1]))
                self.assertEqual(self.listing(), ["cut.fp", "pic.fp"])
        # Standard output a file of its own; a pipe closed early is a failed write.
        with open(os.path.join(self.cwd, "into.bmp"), "wb") as into:
            done = subprocess.run([binary(), "--bmp", "pic.fp", "-"], cwd=self.cwd, stdout=into, timeout=RUN_WAIT)
        self.assertEqual(done.returncode, 0)
        self.assertEqual(self.read("into.bmp"), model.bmp(*screen("interlace.fp", False)))
        done = subprocess.run([binary(), "pic.fp", "-"], cwd=self.cwd, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, preexec_fn=lambda: os.close(1), timeout=RUN_WAIT)
        self.assertEqual((done.returncode, done.stderr),
                         (1, b"quillet-convert: pic.fp: cannot write standard output (Bad file descriptor)\n"))

    def test_dev_stdout_is_written_never_replaced(self):
        # Only in a /dev of its own, so that a converter that replaced the
        # link could do no harm (the system's /dev/stdout, as root).
        prefix = private_dev_prefix()
        if prefix is None:
            self.skipTest("no private mount namespace here (unshare -m and mount refused)")
        self.put("pic.fli", PICTURES["demo.fli"])
        self.converts(["pic.fli", "a.png"])
        done = subprocess.run(prefix + [binary(), "pic.fli", "/dev/stdout"], cwd=self.cwd, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=RUN_WAIT)
        self.assertEqual((done.returncode, done.stdout == self.read("a.png"), done.stderr), (0, True, b""))


class Batch(Case):
    """-d FOLDER: many pictures in one run, over worker processes."""

    def test_folder_is_made_and_outputs_are_named_by_the_last_extension(self):
        # Only the last extension is replaced, so names that differ before
        # their last dot do not clash; a first dot alone is no extension.
        self.put("pics/PIC.FLI", PICTURES["demo.fli"])
        self.put("pics/X.Y.Z", PICTURES["noise3b.fli"])
        self.put("pics/X.Q.Z", PICTURES["demo3b.fli"])
        self.put("pics/Mr.Bean.fli", PICTURES["noise.fli"])
        self.put("pics/noext", PICTURES["noise.fp"])
        self.put("pics/.hidden", PICTURES["noise.fli"])
        self.put("pics/d.e/f", PICTURES["interlace.fp"])
        self.converts(["-m", "--bmp", "-d", "out/new/deeper", "pics/PIC.FLI", "pics/X.Y.Z", "pics/X.Q.Z",
                       "pics/Mr.Bean.fli", "pics/noext", "pics/.hidden", "pics/d.e/f"])
        expected = {"PIC.bmp": "demo.fli", "X.Y.bmp": "noise3b.fli", "X.Q.bmp": "demo3b.fli", "Mr.Bean.bmp": "noise.fli",
                    "noext.bmp": "noise.fp", ".hidden.bmp": "noise.fli", "f.bmp": "interlace.fp"}
        self.assertEqual(self.listing("out/new/deeper"), sorted(expected))
        for output, picture in expected.items():
            self.assertPicture(self.read("out/new/deeper/" + output), model.bmp(*screen(picture, True)), output)

    def test_png_and_thumbnails_into_a_folder(self):
        self.put("a.fli", PICTURES["demo.fli"])
        self.put("b.fp", PICTURES["interlace.fp"])
        self.converts(["-d", "out", "a.fli", "b.fp"])
        self.assertEqual(self.listing("out"), ["a.png", "b.png"])
        self.assert_full_png("out/a.png", "demo.fli", False)
        self.assert_full_png("out/b.png", "interlace.fp", False)
        self.converts(["-s", "128", "-d", "thumbs/", "a.fli", "b.fp"])
        self.assertEqual(self.listing("thumbs"), ["a.png", "b.png"])
        self.assertEqual(pngread.header(self.read("thumbs/b.png")), (128, 80, 8, 2))

    def test_many_pictures_over_the_workers(self):
        names = ["noise.fli", "noise3b.fli", "noise.fp", "cut.fp"]
        pictures = []
        for n in range(60):
            name = names[n % len(names)]
            pictures.append("pics/p%02d%s" % (n, os.path.splitext(name)[1]))
            self.put(pictures[-1], PICTURES[name])
        self.put("out/p00.bmp", b"an older output")
        status, out, err = run(["--bmp", "-d", "out"] + pictures, self.cwd)
        # The short pictures get their warning line; the status stays 0.
        self.assertEqual((status, out), (0, b""))
        self.assertEqual(sorted(err.splitlines(True)),
                         sorted(warning("cut.fp", p) for n, p in enumerate(pictures) if names[n % 4] == "cut.fp"))
        self.assertEqual(self.listing("out"), sorted("p%02d.bmp" % n for n in range(60)))
        for n in range(60):
            name = names[n % len(names)]
            self.assertPicture(self.read("out/p%02d.bmp" % n), model.bmp(*screen(name, False)), "p%02d.bmp" % n)

    def test_each_failure_is_a_line_and_the_rest_converts(self):
        self.put("a.fli", PICTURES["demo.fli"])
        self.put("sub/a.fp", PICTURES["noise.fp"])
        self.put("c.fli", PICTURES["noise.fli"])
        self.put("bad.fli", b"\x00\x40" + bytes(100))
        self.put("out/d.png/inside", b"a folder where an output goes")
        self.put("d.fli", PICTURES["noise.fli"])
        status, out, err = run(["--bmp", "-d", "out", "a.fli", "missing.fli", "sub/a.fp", "c.fli", "bad.fli",
                                "gone\r\n\x1b[K.fli"], self.cwd)
        self.assertEqual((status, out), (1, b""))
        self.assertEqual(sorted(err.decode().splitlines()), [
            "quillet-convert: bad.fli: unknown layout (not a $3C00, $3B00 or $3FF0 picture)",
            "quillet-convert: gone\\x0D\\n\\x1B[K.fli: not found",
            "quillet-convert: missing.fli: not found",
            "quillet-convert: sub/a.fp: output out/a.bmp is taken by a.fli",
        ])
        self.assertEqual(self.listing("out"), ["a.bmp", "c.bmp", "d.png"])
        self.assertEqual(self.read("out/a.bmp"), model.bmp(*screen("demo.fli", False)))
        self.fails(["-d", "out", "d.fli"], "d.fli: cannot write out/d.png (Is a directory)")
        self.assertEqual(self.listing("out"), ["a.bmp", "c.bmp", "d.png"])
        self.assertEqual(self.listing("out/d.png"), ["inside"])

    def test_refusals_of_the_plan(self):
        # Outputs the plan refuses before anything is converted, beside those
        # it takes: the longest output name (4,095 bytes, the longest name the
        # file layer opens), and names that differ only in case, which are one
        # name in a FOLDER that ignores case (faked: case_blind.c). Each row
        # in a -d FOLDER of its own.
        stem = "p" * 200
        picture = self.put("pics/%s.fli" % stem, PICTURES["demo.fli"])
        self.put("one/pic.fli", PICTURES["demo.fli"])
        self.put("two/PIC.fli", PICTURES["noise.fli"])
        png = b"\x89PNG\r\n\x1a\n"

        def folder_for(length, letter):
            """A FOLDER, of components of at most 200 bytes of `letter`, that
            gives the picture an output name of `length` bytes."""
            left = length - len("/%s.png" % stem)
            parts = []
            while left > 200:
                parts.append(letter * (200 if left > 201 else 199))
                left -= len(parts[-1]) + 1
            parts.append(letter * left)
            return "/".join(parts)

        def inside(folder):
            """What `folder` holds: the first bytes of each file (read through
            folder descriptors, as the path from / is longer than a name)."""
            fd = os.open(self.cwd, os.O_RDONLY | os.O_DIRECTORY)
            try:
                for part in folder.split("/"):
                    below = os.open(part, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
                    os.close(fd)
                    fd = below
                found = {}
                for name in os.listdir(fd):
                    file = os.open(name, os.O_RDONLY, dir_fd=fd)
                    found[name] = os.read(file, 8)
                    os.close(file)
                return found
            finally:
                os.close(fd)

        blind = case_blind_prefix()
        rows = [
            # what, FOLDER, PICTUREs, FOLDER ignores case, the line, what FOLDER holds (None: no FOLDER left)
            ("the longest output name", folder_for(4095, "f"), [picture], False, None, {stem + ".png": png}),
            ("one byte past it", folder_for(4096, "g"), [picture], False,
             "%s: its output name is too long" % picture, None),
            ("names that differ in case, case kept apart", "kept", ["one/pic.fli", "two/PIC.fli"], False, None,
             {"pic.png": png, "PIC.png": png}),
            ("names that differ in case, case ignored", "blind", ["one/pic.fli", "two/PIC.fli"], True,
             "two/PIC.fli: output blind/PIC.png is taken by one/pic.fli", {"pic.png": png}),
        ]
        for what, folder, pictures, ignores, line, outputs in rows:
            with self.subTest(what):
                if ignores and blind is None:
                    self.skipTest("no library can be preloaded here (a sanitizer build)")
                env = dict(os.environ, LD_PRELOAD=blind, QUILLET_CASE_BLIND=self.at(folder)) if ignores else None
                status, out, err = run(["-d", folder] + pictures, self.cwd, env=env)
                want = "" if line is None else "quillet-convert: %s\n" % line
                self.assertEqual((status, out, err.decode()), (0 if line is None else 1, b"", want))
                if outputs is None:
                    # The folders made for FOLDER are removed again, empty.
                    self.assertFalse(os.path.exists(self.at(folder.split("/")[0])))
                else:
                    self.assertEqual(inside(folder), outputs)
        if blind is not None:
            # In the case-ignoring folder, the output kept is the first picture's.
            self.assertEqual(self.read("blind/pic.png"), self.read("kept/pic.png"))

    def test_an_output_that_is_a_picture_of_the_run(self):
        # pics/a.png and pics/b.png are pictures whatever their names say.
        self.put("pics/a.png", PICTURES["demo.fli"])
        self.put("pics/b.fli", PICTURES["noise.fli"])
        self.put("pics/b.png", PICTURES["noise3b.fli"])
        status, out, err = run(["-d", "pics", "pics/a.png", "pics/b.fli", "pics/b.png"], self.cwd)
        self.assertEqual((status, out), (1, b""))
        self.assertEqual(sorted(err.decode().splitlines()), [
            "quillet-convert: pics/a.png: output pics/a.png is the picture itself",
            "quillet-convert: pics/b.fli: output pics/b.png would replace the picture pics/b.png",
            "quillet-convert: pics/b.png: output pics/b.png is taken by pics/b.fli",
        ])
        self.assertEqual(self.listing("pics"), ["a.png", "b.fli", "b.png"])
        self.assertEqual(self.read("pics/a.png"), PICTURES["demo.fli"])
        self.assertEqual(self.read("pics/b.png"), PICTURES["noise3b.fli"])

    def test_folders_are_walked_with_r_and_their_trees_mirrored(self):
        self.put("pics/a.fli", PICTURES["demo.fli"])
        self.put("pics/sub/b.fp", PICTURES["interlace.fp"])
        self.put("pics/sub/deeper/c.fli", PICTURES["noise.fli"])
        # Two that would give one output: by name order, x.fli comes first.
        self.put("pics/sub/x.fp", PICTURES["noise.fp"])
        self.put("pics/sub/x.fli", PICTURES["noise3b.fli"])
        # Files that are no pictures, a link to a folder (not followed), a
        # FIFO (never opened), a link to a picture (converted).
        self.put("pics/notes.txt", b"not a picture")
        self.put("pics/sub/empty", b"")
        self.put("elsewhere/o.fli", PICTURES["demo.fli"])
        os.symlink("../elsewhere", os.path.join(self.cwd, "pics/linked"))
        os.mkfifo(os.path.join(self.cwd, "pics/fifo.fli"))
        os.symlink("a.fli", os.path.join(self.cwd, "pics/alias.fli"))
        # The output folder inside the walked one, with an earlier output.
        self.put("pics/out/old.png", b"an earlier output")
        self.put("single.fli", PICTURES["noise3b.fli"])
        args = ["-r", "-d", "pics/out", "pics", "single.fli"]
        status, out, err = run(args, self.cwd)
        self.assertEqual((status, out), (1, b""))
        self.assertEqual(err.decode(), "quillet-convert: pics/sub/x.fp: output pics/out/sub/x.png is taken by "
                                       "pics/sub/x.fli\n")
        tree = sorted(os.path.relpath(os.path.join(top, name), os.path.join(self.cwd, "pics/out"))
                      for top, _, names in os.walk(os.path.join(self.cwd, "pics/out")) for name in names)
        self.assertEqual(tree, ["a.png", "alias.png", "old.png", "single.png", "sub/b.png", "sub/deeper/c.png",
                                "sub/x.png"])
        self.assert_full_png("pics/out/sub/deeper/c.png", "noise.fli", False)
        self.assert_full_png("pics/out/sub/x.png", "noise3b.fli", False)
        self.assertEqual(self.read("pics/out/old.png"), b"an earlier output")
        # The summary line counts what is no picture as skipped.
        status, _, shown = on_terminal(args, self.cwd)
        self.assertEqual(status, 1)
        self.assertTrue(shown.decode().endswith("quillet-convert: 6 converted, 1 failed; 4 files not pictures skipped\r\n"),
                        shown)

    def test_what_a_walk_leaves(self):
        # Each row a tree walked with -r into out: a folder is made only for
        # an output written into it, a run that converts no picture says so
        # and fails, -v names each file skipped.
        demo = PICTURES["demo.fli"]
        no_picture = "quillet-convert: no picture converted (%s)\n"
        rows = [
            ("a subfolder with no pictures", {"pics/a.fli": demo, "pics/notes/read.me": b"text"}, [], {},
             0, "", ["a.png"]),
            ("a subfolder whose only picture failed", {"pics/a.fli": demo, "pics/sub/b.fli": demo}, [],
             {"preexec_fn": limit_file_size(1000)}, 1,
             "quillet-convert: pics/a.fli: cannot write out/a.png (File too large)\n"
             "quillet-convert: pics/sub/b.fli: cannot write out/sub/b.png (File too large)\n", None),
            ("files that are not pictures", {"pics/a.txt": b"text", "pics/sub/b.txt": bytes(17218)}, [], {},
             1, no_picture % "2 files not pictures skipped", None),
            ("an empty folder", {}, [], {}, 1, "quillet-convert: no picture converted\n", None),
            ("files skipped, named with -v", {"pics/a.txt": b"text", "pics/b.fli": demo, "pics/fifo": None},
             ["-v"], {}, 0,
             "quillet-convert: pics/fifo: skipped (not a regular file)\n"
             "quillet-convert: pics/a.txt: skipped (not a picture)\n", ["b.png"]),
            ("no picture, -v", {"pics/sub/a.txt": b"text"}, ["-v"], {}, 1,
             "quillet-convert: pics/sub/a.txt: skipped (not a picture)\n" + no_picture % "1 file not a picture skipped",
             None),
        ]
        for what, tree, options, kwargs, status, err, outputs in rows:
            with self.subTest(what):
                shutil.rmtree(self.cwd)
                os.makedirs(os.path.join(self.cwd, "pics"))
                for name, data in tree.items():
                    if data is None:
                        os.mkfifo(os.path.join(self.cwd, name))
                    else:
                        self.put(name, data)
                got, out, lines = run(options + ["-r", "-d", "out", "pics"], self.cwd, **kwargs)
                # Lines of pictures that workers convert side by side come in any order.
                self.assertEqual((got, out, sorted(lines.decode().splitlines(True))),
                                 (status, b"", sorted(err.splitlines(True))))
                if outputs is None:
                    self.assertNotIn("out", self.listing())
                    continue
                left = sorted(os.path.relpath(os.path.join(top, name), os.path.join(self.cwd, "out"))
                              for top, folders, names in os.walk(os.path.join(self.cwd, "out"))
                              for name in folders + names)
                self.assertEqual(left, outputs)

    def test_a_tree_changed_after_its_walk(self):
        # The run converts in this one process (one processor: no workers),
        # so it reads the FIFO gate.fli, named first, before any picture of
        # the tree: the tree is changed while it waits there. A picture that
        # is not the file the walk found is not read: nothing from outside the
        # tree reaches the output.
        def swap_folder():
            os.rename(self.at("pics/sub"), self.at("pics/moved"))
            os.symlink("../elsewhere", self.at("pics/sub"))

        def swap_picture():
            os.remove(self.at("pics/y.fli"))
            os.symlink("../elsewhere/x.fli", self.at("pics/y.fli"))

        def retarget_link():
            os.remove(self.at("pics/alias.fli"))
            os.symlink("../elsewhere/x.fli", self.at("pics/alias.fli"))

        rows = [
            ("a subfolder swapped for a link to a folder outside", swap_folder, "pics/sub/x.fli",
             ["alias.png", "gate.png", "y.png", "z.png"]),
            ("a picture swapped for a link to a picture outside", swap_picture, "pics/y.fli",
             ["alias.png", "gate.png", "sub", "sub/x.png", "z.png"]),
            ("a link to a picture pointed elsewhere", retarget_link, "pics/alias.fli",
             ["gate.png", "sub", "sub/x.png", "y.png", "z.png"]),
        ]
        one = {min(os.sched_getaffinity(0))}
        for what, change, refused, outputs in rows:
            with self.subTest(what):
                shutil.rmtree(self.cwd)
                self.put("pics/sub/x.fli", PICTURES["noise.fli"])
                self.put("pics/y.fli", PICTURES["noise3b.fli"])
                self.put("pics/z.fli", PICTURES["noise.fp"])
                os.symlink("z.fli", self.at("pics/alias.fli"))
                self.put("elsewhere/x.fli", PICTURES["demo.fli"])
                os.mkfifo(self.at("gate.fli"))
                gate = os.open(self.at("gate.fli"), os.O_RDWR)
                child = subprocess.Popen([binary(), "-r", "-d", "out", "gate.fli", "pics"], cwd=self.cwd,
                                         stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                         preexec_fn=lambda: os.sched_setaffinity(0, one))
                try:
                    fifo = key(os.stat(self.at("gate.fli")))
                    self.assertTrue(desktop.wait_for(lambda: fifo in {key(info) for info in open_files(child.pid)}
                                                     or child.poll() is not None, RUN_WAIT), "gate.fli not opened")
                    change()
                    os.write(gate, PICTURES["noise.fli"])
                finally:
                    os.close(gate)
                    out, err = child.communicate(timeout=RUN_WAIT)
                self.assertEqual((child.returncode, out, err.decode()), (
                    1, b"", "quillet-convert: %s: cannot read (changed while its folder was walked)\n" % refused))
                left = sorted(os.path.relpath(os.path.join(top, name), self.at("out"))
                              for top, folders, names in os.walk(self.at("out")) for name in folders + names)
                self.assertEqual(left, outputs)

    def test_folder_that_cannot_be_made(self):
        self.put("a.fli", PICTURES["demo.fli"])
        self.put("file", b"not a folder")
        status, out, err = run(["-d", "file/out", "a.fli"], self.cwd)
        self.assertEqual((status, out), (1, b""))
        self.assertEqual(err.decode(), "quillet-convert: file/out: cannot create the folder (Not a directory)\n")
        status, out, err = run(["-d", "file/\x1b[2J\n", "a.fli"], self.cwd)
        self.assertEqual((status, out), (1, b""))
        self.assertEqual(err.decode(), "quillet-convert: file/\\x1B[2J\\n: cannot create the folder (Not a directory)\n")

    def test_progress_line_on_a_terminal_only(self):
        pictures = []
        for n in range(12):
            pictures.append(self.put("p%02d.fli" % n, PICTURES["demo.fli"]))
        pictures.append("missing.fli")
        status, out, shown = on_terminal(["-d", "out"] + pictures, self.cwd)
        self.assertEqual(status, 1)
        self.assertEqual(out, b"")
        text = shown.decode().replace("\r\n", "\n")
        self.assertIn("quillet-convert: missing.fli: not found\n", text)
        self.assertIn("\r\x1b[Kquillet-convert: 12 converted, 1 failed\n", text)
        self.assertTrue(text.endswith("\n"), text)
        self.assertEqual(len(self.listing("out")), 12)
        # Without a terminal: nothing but the failure.
        status, out, err = run(["-d", "out2"] + pictures, self.cwd)
        self.assertEqual((status, out, err), (1, b"", b"quillet-convert: missing.fli: not found\n"))


QUIT_SIGNALS = [signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT]

# A thumbnail this big takes the converter about a second and a half of
# encoding and writing: a signal sent once its temporary file exists lands
# in the middle of the write.
BIG = ["-s", "16384"]
SIGNAL_WAIT = 30  # seconds: how long a signalled run may take to end
# Seconds every wait of the group takes together at the most, well inside
# CTest's limit of the test (600): a run that never does what is waited for
# fails its row, and the rows after it, in time.
GROUP_WAIT = 400


def cc1541():
    found = shutil.which("cc1541")
    if found is None:
        raise AssertionError("cc1541 is not installed (scripts/install-deps test installs it)")
    return found


def decoded(png):
    """A PNG's pixels as RGB bytes, indexed or not."""
    if png.colour_type == 3:
        return b"".join(bytes(png.palette[i]) for i in png.indices())
    return b"".join(png.rows)


# The pictures of the disk tests: every layout, packed and short ones, a USR file that is a picture,
# and a SEQ file that is none.
DISK_FILES = [
    (b"DEMO.FLI", "PRG", "demo.fli"),
    (b"NOISE3B", "PRG", "noise3b.fli"),
    (b"INTERLACE.FP", "PRG", "interlace.fp"),
    (b"PACKED", "PRG", "packed01.fp"),
    (b"CUT.FP", "PRG", "cut.fp"),
    (b"NOISE.FP", "USR", "noise.fp"),
]


class Disks(Case):
    """-d FOLDER with disk images (.d64) among the PICTUREs: every file on the image a picture to try,
    its outputs in FOLDER/IMAGE."""

    def cc1541_disk(self, name, files):
        """A disk image written by cc1541 holding `files` ([(PETSCII name, type, bytes)])."""
        argv = [cc1541(), "-q", "-n", "pictures"]
        for number, (file_name, kind, data) in enumerate(files):
            source = self.put("sources/%d" % number, data)
            argv += ["-T", kind, "-f", "".join("#%02x" % b for b in file_name), "-w", source]
        path = os.path.join(self.cwd, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        subprocess.run(argv + [path], check=True, capture_output=True, timeout=RUN_WAIT)
        return name

    def test_a_disk_gives_the_pixels_its_files_give(self):
        """A cc1541 disk of pictures converts to what the files themselves convert to, in every output
        kind; the SEQ file that is no picture is skipped, the short picture warned of under its
        name on the disk."""
        files = [(name, kind, PICTURES[picture]) for name, kind, picture in DISK_FILES]
        files.append((b"NOTES", "SEQ", b"not a picture"))
        self.cc1541_disk("pics.d64", files)
        for number, (name, _, picture) in enumerate(DISK_FILES):
            self.put("files/%s" % name.decode(), PICTURES[picture])
        rows = [("PNG", [], "png"), ("mixed PNG", ["-m"], "png"), ("BMP", ["--bmp"], "bmp"),
                ("thumbnails", ["-s", "96"], "png")]
        for label, options, extension in rows:
            with self.subTest(label):
                shutil.rmtree(os.path.join(self.cwd, "out"), ignore_errors=True)
                shutil.rmtree(os.path.join(self.cwd, "ref"), ignore_errors=True)
                status, out, err = run(options + ["-d", "out", "pics.d64"], self.cwd)
                self.assertEqual((status, out), (0, b""), err)
                self.assertEqual(err, warning("cut.fp", "pics.d64/CUT.FP"))
                sources = ["files/%s" % name.decode() for name, _, _ in DISK_FILES]
                self.assertEqual(run(options + ["-d", "ref"] + sources, self.cwd)[0], 0)
                self.assertEqual(self.listing("out"), ["pics"])
                self.assertEqual(self.listing("out/pics"), self.listing("ref"))
                self.assertEqual(len(self.listing("ref")), len(DISK_FILES))
                for output in self.listing("ref"):
                    got, want = self.read("out/pics/" + output), self.read("ref/" + output)
                    if extension == "bmp":
                        self.assertEqual(got, want, output)
                    else:
                        got, want = pngread.read(got), pngread.read(want)
                        self.assertEqual((got.width, got.height), (want.width, want.height), output)
                        self.assertImage((got.width, got.height), decoded(got), decoded(want), output)
        self.converts(["-d", "model", "pics.d64"], warning("cut.fp", "pics.d64/CUT.FP"))
        self.assert_full_png("model/pics/INTERLACE.png", "interlace.fp", False)
        self.assert_full_png("model/pics/PACKED.png", "packed01.fp", False)

    def test_names_made_safe_and_clashes_refused(self):
        """The files' names from PETSCII as UTF-8, made safe for a file name; two that give one
        output: the second refused, as for files of their own."""
        disk = model.DiskImage(name=b"NAMES")
        names = [
            (b"PIC.FLI", "PIC.png"),
            (b"A/B:C*?", "A_B_C__.png"),
            (b".HIDDEN", "_HIDDEN.png"),
            (b"\xa0", "_.png"),           # an empty name
            (b"\xc1\xd3\x5c\xff", "\u2660\u2665\u00a3\u03c0.png"),
            (b"PIC.FP", None),            # PIC.png is taken
        ]
        for name, _ in names:
            disk.add(name, PICTURES["noise.fli"])
        self.put("names.d64", disk.image())
        status, out, err = run(["-d", "out", "names.d64"], self.cwd)
        self.assertEqual((status, out), (1, b""))
        self.assertEqual(err.decode(), "quillet-convert: names.d64/PIC.FP: output out/names/PIC.png is taken by "
                                       "names.d64/PIC.FLI\n")
        self.assertEqual(self.listing("out/names"), sorted(output for _, output in names if output))
        self.assert_full_png("out/names/\u2660\u2665\u00a3\u03c0.png", "noise.fli", False)

    def test_r_enters_disk_images_as_folders(self):
        """-r enters the disk images it finds, each a folder of its own beside the folders of the
        tree; what is no picture on them is skipped in the summary."""
        self.put("pics/a.fli", PICTURES["demo.fli"])
        self.cc1541_disk("pics/sub/disk.d64", [(b"X", "PRG", PICTURES["noise.fli"]),
                                               (b"Y", "PRG", PICTURES["interlace.fp"]),
                                               (b"README", "SEQ", b"words")])
        self.put("pics/sub/disk/z.fli", PICTURES["noise3b.fli"])
        args = ["-r", "-d", "out", "pics"]
        self.converts(args)
        tree = sorted(os.path.relpath(os.path.join(top, name), os.path.join(self.cwd, "out"))
                      for top, _, names in os.walk(os.path.join(self.cwd, "out")) for name in names)
        self.assertEqual(tree, ["a.png", "sub/disk/X.png", "sub/disk/Y.png", "sub/disk/z.png"])
        self.assert_full_png("out/sub/disk/Y.png", "interlace.fp", False)
        status, _, shown = on_terminal(args, self.cwd)
        self.assertEqual(status, 0)
        self.assertTrue(shown.decode().endswith("quillet-convert: 4 converted, 0 failed; 1 file not a picture skipped\r\n"),
                        shown)

    def test_damaged_images_end_at_once(self):
        """Damaged images (the model's writer): what can be read is converted, each file that cannot
        be read and a directory that cannot be read to its end is a line, and the run ends."""
        def base(disk):
            disk.add(b"GOOD", PICTURES["noise.fli"])
            return disk.add(b"BAD", PICTURES["noise3b.fli"])

        def damaged(change, tracks=35, error_bytes=False):
            disk = model.DiskImage(tracks, error_bytes)
            chain = base(disk)
            change(disk, chain)
            return disk.image()

        def directory_loop(disk, chain):
            for number in range(7):
                disk.add(b"F%d" % number, b"no picture")
            disk.add(b"NINTH", PICTURES["noise.fp"])  # in the second directory sector
            disk.link(18, 2, 18, 1)

        def cut_forty():
            disk = model.DiskImage(40)
            disk.add(b"GOOD", PICTURES["noise.fli"])
            chain = [(36 + n // 17, n % 17) for n in range(68)]
            disk.write_chain(chain, PICTURES["noise3b.fli"])
            disk.entry(1, 0x82, chain[0], b"BAD", len(chain))
            return disk.image()[:190000]

        bad = "quillet-convert: disk.d64/BAD: cannot read (its sector chain is damaged)"
        rows = [
            ("a chain that loops", damaged(lambda d, c: d.link(*c[5], *c[0])), 1, [bad], ["GOOD.png"]),
            ("a chain that links to itself", damaged(lambda d, c: d.link(*c[0], *c[0])), 1, [bad], ["GOOD.png"]),
            ("a chain outside the disk", damaged(lambda d, c: d.link(*c[3], 36, 0)), 1, [bad], ["GOOD.png"]),
            ("a chain past its track's sectors", damaged(lambda d, c: d.link(*c[3], 1, 21)), 1, [bad], ["GOOD.png"]),
            ("a sector marked bad", damaged(lambda d, c: d.set_error(*c[1], 0x05), error_bytes=True), 1, [bad],
             ["GOOD.png"]),
            ("a file from track 0", damaged(lambda d, c: d.entry(1, 0x82, (0, 0), b"BAD", 0)), 1, [bad], ["GOOD.png"]),
            ("a directory that loops", damaged(directory_loop), 1,
             ["quillet-convert: disk.d64: cannot read its directory past the 10 files listed"],
             ["BAD.png", "GOOD.png", "NINTH.png"]),
            ("a 40-track image cut before its last tracks", cut_forty(), 1, [bad], ["GOOD.png"]),
            ("an image cut before its directory", damaged(lambda d, c: None)[:300 * 256], 1,
             ["quillet-convert: disk.d64: cannot read its directory past the 0 files listed"], None),
            ("an empty image", b"", 1,
             ["quillet-convert: disk.d64: cannot read its directory past the 0 files listed"], None),
            ("larger than a disk image", bytes(197377), 1,
             ["quillet-convert: disk.d64: not a disk image (larger than 197376 bytes)"], None),
            ("an empty file and one that is no picture", damaged(lambda d, c: (d.add(b"EMPTY", b""),
                                                                               d.add(b"TEXT", b"words"))), 0, [],
             ["BAD.png", "GOOD.png"]),
        ]
        for label, image, status, lines, outputs in rows:
            with self.subTest(label):
                shutil.rmtree(os.path.join(self.cwd, "out"), ignore_errors=True)
                self.put("disk.d64", image)
                got, out, err = run(["-d", "out", "disk.d64"], self.cwd)
                self.assertEqual((got, out), (status, b""), err)
                self.assertEqual(sorted(err.decode().splitlines()), lines)
                if outputs is None:
                    # Nothing written: not even the folder the run made.
                    self.assertNotIn("out", self.listing())
                else:
                    self.assertEqual(self.listing("out/disk"), outputs)
                if "GOOD.png" in (outputs or []):
                    self.assert_full_png("out/disk/GOOD.png", "noise.fli", False)
        # A FIFO of that name is refused at once, never waited on.
        os.remove(os.path.join(self.cwd, "disk.d64"))
        os.mkfifo(os.path.join(self.cwd, "disk.d64"))
        self.fails(["-d", "out", "disk.d64"], "disk.d64: cannot read (not a regular file)")


def no_proc_prefix():
    """A command prefix that runs the converter without /proc (so that its
    temporary file has a name from the start), or None where mounts are not
    permitted or the converter cannot run without /proc (a sanitizer build,
    whose runtime reads /proc)."""
    prefix = own_folder_prefix("/proc", 'exec "$@"')
    if shutil.which("unshare") is None:
        return None
    done = subprocess.run(prefix + [binary(), "--version"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=RUN_WAIT)
    if (done.returncode, done.stderr) != (0, b""):
        return None
    return prefix


def open_files(pid):
    """What process `pid` has open: the file of each descriptor, as os.stat
    gives it. Files are told by device and inode, never by the paths /proc
    shows: for a process in another mount namespace or root (the named
    rows, or this test run in a chroot) those are paths from another root."""
    found = []
    try:
        descriptors = os.listdir("/proc/%d/fd" % pid)
    except OSError:
        return found
    for fd in descriptors:
        try:
            found.append(os.stat("/proc/%d/fd/%s" % (pid, fd)))
        except OSError:
            pass
    return found


def key(info):
    return info.st_dev, info.st_ino


def keys_of(folder, names):
    """The device and inode of each of `names` in `folder` that is there."""
    found = {}
    for name in names:
        try:
            found[key(os.stat(os.path.join(folder, name)))] = name
        except OSError:
            pass
    return found


def children(pid):
    """The processes whose parent is `pid`."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[1]) == pid:
                found.append(int(entry))
    return found


def session_alive(sid):
    """Whether any process of session (and process group) `sid` is left."""
    try:
        os.killpg(sid, 0)
        return True
    except ProcessLookupError:
        return False


def temporaries(folder):
    return [name for name in os.listdir(folder) if name.startswith(".quillet-")]


def writing_into(pid, folder):
    """Whether process `pid` has a temporary file of `folder` open: one named
    .quillet-* there, or an unnamed one (a regular file with no name left)
    on its device."""
    try:
        device = os.stat(folder).st_dev
        named = keys_of(folder, temporaries(folder))
    except OSError:
        return False
    return any(stat.S_ISREG(info.st_mode) and
               (key(info) in named or (info.st_nlink == 0 and info.st_dev == device))
               for info in open_files(pid))


def tree_state(folder):
    """Every file under `folder` with its size."""
    return sorted((os.path.join(top, name), os.path.getsize(os.path.join(top, name)))
                  for top, _, names in os.walk(folder) for name in names)


class Signals(Case):
    """SIGINT, SIGTERM, SIGHUP and SIGQUIT end a run at once, with their own
    line and status 128 + N, in every write path and in a read that waits;
    no temporary file and no process is left behind."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.deadline = time.monotonic() + GROUP_WAIT

    def limit(self, seconds):
        """`seconds`, or what is left of the group's time when that is less
        (at least a second, for one look)."""
        return max(1.0, min(seconds, self.deadline - time.monotonic()))

    def start(self, args, prefix=(), stdout=subprocess.DEVNULL):
        child = subprocess.Popen(list(prefix) + [binary()] + args, cwd=self.cwd, stdin=subprocess.DEVNULL,
                                 stdout=stdout, stderr=subprocess.PIPE, start_new_session=True)
        self.addCleanup(self.end_session, child)
        return child

    @staticmethod
    def end_session(child):
        """Whatever a failed test left running of the run is ended."""
        if session_alive(child.pid):
            os.killpg(child.pid, signal.SIGKILL)
        child.communicate()

    def wait_until(self, probe, what, child):
        """Waits for `probe`, until the run `child` ends at the latest."""
        desktop.wait_for(lambda: probe() or child.poll() is not None, self.limit(RUN_WAIT))
        self.assertTrue(probe(), what)

    def ends_stopped(self, child, sig):
        """The run ends by the signal's own status and line, and leaves no
        process of its session."""
        try:
            _, err = child.communicate(timeout=self.limit(SIGNAL_WAIT))
        except subprocess.TimeoutExpired:
            os.killpg(child.pid, signal.SIGKILL)
            child.communicate()
            self.fail("still running %d s after %s" % (SIGNAL_WAIT, sig.name))
        self.assertEqual((child.returncode, err.decode(errors="replace")),
                         (128 + sig, "quillet-convert: stopped by %s\n" % sig.name))
        self.assertTrue(desktop.wait_for(lambda: not session_alive(child.pid), self.limit(SIGNAL_WAIT)),
                        "processes left behind")

    def paths(self):
        """The ways a temporary file is made: unnamed, and named from the
        start (no /proc); where mounts are not permitted only the first."""
        prefix = no_proc_prefix()
        return [("unnamed", ())] + ([("named", prefix)] if prefix is not None else [])

    def test_a_write_under_way_leaves_the_old_output_and_no_temporary(self):
        self.put("pic.fli", PICTURES["demo.fli"])
        for path, prefix in self.paths():
            for sig in QUIT_SIGNALS:
                with self.subTest(path=path, signal=sig.name):
                    self.put("big.png", b"the old output")
                    child = self.start(BIG + ["pic.fli", "big.png"], prefix)
                    self.wait_until(lambda: writing_into(child.pid, self.folder), "no temporary file", child)
                    os.kill(child.pid, sig)
                    self.ends_stopped(child, sig)
                    self.assertEqual(self.listing(), ["big.png", "pic.fli"])
                    self.assertEqual(self.read("big.png"), b"the old output")

    def test_standard_output_that_waits_gives_way(self):
        self.put("pic.fli", PICTURES["demo.fli"])
        for sig in QUIT_SIGNALS:
            with self.subTest(signal=sig.name):
                # Nobody reads the pipe after its first bytes.
                child = self.start(BIG + ["pic.fli", "-"], stdout=subprocess.PIPE)
                self.assertEqual(child.stdout.read(8), b"\x89PNG\r\n\x1a\n")
                os.kill(child.pid, sig)
                self.ends_stopped(child, sig)
                child.stdout.close()
                self.assertEqual(self.listing(), ["pic.fli"])

    def test_a_read_that_waits_gives_way(self):
        # FIFOs whose writer is there and never writes.
        writers = []
        for name in ("a.fli", "b.fli"):
            os.mkfifo(os.path.join(self.cwd, name))
            writers.append(os.open(os.path.join(self.cwd, name), os.O_RDWR))
            self.addCleanup(os.close, writers[-1])
        for sig in QUIT_SIGNALS:
            for args in (["a.fli", "out.png"], ["-d", "out", "a.fli", "b.fli"]):
                with self.subTest(signal=sig.name, args=args):
                    child = self.start(args)
                    pictures = keys_of(self.cwd, [name for name in args if name.endswith(".fli")])

                    def every_picture_read():
                        return set(pictures) <= {key(info) for p in [child.pid] + children(child.pid)
                                                 for info in open_files(p)}
                    self.wait_until(every_picture_read, "the pictures are not opened", child)
                    os.kill(child.pid, sig)
                    self.ends_stopped(child, sig)
                    self.assertEqual([n for n in self.listing() if n != "out"], ["a.fli", "b.fli"])

    def batch(self, count):
        pictures = [self.put("p%d.fli" % n, PICTURES["noise.fli"]) for n in range(count)]
        return ["-d", "out"] + BIG + pictures

    def test_a_batch_stopped_leaves_no_worker_and_no_temporary(self):
        out = os.path.join(self.folder, "out")
        for sig in (signal.SIGTERM, signal.SIGINT):
            for path, prefix in self.paths():
                with self.subTest(signal=sig.name, path=path):
                    shutil.rmtree(out, ignore_errors=True)
                    child = self.start(self.batch(8), prefix)
                    self.wait_until(lambda: any(writing_into(p, out) for p in [child.pid] + children(child.pid)),
                                    "no worker writes", child)
                    os.kill(child.pid, sig)
                    self.ends_stopped(child, sig)
                    self.assertEqual(temporaries(out), [])
                    # Nothing is written after the run.
                    state = tree_state(out)
                    time.sleep(2)
                    self.assertEqual(tree_state(out), state)

    def test_workers_end_with_their_parent(self):
        out = os.path.join(self.folder, "out")
        for path, prefix in self.paths():
            with self.subTest(path=path):
                shutil.rmtree(out, ignore_errors=True)
                child = self.start(self.batch(8), prefix)
                self.wait_until(lambda: any(writing_into(p, out) for p in [child.pid] + children(child.pid)),
                                "no worker writes", child)
                # Killed while the first pictures are still being written
                # (each takes a second or more): none of them is finished.
                os.kill(child.pid, signal.SIGKILL)
                child.communicate(timeout=self.limit(SIGNAL_WAIT))
                self.assertTrue(desktop.wait_for(lambda: not session_alive(child.pid), self.limit(SIGNAL_WAIT)),
                                "workers outlive their parent")
                self.assertEqual(self.listing("out"), [])

    def test_a_lost_worker_has_its_temporary_removed(self):
        # Named temporaries, so that a killed worker's file has a name.
        prefix = no_proc_prefix()
        if prefix is None:
            self.skipTest("the converter cannot run without /proc here (no private mount namespace, or a "
                          "sanitizer build)")
        if len(os.sched_getaffinity(0)) < 2:
            self.skipTest("one processor: a -d run has no workers")
        out = os.path.join(self.folder, "out")
        for sig in (signal.SIGKILL, signal.SIGTERM):
            with self.subTest(signal=sig.name):
                shutil.rmtree(out, ignore_errors=True)
                child = self.start(self.batch(3), prefix)
                lost = []

                def one_writes():
                    lost[:] = [p for p in children(child.pid) if writing_into(p, out)][:1]
                    return bool(lost)
                self.wait_until(one_writes, "no worker writes", child)
                pictures = keys_of(self.cwd, ["p%d.fli" % n for n in range(3)])
                job = [pictures[key(info)] for info in open_files(lost[0]) if key(info) in pictures]
                os.kill(lost[0], sig)
                _, err = child.communicate(timeout=self.limit(RUN_WAIT))
                self.assertEqual(child.returncode, 1, err)
                lines = err.decode().splitlines()
                self.assertEqual(len(lines), 1, lines)
                self.assertRegex(lines[0], r"^quillet-convert: .*p\d\.fli: conversion ended by signal %d$" % sig)
                if job:
                    self.assertIn(job[0], lines[0])
                self.assertEqual(temporaries(out), [])
                self.assertEqual(len(self.listing("out")), 2)
                self.assertFalse(session_alive(child.pid))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--binary", required=True, help="the quillet-convert to test")
    parser.add_argument("--version", required=True, help="the version it must print")
    parser.add_argument("--case-blind", required=True, type=os.path.abspath,
                        help="the library that fakes a folder ignoring case (case_blind.c)")
    sys.exit(case.main(parser))


if __name__ == "__main__":
    main()
