"""quillet.exe under Wine: every command line gives the desktop's bytes and
status 1; every layout and mode shows in the window and snapshots as the
desktop does; held F10, ESC and the window's closing; the safe snapshot's
refusals that Windows can express; Unicode names; the message box of a run
started without a console.

    test_windows.py --exe quillet.exe --launcher launcher.exe [--desktop quillet] [--work DIR] [GROUP]

The tests share one Wine prefix and one virtual X server, made for the run.
Without --desktop the console texts are compared with the model's."""
import argparse
import contextlib
import os
import stat
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # keep the source folder clean
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.dirname(HERE)]
import model  # noqa: E402
import wine  # noqa: E402
from pykit import case, command_lines, desktop, pictures, xvfb  # noqa: E402

BANNER = model.BANNER
MESSAGES = model.MESSAGES
NOT_A_PICTURE = model.LOAD_ADDRESS["3C00"][::-1] + bytes(100)
OLD_SNAPSHOT = b"an older snapshot, to be replaced or to survive " * 30

X = None
PREFIX = None


def setUpModule():
    global X, PREFIX
    X = xvfb.Xvfb().start()
    PREFIX = wine.Prefix(os.path.join(case.work_root(), "wine-prefix"), X.display)


def tearDownModule():
    if PREFIX is not None:
        PREFIX.close()
    if X is not None:
        X.stop()


def tail_of(args):
    """The desktop joins its arguments with one blank before each."""
    return "".join(" " + arg for arg in args)


# Windows' own tail to the command-line table (tests/command_lines.txt).
# Tails at the length a command line may have: argument lists of the
# desktop, which Windows gets as the tail tail_of(args) after its program name.
TAILS = [[" " * 8000 + "bad.fli"], [" " * (8192 - 1 - len("bad.fli")) + "bad.fli"],
         [" " * (8192 - len("bad.fli")) + "bad.fli"]]
# Windows' own rules for names: letter case does not count, and blanks at
# the end of a name are dropped, so these open the file PIC; a device name,
# with or without an extension and blanks before it, opens no file (a serial
# port would wait for input).
WINDOWS_NAMES = [(["pic"], model.UNKNOWN_GRAPHIC_FORMAT), (["PIC "], model.UNKNOWN_GRAPHIC_FORMAT),
                 (["Swapped.FLI"], model.UNKNOWN_GRAPHIC_FORMAT), (["COM1.fli"], model.FILE_NOT_FOUND),
                 (["COM1 .fli"], model.FILE_NOT_FOUND), (["aux.fli"], model.FILE_NOT_FOUND)]


def carried(row, fixtures):
    """True when Windows carries the table's row as typed: behind the program
    name, no 0 byte, and a name Windows takes byte for byte. Windows keeps
    blanks before and inside a name, so rows marked exact hold there too,
    unless the name ends in a blank or differs from a file's in letter case
    alone (WINDOWS_NAMES), holds a control character (no Windows name can) or
    a byte beyond ASCII (Unicode names are tested apart)."""
    if b"\0" in row.tail or not (row.tail == b"" or row.tail.startswith(b" ")):
        return False
    if not row.exact:
        return True
    name = row.name or b""
    return not (name.endswith(b" ") or any(c < 0x20 or c > 0x7E for c in name) or
                any(f.name != name and f.name.lower() == name.lower() for f in fixtures))


class WineCase(case.WorkCase):
    def line(self, tail):
        return '"%s"%s' % (wine.windows_path(case.OPTIONS.exe), tail)

    def quillet(self, tail, cwd=None, flags=wine.WITH_HANDLES):
        """Runs quillet.exe with the command tail `tail` to its end: (status, stdout, stderr)."""
        return wine.Launch(PREFIX, case.OPTIONS.launcher, self.line(tail), cwd or self.folder, flags).run()

    def viewer(self, tail, cwd=None, flags=wine.WITH_HANDLES):
        logs = self.subfolder("logs")
        return wine.Launch(PREFIX, case.OPTIONS.launcher, self.line(tail), cwd or self.folder, flags).start(logs)

    @contextlib.contextmanager
    def showing(self, tail, title, data, mixed, cwd=None):
        """quillet.exe started on `tail` and showing `data` in its window
        `title` (see shown): (the launch, the window); closed at the end."""
        launch = self.viewer(tail, cwd)
        try:
            yield launch, self.shown(launch, title, data, mixed)
        finally:
            launch.close()

    def reference(self, args, cwd=None):
        """What the desktop prints for the same command line: (status, stdout)."""
        if case.OPTIONS.desktop:
            status, out, _ = desktop.run(case.OPTIONS.desktop, args, cwd or self.folder)
            return status, out
        return None

    def shown(self, launch, title, data, mixed):
        """Waits for the window `title` and for it to show the picture; the window."""
        window = wine.find_window(X, title, launch.process)
        pixels, palette = model.screen(data, mixed)
        last = [None]

        def showing():
            width, height, rgb = desktop.window_image(X, window)
            scale = max(1, min(width // model.WIDTH, height // model.HEIGHT))
            want = model.window(pixels, palette, width, height, scale, (width - model.WIDTH * scale) // 2,
                                (height - model.HEIGHT * scale) // 2)
            last[0] = (width, height, rgb, want)
            return rgb == want

        if not desktop.wait_for(showing, desktop.WINDOW_WAIT, step=0.2):
            width, height, rgb, want = last[0]
            self.assertImage((width, height), rgb, want, title + ": the window")
        return window

    def key(self, window, *keys):
        X.tool("xdotool", "key", "--window", window, *keys)

    def leftovers(self, folder=None):
        return [name for name in os.listdir(folder or self.folder) if name.startswith(".quillet-")]


class CommandLine(WineCase):
    def compare(self, rows):
        for args in rows:
            with self.subTest(args=args):
                status, out, err = self.quillet(tail_of(args))
                want = self.reference(args)
                if want is not None:
                    self.assertEqual((status, out), want)
                self.assertTrue(out.startswith(BANNER), out)
                self.assertIn(out[len(BANNER):], list(MESSAGES.values()))
                self.assertEqual(status, 1)
                self.assertEqual(err, b"")

    def test_every_row_of_the_table(self):
        # The rows of tests/command_lines.txt a Windows command line carries
        # as typed (see carried).
        fixtures, rows = command_lines.load()
        command_lines.make_fixtures(self.folder, fixtures)
        for row in rows:
            if not carried(row, fixtures):
                continue
            with self.subTest(tail=row.tail, line=row.line):
                self.assertEqual(self.quillet(row.tail.decode("ascii")), (1, BANNER + MESSAGES[row.message], b""))

    def test_longest_tail(self):
        self.put("bad.fli", NOT_A_PICTURE)
        self.compare(TAILS)

    def test_windows_name_rules(self):
        self.put("PIC", NOT_A_PICTURE)
        self.put("swapped.fli", NOT_A_PICTURE)
        for args, message in WINDOWS_NAMES:
            with self.subTest(args=args):
                self.assertEqual(self.quillet(tail_of(args)), (1, BANNER + MESSAGES[message], b""))

    def test_name_with_quotes(self):
        # A quote is no part of the grammar: it stays in the name, which no
        # Windows file can have.
        self.put("PIC", NOT_A_PICTURE)
        self.assertEqual(self.quillet(' "PIC"'), (1, BANNER + MESSAGES[2], b""))


class Pictures(WineCase):
    def view(self, name, data, mixed, seed_name=None):
        path = self.put(name, data)
        snapshot = os.path.splitext(path)[0] + ".bmp"
        with self.showing(("  -m " if mixed else " ") + name, "Quillet - " + name, data, mixed) as (launch, window):
            self.key(window, "F10")
            self.assertTrue(desktop.wait_for_file(snapshot, model.BMP_BYTES), "F10 writes %s" % snapshot)
            time.sleep(0.3)
            with open(snapshot, "rb") as f:
                self.assertPicture(f.read(), model.snapshot(data, mixed), "%s snapshot" % name)
            self.key(window, "Escape")
            status, out, err = launch.finish()
        self.assertEqual((status, out, err), (1, BANNER, b""))
        self.assertEqual(self.leftovers(), [])

    def test_layouts_and_modes(self):
        rows = [("3C00", False), ("3B00", False), ("3FF0", False), ("3FF0", True), ("3C00", True)]
        for n, (kind, mixed) in enumerate(rows):
            with self.subTest(kind=kind, mixed=mixed):
                self.view("pic%d.fli" % n, pictures.noise(kind, 40 + n), mixed)

    def test_packed_pictures(self):
        # Two-frame pictures packed by either packer, unpacked by the core.
        for n, (style, mixed) in enumerate([(0x80, False), (0x01, True)]):
            with self.subTest(style=style, mixed=mixed):
                self.view("packed%d.fp" % n, model.pack(pictures.noise("3FF0", 50 + n), style), mixed)

    def test_unicode_names(self):
        # U+10000: the first code point beyond the Basic Multilingual Plane,
        # two UTF-16 units.
        for n, name in enumerate(["é.fli", "日本 画.fp", "Ελληνικά.FLI", "\U00010000 linear b.fli"]):
            with self.subTest(name=name):
                self.view(name, pictures.noise("3FF0" if name.endswith(".fp") else "3C00", 60 + n), False)


class Keys(WineCase):
    def test_held_f10_repeats(self):
        data = pictures.noise("3FF0", 7)
        self.put("held.fp", data)
        watch = desktop.FolderWatch(self.folder)
        try:
            with self.showing(" -m held.fp", "Quillet - held.fp", data, True) as (launch, window):
                X.tool("xdotool", "keydown", "--window", window, "F10")
                try:
                    def three():
                        watch.collect()
                        return watch.moved.count("held.bmp") >= 3
                    repeated = desktop.wait_for(three, desktop.FILE_WAIT)
                finally:
                    X.tool("xdotool", "keyup", "--window", window, "F10")
                self.assertTrue(repeated, "held F10 takes snapshot after snapshot (moved in: %r)" % watch.moved)
                # Released: the snapshots stop.
                time.sleep(1.0)
                watch.collect()
                count = len(watch.moved)
                time.sleep(1.0)
                watch.collect()
                self.assertEqual(len(watch.moved), count, "no snapshot after the release")
                with open(os.path.join(self.folder, "held.bmp"), "rb") as f:
                    self.assertPicture(f.read(), model.snapshot(data, True), "held F10 snapshot")
                self.key(window, "Escape")
                self.assertEqual(launch.finish(), (1, BANNER, b""))
        finally:
            watch.close()
        self.assertEqual(self.leftovers(), [])

    def test_f10_opens_no_menu(self):
        # Were a menu open after F10, it would take the keys that follow.
        data = pictures.noise("3C00", 8)
        self.put("menu.fli", data)
        with self.showing(" menu.fli", "Quillet - menu.fli", data, False) as (launch, window):
            self.key(window, "F10")
            self.assertTrue(desktop.wait_for_file(os.path.join(self.folder, "menu.bmp"), model.BMP_BYTES))
            self.key(window, "a", "Return", "space")
            self.key(window, "F10", "Escape")
            self.assertEqual(launch.finish(), (1, BANNER, b""))

    def test_window_closed(self):
        data = pictures.noise("3B00", 9)
        self.put("close.fli", data)
        with self.showing(" close.fli", "Quillet - close.fli", data, False) as (launch, window):
            desktop.send_close_request(X.display, window)
            self.assertEqual(launch.finish(), (1, BANNER, b""))
        self.assertFalse(os.path.exists(os.path.join(self.folder, "close.bmp")))


def notice(name, reason):
    visible = name.replace("\\", "\\\\").encode("utf-8")
    return b"quillet: snapshot not saved: " + visible + b": " + reason + b"\n"


# The names Windows takes for devices in every folder, with or without an
# extension.
DEVICE_NAMES = (["CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"] + ["COM%d" % n for n in range(1, 10)] +
                ["COM\u00b9", "COM\u00b2", "COM\u00b3"] + ["LPT%d" % n for n in range(1, 10)] +
                ["LPT\u00b9", "LPT\u00b2", "LPT\u00b3"])


class SafeSave(WineCase):
    def case(self, picture, tail_name, snapshot_name, reason, data=None, link=None, shown=None, folder=None,
             fill=None):
        """The picture `picture` (in the work folder) opened as `tail_name`:
        F10 is refused with `reason` in a notice that names `snapshot_name`;
        the file at the snapshot's place is unchanged and no temporary file
        is left."""
        data = data or pictures.noise("3C00", 11)
        folder = folder or self.folder
        self.put(picture, data, folder)
        if link:
            os.link(os.path.join(folder, picture), os.path.join(folder, link))
        if fill:
            fill()
        at = os.path.join(folder, snapshot_name.split("\\")[-1])
        before = open(at, "rb").read() if os.path.isfile(at) else None
        with self.showing(" " + tail_name, "Quillet - " + tail_name, data, False, cwd=folder) as (launch, window):
            if shown:
                shown()
            self.key(window, "F10")
            arrived = desktop.wait_for(lambda: launch.stderr().endswith(b"\n"), desktop.FILE_WAIT)
            self.key(window, "Escape")
            status, out, err = launch.finish()
        self.assertTrue(arrived, "a notice after F10")
        self.assertEqual((status, out), (1, BANNER))
        self.assertEqual(err, notice(snapshot_name, reason))
        if before is not None:
            with open(at, "rb") as f:
                self.assertEqual(f.read(), before, "the file at the snapshot's name is unchanged")
        self.assertEqual(self.leftovers(folder), [])

    def test_read_only_snapshot(self):
        path = self.put("ro.bmp", OLD_SNAPSHOT)
        os.chmod(path, stat.S_IRUSR | stat.S_IRGRP | stat.S_IROTH)
        self.case("ro.fli", "ro.fli", "ro.bmp", b"read-only file")

    def test_picture_as_its_own_snapshot(self):
        self.case("own.bmp", "own.bmp", "own.bmp", b"would replace the picture")

    def test_picture_under_another_letter_case(self):
        self.case("CASE.BMP", "CASE.BMP", "CASE.bmp", b"would replace the picture")

    def test_picture_linked_at_the_snapshot_name(self):
        self.case("linked.fli", "linked.fli", "linked.bmp", b"would replace the picture", link="linked.bmp")

    def test_picture_moved_to_the_snapshot_name(self):
        # The file read is known by its volume and number, whatever its name now.
        def move():
            os.rename(os.path.join(self.folder, "moved.fli"), os.path.join(self.folder, "moved.bmp"))
        self.case("moved.fli", "moved.fli", "moved.bmp", b"would replace the picture", shown=move)

    def test_picture_replaced_under_its_name(self):
        # The picture read moves to the snapshot's name and another file takes
        # its name: the file read is what counts, so the snapshot is refused.
        data = pictures.noise("3C00", 13)

        def swap():
            os.rename(os.path.join(self.folder, "swap.fli"), os.path.join(self.folder, "swap.bmp"))
            self.put("swap.fli", b"another file now")

        self.case("swap.fli", "swap.fli", "swap.bmp", b"would replace the picture", data=data, shown=swap)
        self.assertEqual(open(os.path.join(self.folder, "swap.bmp"), "rb").read(), data)

    def test_folder_at_the_name(self):
        os.mkdir(os.path.join(self.folder, "dir.bmp"))
        self.case("dir.fli", "dir.fli", "dir.bmp", b"Is a directory")

    def test_full_disk(self):
        disk = self.subfolder("disk")
        done = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=40k", "tmpfs", disk], stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT)
        if done.returncode != 0:
            self.skipTest("mounting a tmpfs not permitted here: %s" % done.stdout.decode(errors="replace").strip())
        try:
            self.put("full.bmp", OLD_SNAPSHOT, disk)
            self.case("full.fli", "full.fli", "full.bmp", b"No space left on device", folder=disk,
                      fill=lambda: self.fill_file_system(disk))
        finally:
            subprocess.run(["umount", disk], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def test_device_names(self):
        # Opened under its \\?\ name the picture is a file; the snapshot's
        # name would be the device: every name Windows takes for one.
        others = [(name + ".fli", name + ".bmp") for name in DEVICE_NAMES if name not in ("CON", "LPT1", "NUL")]
        for picture, snapshot in [("CON.fli", "CON.bmp"), ("lpt1.x.fli", "lpt1.bmp"), ("Nul.fp", "Nul.bmp")] + others:
            with self.subTest(picture=picture):
                name = "\\\\?\\" + wine.windows_path(os.path.join(self.folder, picture))
                self.case(picture, name, name.rsplit("\\", 1)[0] + "\\" + snapshot, b"not a regular file")
                self.assertFalse(os.path.exists(os.path.join(self.folder, snapshot)))


class MessageBox(WineCase):
    def test_box_without_console(self):
        launch = self.viewer(" nothere.fli", flags=wine.WITHOUT_CONSOLE)
        try:
            box = wine.find_window(X, "Quillet", launch.process)
            self.assertIsNone(launch.process.poll(), "the program waits for the box")
            self.key(box, "Return")
            status, _, _ = launch.finish()
        finally:
            launch.close()
        self.assertEqual(status, 1)

    def test_no_box_with_a_redirect(self):
        # Output somewhere to read it: no box, the program ends by itself.
        self.assertEqual(self.quillet(" nothere.fli"), (1, BANNER + MESSAGES[2], b""))


GROUPS = ["CommandLine", "Pictures", "Keys", "SafeSave", "MessageBox"]

if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True, type=os.path.abspath, help="quillet.exe")
    parser.add_argument("--launcher", required=True, type=os.path.abspath, help="launcher.exe")
    parser.add_argument("--desktop", type=os.path.abspath, help="the desktop quillet: its output is the reference")
    sys.exit(case.main(parser))
