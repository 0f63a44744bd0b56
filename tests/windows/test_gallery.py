"""quillet-gallery.exe under Wine: its tiles against the desktop converter's
thumbnails; the desktop gallery's moves on the tiles, its mouse, and its walk
through a folder (into a subfolder and
back, a picture opened, previous and next past what is no picture, the mixed
switch, F10 against the model's snapshot and the Windows viewer's own, ESC
back to the tiles, ESC to the end); a disk image, where F10 is refused with
the viewer's notice; a device's name in the folder, never opened.

    test_gallery.py --exe quillet-gallery.exe --viewer quillet.exe --launcher launcher.exe
                    --convert quillet-convert [--work DIR]

The tests share one Wine prefix and one virtual X server, made for the run."""
import argparse
import contextlib
import os
import sys
import time

sys.dont_write_bytecode = True  # keep the source folder clean
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.dirname(HERE)]
import model  # noqa: E402
import wine  # noqa: E402
from pykit import case, desktop, pictures  # noqa: E402
from pykit.gallery_walk import (CELL_HEIGHT, CELL_WIDTH, FOLDER, MANY, MARGIN, SHOWN, SNAPSHOT, TILE,  # noqa: E402
                                TITLE, TOP_BAR, cell_centre, disk_walk, make_disk, mouse_walk, thumbnail, tile_moves,
                                tile_origin, walk)

WAIT = 60.0  # Wine draws and answers slower than the desktop

X = None
PREFIX = None
SESSION = None


def setUpModule():
    global X, PREFIX, SESSION
    SESSION = wine.Session()
    X, PREFIX = SESSION.x, SESSION.prefix


def tearDownModule():
    if SESSION is not None:
        SESSION.close()


class Gallery(case.WorkCase):
    @contextlib.contextmanager
    def launched(self, program, tail, title, cwd=None):
        """`program` started with the command tail `tail` in the work folder: (the launch, its window
        `title`); ended at the end."""
        line = '"%s"%s' % (wine.windows_path(program), tail)
        logs = self.subfolder("logs-" + os.path.basename(program))  # the gallery's and the viewer's apart
        launch = wine.Launch(PREFIX, case.OPTIONS.launcher, line, cwd or self.folder).start(logs)
        try:
            yield launch, wine.find_window(X, title, launch.process)
        finally:
            launch.close()

    def title(self, window):
        return X.tool("xdotool", "getwindowname", window, check=False).strip()

    def take_steps(self, window, steps):
        """Each step: the keys tapped, then the title they must lead to (without TITLE)."""
        for keys, title in steps:
            with self.subTest(keys=keys):
                self.tap(window, keys)
                self.wait_title(window, TITLE + title)

    def tap(self, window, keys):
        for key in keys:
            X.tool("xdotool", "key", "--window", window, key)
            time.sleep(0.1)

    def wait_title(self, window, want):
        got = desktop.wait_for(lambda: self.title(window) == want, WAIT, step=0.1)
        self.assertTrue(got, "title %r, not %r" % (self.title(window), want))

    def put_folder(self, folder=FOLDER):
        for name, data in folder.items():
            self.put(os.path.join("pics", name), data)
        return os.path.join(self.folder, "pics")

    def viewer_snapshot(self, name, mixed):
        """The Windows viewer's own F10 snapshot of a picture of the folder."""
        folder = self.subfolder("viewer")
        with open(os.path.join(self.folder, "pics", name), "rb") as f:
            self.put(name, f.read(), folder)
        bmp = os.path.join(folder, os.path.splitext(name)[0] + ".bmp")
        if os.path.exists(bmp):
            os.remove(bmp)
        tail = (" -m " if mixed else " ") + name
        with self.launched(case.OPTIONS.viewer, tail, "Quillet - " + name, folder) as (launch, window):
            self.tap(window, ["F10"])
            self.assertTrue(desktop.wait_for_file(bmp, model.BMP_BYTES), "the viewer's snapshot")
            self.tap(window, ["Escape"])
            self.assertEqual(launch.finish()[0], 1)
        with open(bmp, "rb") as f:
            return f.read()

    def finish(self, launch, window):
        """ESC on the tiles ends the gallery: (its status, standard output, standard error)."""
        self.tap(window, ["Escape"])
        return launch.finish()

    def test_tiles_are_the_core_thumbnails(self):
        self.put_folder()
        want = {slot: thumbnail(case.OPTIONS.convert, os.path.join(self.folder, "pics", name), self.folder)
                for slot, name in enumerate(SHOWN)
                if name in FOLDER and name != "notes.txt"}
        title = TITLE + wine.windows_path(os.path.join(self.folder, "pics"))
        with self.launched(case.OPTIONS.exe, " pics", title) as (launch, window):
            got = {}

            def drawn():
                width, _, image = desktop.window_image(X, window)
                for slot in want:
                    left, top = tile_origin(slot)
                    got[slot] = b"".join(image[((top + y) * width + left) * 3:((top + y) * width + left + TILE[0]) * 3]
                                         for y in range(TILE[1]))
                return all(got[slot] == want[slot] for slot in want)

            desktop.wait_for(drawn, WAIT, step=0.3)
            for slot in want:
                with self.subTest(tile=SHOWN[slot]):
                    self.assertImage(TILE, got[slot], want[slot], "tile of " + SHOWN[slot])
            self.assertEqual(self.finish(launch, window)[0], 0)

    def test_walk_through_a_folder(self):
        pics = self.put_folder()
        shown = wine.windows_path(pics)
        snapshot = os.path.join(pics, SNAPSHOT[1])
        with self.launched(case.OPTIONS.exe, " pics", TITLE + shown) as (launch, window):
            for keys, title, mixed in walk(shown, "\\"):
                with self.subTest(keys=keys):
                    self.tap(window, keys)
                    self.wait_title(window, TITLE + title)
                    if mixed is None:
                        continue
                    if os.path.exists(snapshot):
                        os.remove(snapshot)
                    self.tap(window, ["F10"])
                    self.assertTrue(desktop.wait_for_file(snapshot, model.BMP_BYTES), "F10 wrote no snapshot")
                    with open(snapshot, "rb") as f:
                        got = f.read()
                    self.assertPicture(got, model.snapshot(FOLDER[SNAPSHOT[0]], mixed), "F10, mixed %s" % mixed)
                    self.assertEqual(got, self.viewer_snapshot(SNAPSHOT[0], mixed), "the viewer's snapshot")
            self.assertEqual(self.finish(launch, window), (0, b"", b""))
        self.assertEqual([name for name in os.listdir(pics) if name.startswith(".quillet-")], [])

    def test_what_it_starts_on(self):
        """The command line as Windows hands it over: a picture (its view at once; ESC goes to its
        folder), a Unicode name, several names (a place of their own, pictures first, no folder above)."""
        pics = wine.windows_path(self.put_folder(dict(FOLDER, **{"日本.fli": FOLDER["a.fli"]})))
        given = "the names given"
        rows = [
            (" pics\\b10.fp", [([], "b10.fp ($3FF0 two frames)"), (["Escape"], pics)]),
            (' "pics\\日本.fli"', [([], "日本.fli ($3C00 FLI)"), (["Prior"], "b10.fp ($3FF0 two frames)")]),
            (" pics\\b10.fp pics\\notes.txt pics/a.fli", [([], given), (["Return"], "a.fli ($3C00 FLI)"),
                                                        (["Next"], "b10.fp ($3FF0 two frames)"),
                                                        (["Next"], "a.fli ($3C00 FLI)"),  # past notes.txt
                                                        (["Escape", "BackSpace"], given)]),
        ]
        for tail, steps in rows:
            with self.subTest(tail=tail):
                with self.launched(case.OPTIONS.exe, tail, TITLE + steps[0][1]) as (launch, window):
                    self.take_steps(window, steps[1:])
                    if steps[-1][1] not in (pics, given):
                        self.tap(window, ["Escape"])
                    self.assertEqual(self.finish(launch, window), (0, b"", b""))

    def test_command_lines_that_end_at_once(self):
        """No window: the usage asked for, an unknown option, a name not found (its status, standard
        output, standard error)."""
        self.put_folder()
        rows = [
            (" --help", 0, b"Usage: quillet-gallery [", b""),
            (" --bad pics", 2, b"", b"Usage: quillet-gallery ["),
            (" missing.fli", 1, b"", b"quillet-gallery: not found: missing.fli\n"),
            (" pics missing", 1, b"", b"quillet-gallery: not found: missing\n"),
        ]
        for tail, status, out, err in rows:
            with self.subTest(tail=tail):
                line = '"%s"%s' % (wine.windows_path(case.OPTIONS.exe), tail)
                got = wine.Launch(PREFIX, case.OPTIONS.launcher, line, self.folder).run()
                self.assertEqual(got[0], status)
                self.assertTrue(got[1].startswith(out) and (out or got[1] == b""), got[1])
                self.assertTrue(got[2].startswith(err) and (err or got[2] == b""), got[2])

    def test_keys_that_move_on_the_tiles(self):
        """The desktop gallery's moves over a folder of many pictures, each row from Home; the selection
        read from the title of its view (Return, then ESC back)."""
        for n in range(1, MANY + 1):
            self.put(os.path.join("many", "p%d" % n), model.LOAD_ADDRESS["3C00"])
        many = wine.windows_path(os.path.join(self.folder, "many"))
        with self.launched(case.OPTIONS.exe, " many", TITLE + many) as (launch, window):
            width, height = desktop.window_geometry(X, window)
            columns = (width - 2 * MARGIN) // CELL_WIDTH
            for keys, number in tile_moves(columns, columns * ((height - TOP_BAR) // CELL_HEIGHT)):
                with self.subTest(keys=keys):
                    self.tap(window, ["Home"] + keys + ["Return"])
                    self.wait_title(window, TITLE + "p%d ($3C00 FLI)" % number)
                    self.tap(window, ["Escape"])
                    self.wait_title(window, TITLE + many)
            self.assertEqual(self.finish(launch, window)[0], 0)

    def test_the_mouse(self):
        """A double click on a tile opens it, one in the view goes back; the wheel steps the view."""
        pics = wine.windows_path(self.put_folder())
        with self.launched(case.OPTIONS.exe, " pics", TITLE + pics) as (launch, window):
            for what, argument, title in mouse_walk(pics, "\\"):
                with self.subTest(title=title):
                    if what == "double":
                        x, y = cell_centre(argument)
                        X.tool("xdotool", "mousemove", "--window", window, str(x), str(y),
                               "click", "--repeat", "2", "--delay", "60", "1")
                    else:
                        X.tool("xdotool", "click", str(argument))
                    self.wait_title(window, TITLE + title)
            self.assertEqual(self.finish(launch, window)[0], 0)

    def test_a_disk_image(self):
        """Into a disk image (written by cc1541) and out of it; F10 on a picture there is refused with
        the viewer's notice, and nothing is written."""
        pics = self.put_folder()
        disk = make_disk(pics)
        if disk is None:
            self.skipTest("cc1541 is not installed")
        before = sorted(os.listdir(pics))
        shown = wine.windows_path(pics)
        with self.launched(case.OPTIONS.exe, " pics", TITLE + shown) as (launch, window):
            self.take_steps(window, disk_walk(shown, wine.windows_path(disk)))
            status, out, err = self.finish(launch, window)
        self.assertEqual((status, out), (0, b""))
        notice = b"quillet: snapshot not saved: " + (wine.windows_path(disk) + "\\PIC ONE.bmp").replace(
            "\\", "\\\\").encode() + b": "
        self.assertTrue(err.startswith(notice) and err.endswith(b"\n") and err.count(b"\n") == 1, err)
        self.assertEqual(sorted(os.listdir(pics)), before)

    def test_a_device_name_is_never_opened(self):
        """A file under a name Windows gives a device in every folder is no picture: never read, so the
        view steps past it."""
        picture = pictures.noise("3C00", 12)
        pics = self.put_folder({"a.fli": picture, "b.fli": picture, "COM1.fli": picture, "nul": picture})
        with self.launched(case.OPTIONS.exe, " pics", TITLE + wine.windows_path(pics)) as (launch, window):
            self.take_steps(window, [
                (["Return"], "a.fli ($3C00 FLI)"),
                (["Next"], "b.fli ($3C00 FLI)"),
                (["Next"], "a.fli ($3C00 FLI)"),                   # past COM1.fli and nul
                (["Escape", "End", "Return"], wine.windows_path(pics)),  # the last entry opens nothing
            ])
            self.assertEqual(self.finish(launch, window), (0, b"", b""))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True, type=os.path.abspath, help="the quillet-gallery.exe to test")
    parser.add_argument("--viewer", required=True, type=os.path.abspath, help="the Windows viewer quillet.exe")
    parser.add_argument("--launcher", required=True, type=os.path.abspath, help="launcher.exe")
    parser.add_argument("--convert", required=True, type=os.path.abspath, help="the desktop quillet-convert")
    sys.exit(case.main(parser))


if __name__ == "__main__":
    main()
