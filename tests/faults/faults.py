#!/usr/bin/env python3
"""Fault table for the desktop program quillet.

Every row runs the real binary and checks the exact standard output bytes,
status 1, no signal and no sanitizer report. Rows that show a picture run
under a virtual X server of their group's own, take a snapshot with F10 and
end with ESC.

usage: faults.py --binary QUILLET --group console|shown|snapshot [--work DIR] [--row PART]
Exit status: 0 all rows passed or were skipped, 1 a row failed, 77 the whole
group was skipped.
"""
import argparse
import contextlib
import errno
import glob
import os
import re
import shutil
import signal
import socket
import stat
import subprocess
import sys
import threading
import time
import unittest

sys.dont_write_bytecode = True  # keep the source folder clean
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import model  # noqa: E402
from pykit import case, desktop, pictures, xvfb  # noqa: E402

SANITIZER_REPORT = re.compile(rb"ERROR: (Address|Leak|Memory|Thread)Sanitizer|runtime error:|SUMMARY: \w+Sanitizer")
FAILURE_LINE = re.compile(rb"quillet: snapshot not saved: PIC\.bmp(: [^\n]+)?\n")
GROUPS = {"console": "Console", "shown": "Shown", "snapshot": "Snapshot"}
SWAPPED = model.LOAD_ADDRESS["3C00"][::-1]   # a load address no layout has
FOUR_VIEWER_SECONDS = 20
# The names of temporary files: the desktop's own (hidden, with this prefix)
# and the fixed ones DOS uses.
TEMPORARY_PATTERNS = (".quillet-*", "*.$$[$_]")


def binary():
    return case.OPTIONS.binary


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def unknown(path):
    """A file that opens but is no picture: proves by its message (unknown format) that this exact name was opened."""
    write(path, b"XY")


def leftovers(folder, keep=()):
    """Temporary files in `folder`, other than those the row made itself (`keep`)."""
    found = []
    for pattern in TEMPORARY_PATTERNS:
        found += glob.glob(os.path.join(glob.escape(folder), pattern))
    return sorted(path for path in found if os.path.basename(path) not in keep)


def read_bytes(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


class LateWriter:
    """A FIFO at `path` whose writer is there when the viewer opens it but
    sends `data` only `delay` seconds later, then closes."""

    def __init__(self, path, data, delay=0.5):
        self.path, self.data, self.delay = path, data, delay
        os.mkfifo(path)
        self.thread = threading.Thread(target=self.send, daemon=True)
        self.thread.start()

    def send(self):
        try:
            fd = os.open(self.path, os.O_WRONLY)    # waits for the viewer to open the FIFO
            try:
                time.sleep(self.delay)
                view = memoryview(self.data)
                while view:
                    view = view[os.write(fd, view):]
            finally:
                os.close(fd)
        except OSError:
            pass    # the viewer stopped reading: the row's checks tell

    def close(self):
        # A viewer that never opened the FIFO leaves the writer waiting: a
        # reader of our own lets it go.
        if self.thread.is_alive():
            fd = os.open(self.path, os.O_RDONLY | os.O_NONBLOCK)
            self.thread.join(10)
            os.close(fd)


class FaultCase(case.WorkCase):
    def rows(self, table):
        """The rows of `table` (tuples that begin with the row's name) that
        --row selects: (name, rest of the row) pairs."""
        return [(name, rest) for name, *rest in table if not case.OPTIONS.row or case.OPTIONS.row in name]

    @contextlib.contextmanager
    def row(self, name):
        """Runs a row as a subtest in a work folder of its own; yields the folder."""
        with self.subTest(row=name):
            yield self.subfolder(name)

    def check_end(self, status, stdout, stderr, want_stdout):
        self.assertGreaterEqual(status, 0, "ended by signal %d; stderr: %r" % (-status, stderr[-2000:]))
        self.assertFalse(SANITIZER_REPORT.search(stderr),
                         "sanitizer report: %s" % stderr[-4000:].decode(errors="replace"))
        self.assertEqual(stdout, want_stdout)
        self.assertEqual(status, 1)

    def run_console(self, args, cwd, message, prefix=(), timeout=120, extra=None):
        """Runs a start that ends before the display is touched (no DISPLAY set,
        unless `extra` adds to the environment); its stderr."""
        try:
            status, out, err = desktop.run(binary(), args, cwd, prefix=prefix, timeout=timeout, extra=extra)
        except subprocess.TimeoutExpired:
            self.fail("did not end within %d s" % timeout)
        self.check_end(status, out, err, model.BANNER + (model.MESSAGES[message] if message else b""))
        return err


class Console(FaultCase):
    """Starts that end with a message before the display is touched."""

    def test_simple_rows(self):
        table = [
            ("missing-file", lambda d: None, ["NOPE.FLI"], model.FILE_NOT_FOUND),
            ("directory", lambda d: os.mkdir(os.path.join(d, "DIR.FLI")), ["DIR.FLI"], model.FILE_NOT_FOUND),
            ("empty-file", lambda d: write(os.path.join(d, "E.FLI"), b""), ["E.FLI"], model.UNKNOWN_GRAPHIC_FORMAT),
            # Byte 1 of the buffer is 0 after clearing, so one byte never forms a load address.
            ("one-byte-00", lambda d: write(os.path.join(d, "B.FLI"), b"\x00"),
             ["B.FLI"], model.UNKNOWN_GRAPHIC_FORMAT),
            ("one-byte-f0", lambda d: write(os.path.join(d, "B.FLI"), b"\xf0"),
             ["B.FLI"], model.UNKNOWN_GRAPHIC_FORMAT),
            ("address-swapped", lambda d: write(os.path.join(d, "S.FLI"), SWAPPED),
             ["S.FLI"], model.UNKNOWN_GRAPHIC_FORMAT),
            ("dev-zero", lambda d: None, ["/dev/zero"], model.UNKNOWN_GRAPHIC_FORMAT),
            ("fifo-without-writer", lambda d: os.mkfifo(os.path.join(d, "P.FLI")),
             ["P.FLI"], model.UNKNOWN_GRAPHIC_FORMAT),
            ("name-with-blanks", lambda d: unknown(os.path.join(d, "my pic.fli")),
             ["my pic.fli"], model.UNKNOWN_GRAPHIC_FORMAT),
            ("name-with-trailing-blank", lambda d: unknown(os.path.join(d, "PIC.FLI ")),
             ["PIC.FLI "], model.UNKNOWN_GRAPHIC_FORMAT),
            ("name-non-ascii", lambda d: unknown(os.path.join(os.fsencode(d), b"\xc3\xa9t\xe9\xff.fli")),
             [b"\xc3\xa9t\xe9\xff.fli"], model.UNKNOWN_GRAPHIC_FORMAT),
            ("switch-then-hyphen", lambda d: unknown(os.path.join(d, "-x")), ["-m", "-x"], model.TOO_MANY_PARAMETERS),
            ("switch-two-blanks-hyphen-name", lambda d: unknown(os.path.join(d, " -x")),
             ["-m", " -x"], model.UNKNOWN_GRAPHIC_FORMAT),
            ("switch-two-blanks-missing", lambda d: unknown(os.path.join(d, "-x")),
             ["-m", " -x"], model.FILE_NOT_FOUND),
            ("tail-over-limit", lambda d: None, ["t" * 8192], model.COMMAND_LINE_ERROR),
        ]
        for name, (setup, args, message) in self.rows(table):
            with self.row(name) as folder:
                setup(folder)
                self.run_console(args, folder, message)

    def test_long_names(self):
        table = [("name-of-4095-bytes", 4095, model.UNKNOWN_GRAPHIC_FORMAT),
                 ("name-of-4096-bytes", 4096, model.COMMAND_LINE_ERROR)]
        for row, (length, message) in self.rows(table):
            with self.row(row) as folder:
                name = nested_name(folder, length)
                if message == model.UNKNOWN_GRAPHIC_FORMAT:
                    create_nested_file(folder, name, b"XY")
                self.run_console([name], folder, message)

    def sparse_gigabyte(self, folder):
        with open(os.path.join(folder, "BIG.FLI"), "wb") as f:
            f.truncate(1 << 30)
        usable = shutil.which("strace") is not None and subprocess.run(
            ["strace", "-o", os.devnull, "true"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0
        if not usable:
            print("  (strace cannot run here: the read count is not checked, only a bounded correct end)")
            self.run_console(["BIG.FLI"], folder, model.UNKNOWN_GRAPHIC_FORMAT)
            return
        log = os.path.join(folder, "strace.log")
        self.run_console(["BIG.FLI"], folder, model.UNKNOWN_GRAPHIC_FORMAT,
                         prefix=["strace", "-f", "-qq", "-e", "trace=openat,read,close", "-o", log])
        requested, returned = bytes_read_from(log, "BIG.FLI")
        self.assertTrue(0 < returned <= model.BUFFER_BYTES, "read %d bytes of the 1 GiB file" % returned)
        self.assertLessEqual(requested, model.BUFFER_BYTES, "bytes asked for of the 1 GiB file")

    def unreadable(self, folder):
        os.chmod(folder, 0o755)
        path = os.path.join(folder, "LOCK.FLI")
        write(path, model.LOAD_ADDRESS["3C00"])
        os.chmod(path, 0)
        if os.geteuid() != 0:
            self.run_console(["LOCK.FLI"], folder, model.FILE_NOT_FOUND)
            return
        if shutil.which("setpriv") is None:
            self.skipTest("running as root and setpriv is not installed")
        nobody = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
        _, out, err = desktop.run(binary(), [], folder, prefix=nobody)
        if out != model.BANNER + model.MESSAGES[model.USAGE]:
            self.skipTest("the binary does not run as user 65534 here: %r" % err[-300:])
        self.run_console(["LOCK.FLI"], folder, model.FILE_NOT_FOUND, prefix=nobody)

    def test_other_rows(self):
        for name, (row,) in self.rows([("sparse-1-gib", self.sparse_gigabyte),
                                       ("no-read-permission", self.unreadable)]):
            with self.row(name) as folder:
                row(folder)

    def signalled_read(self, name, folder, number):
        """Starts quillet on a file whose read waits and sends it signal
        `number` once the banner is out and the process sleeps in the read:
        the run must end as after a failed read."""
        with open(os.path.join(folder, "stdout"), "w+b") as out, open(os.path.join(folder, "stderr"), "w+b") as err:
            process = subprocess.Popen([binary(), name], cwd=folder, env=xvfb.environment(), stdin=subprocess.DEVNULL,
                                       stdout=out, stderr=err)
            try:
                def waiting():
                    self.assertIsNone(process.poll(), "ended before the signal")
                    out.seek(0)
                    return out.read() == model.BANNER and process_state(process.pid) == "S"
                self.assertTrue(desktop.wait_for(waiting, desktop.EXIT_WAIT), "the read did not wait")
                process.send_signal(number)
                try:
                    status = process.wait(desktop.EXIT_WAIT)
                except subprocess.TimeoutExpired:
                    self.fail("did not end within %.0f s of the signal" % desktop.EXIT_WAIT)
            finally:
                if process.poll() is None:
                    process.kill()
                    process.wait()
            out.seek(0)
            err.seek(0)
            stderr = err.read()
            self.check_end(status, out.read(), stderr, model.BANNER + model.MESSAGES[model.FILE_NOT_FOUND])
            self.assertEqual(stderr, b"")

    def test_signals_while_the_read_waits(self):
        # A FIFO whose writer (this test) sends one byte and then nothing, and
        # a terminal nobody types into: each quit signal ends the run as a
        # failed read.
        def fifo(folder):
            path = os.path.join(folder, "P.FLI")
            os.mkfifo(path)
            writer = os.open(path, os.O_RDWR)
            os.write(writer, b"\x00")
            return "P.FLI", [writer]

        def terminal(folder):
            controller, device = os.openpty()
            return os.ttyname(device), [controller, device]

        table = [("%s-while-reading-%s" % (number.name, source), make, number)
                 for source, make in (("fifo", fifo), ("terminal", terminal))
                 for number in (signal.SIGHUP, signal.SIGINT, signal.SIGTERM, signal.SIGQUIT)]
        for name, (make, number) in self.rows(table):
            with self.row(name) as folder:
                file_name, held = make(folder)
                try:
                    self.signalled_read(file_name, folder, number)
                finally:
                    for fd in held:
                        os.close(fd)

    def test_no_display(self):
        # A picture but no display to show it on: one line on standard error,
        # ours, with the hint the case calls for. Empty counts as unset.
        table = [
            ("display-unset", {}, b" (DISPLAY is not set)"),
            ("display-empty", {"DISPLAY": ""}, b" (DISPLAY is empty)"),
            ("display-and-wayland-empty", {"DISPLAY": "", "WAYLAND_DISPLAY": ""}, b" (DISPLAY is empty)"),
            # The Wayland library cannot even look for the compositor's socket.
            ("wayland-without-runtime-dir", {"WAYLAND_DISPLAY": "wayland-0", "XDG_RUNTIME_DIR": ""}, b""),
        ]
        for name, (extra, hint) in self.rows(table):
            with self.row(name) as folder:
                write(os.path.join(folder, "PIC.FLI"), pictures.noise("3C00", 11))
                stderr = self.run_console(["PIC.FLI"], folder, None, extra=extra)
                line = re.fullmatch(rb"quillet: cannot open a window: ([^\n]*)\n", stderr)
                self.assertIsNotNone(line, "stderr is not one notice line: %r" % stderr)
                self.assertTrue(line.group(1).endswith(hint), "notice %r without %r" % (line.group(1), hint))
                self.assertFalse(os.path.exists(os.path.join(folder, "PIC.bmp")), "a snapshot without a display")


class ShowCase(FaultCase, case.DisplayCase):
    def viewer(self, args, cwd, logs):
        return desktop.Viewer(binary(), self.x, args, cwd, logs)

    def finish(self, viewer):
        """ESC, then the end: status 1, the banner, no signal or sanitizer report; stderr."""
        viewer.tap("Escape")
        status, out, err = viewer.finish()
        self.check_end(status, out, err, model.BANNER)
        return err

    def show_and_snapshot(self, args, cwd, logs, snapshot, keep=(), meanwhile=None):
        """Shows the picture, holds F10 until a new complete snapshot is
        there, ends with ESC; the snapshot's bytes. `keep` names files the row
        put there that look like temporary files; `meanwhile`, when given, is
        called once the picture is shown, before F10."""
        folder = os.path.dirname(snapshot)
        before = read_bytes(snapshot)
        with self.viewer(args, cwd, logs) as viewer:
            viewer.wait_shown()
            if meanwhile:
                meanwhile()
            self.assertTrue(viewer.hold_until(
                "F10", lambda: desktop.snapshot_ready(snapshot, model.BMP_BYTES) and read_bytes(snapshot) != before
                and not leftovers(folder, keep)), "no complete snapshot")
            stderr = self.finish(viewer)
        self.assertEqual(stderr, b"")
        self.assertEqual(leftovers(folder, keep), [], "temporary file left")
        with open(snapshot, "rb") as f:
            return f.read()


class Shown(ShowCase):
    """Pictures that are shown: F10 gives the BMP the model predicts, ESC ends with status 1."""

    def test_rows(self):
        table = []
        for kind in ("3C00", "3B00", "3FF0"):
            full = pictures.noise(kind, int(kind, 16))
            for cut in model.boundaries(kind):
                for mixed in ([False, True] if kind == "3FF0" else [False]):
                    table.append(("%s-cut-%d%s" % (kind.lower(), cut, "-m" if mixed else ""), full[:cut], mixed, write))
        # Only 34,999 bytes are read; what follows must change nothing.
        over = pictures.noise("3FF0", 7, 40000)
        table += [("3ff0-40000-bytes", over, False, write), ("3ff0-40000-bytes-m", over, True, write),
                  ("3c00-with-m", pictures.noise("3C00", 9), True, write),
                  # A FIFO whose writer sends only after a while: the read waits for it.
                  ("3c00-fifo-late-writer", pictures.noise("3C00", 10), False, LateWriter)]
        for name, (data, mixed, source) in self.rows(table):
            with self.row(name) as folder:
                given = source(os.path.join(folder, "PIC.FLI"), data)
                try:
                    args = (["-m"] if mixed else []) + ["PIC.FLI"]
                    got = self.show_and_snapshot(args, folder, folder, os.path.join(folder, "PIC.bmp"))
                finally:
                    if isinstance(given, LateWriter):
                        given.close()
                self.assertPicture(got, model.snapshot(data, mixed), "snapshot")

    def test_notice_names(self):
        # A snapshot that cannot be stored (its name is taken by a folder)
        # under a name with bytes a terminal would act on: the notice stays one
        # line, with those bytes written out. UTF-8 text stays as it is.
        table = [
            ("notice-line-break", b"a\nb", rb"a\nb"),
            ("notice-tab-and-backslash", b"t\tq\\z", rb"t\x09q\\z"),
            ("notice-escape-sequence", b"\x1b[7mX\r", rb"\x1B[7mX\x0D"),
            # é kept; a byte that starts no character, a C1 control (CSI), DEL and a cut-off sequence written out
            ("notice-not-utf-8", b"caf\xc3\xa9 \xff\xc2\x9b\x7f\xe9", b"caf\xc3\xa9 " + rb"\xFF\xC2\x9B\x7F\xE9"),
            # The last C1 control (APC) written out; the first character after the C1 controls kept
            ("notice-last-c1-control", b"x\xc2\x9f\xc2\xa0y", rb"x\xC2\x9F" + b"\xc2\xa0y"),
        ]
        for name, (stem, shown) in self.rows(table):
            with self.row(name) as folder:
                path = os.path.join(os.fsencode(folder), stem)
                write(path + b".fli", pictures.noise("3C00", 12))
                os.makedirs(path + b".bmp")
                write(path + b".bmp/keep", b"kept")
                with self.viewer([stem + b".fli"], folder, folder) as viewer:
                    viewer.wait_shown()
                    self.assertTrue(viewer.hold_until("F10", lambda: viewer.stderr().endswith(b"\n")), "no notice")
                    stderr = self.finish(viewer)
                want = b"quillet: snapshot not saved: " + shown + b".bmp: Is a directory\n"
                self.assertEqual(stderr.splitlines(keepends=True)[0], want)
                self.assertEqual(stderr.replace(want, b""), b"", "stderr has more than the notice lines")
                with open(path + b".bmp/keep", "rb") as f:
                    self.assertEqual(f.read(), b"kept", "the folder in the snapshot's place changed")


class Snapshot(ShowCase):
    """Snapshots that cannot or must not be stored, and ones that replace an
    older file: what stands at the names the program uses is never opened,
    followed, truncated or removed unless it is an older snapshot."""

    OLD = b"older snapshot of PIC, must stay as it is\n" * 50
    NOTES = b"notes of the user's, not a picture\n" * 20
    BLANK = model.snapshot(model.LOAD_ADDRESS["3C00"], False)

    def prepare(self, folder):
        os.makedirs(folder, exist_ok=True)
        write(os.path.join(folder, "PIC.FLI"), model.LOAD_ADDRESS["3C00"])
        write(os.path.join(folder, "PIC.bmp"), self.OLD)

    def old_kept(self, folder):
        with open(os.path.join(folder, "PIC.bmp"), "rb") as f:
            self.assertEqual(f.read(), self.OLD, "the older snapshot changed")

    def assertUnchanged(self, folder, before, but=()):
        """Every entry of `folder` as it was in `before` (a folder_state), except the names in `but`."""
        after = folder_state(folder)
        for name, was in before.items():
            if name not in but:
                self.assertEqual(after.get(name), was, "%s changed" % name)
        self.assertEqual(sorted(set(after) - set(before) - set(but)), [], "files appeared")

    def mounted(self, command, what):
        done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if done.returncode != 0:
            self.skipTest("%s not permitted here: %s" % (what, " ".join(done.stdout.decode(errors="replace").split())))

    @staticmethod
    def unmount(path):
        subprocess.run(["umount", path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def snapshot_fault(self, folder, logs, reason, picture="PIC.FLI", snapshot="PIC.bmp", meanwhile=None):
        """F10 on a snapshot that cannot be stored, twice: a notice each time,
        the loop goes on, ESC ends, no temporary file stays. `reason` is an
        errno or the program's own words; `meanwhile`, when given, is called
        once the picture is shown, before F10."""
        line = re.compile(rb"quillet: snapshot not saved: " + re.escape(snapshot.encode()) + rb"(: [^\n]+)?\n")
        with self.viewer([picture], folder, logs) as viewer:
            viewer.wait_shown()
            if meanwhile:
                meanwhile()
            # Two presses, the second after the first one's notice: the loop goes on after a failure.
            for presses in (1, 2):
                seen = len(line.findall(viewer.stderr()))
                self.assertTrue(viewer.hold_until("F10", lambda: len(line.findall(viewer.stderr())) > seen),
                                "a notice after press %d" % presses)
            stderr = self.finish(viewer)
        self.assertEqual(line.sub(b"", stderr), b"", "stderr has more than the notice lines")
        # A notice that names a cause must name the fault made here.
        cause = os.strerror(reason) if isinstance(reason, int) else reason
        for named in line.findall(stderr):
            self.assertIn(named, (b"", b": " + cause.encode()))
        self.assertEqual(leftovers(folder), [], "temporary file left")

    def read_only_folder(self, folder):
        source = os.path.join(folder, "source")
        view = os.path.join(folder, "view")
        self.prepare(source)
        os.makedirs(view)
        self.mounted(["mount", "--bind", source, view], "a bind mount")
        try:
            self.mounted(["mount", "-o", "remount,ro,bind", view], "remounting read-only")
            self.snapshot_fault(view, source, errno.EROFS)
            self.old_kept(view)
        finally:
            self.unmount(view)

    def full_file_system(self, folder):
        disk = os.path.join(folder, "disk")
        os.makedirs(disk)
        self.mounted(["mount", "-t", "tmpfs", "-o", "size=40k", "tmpfs", disk], "mounting a tmpfs")
        try:
            self.prepare(disk)
            self.fill_file_system(disk)
            self.snapshot_fault(disk, folder, errno.ENOSPC)
            self.old_kept(disk)
        finally:
            self.unmount(disk)

    def target_is_directory(self, folder):
        os.makedirs(os.path.join(folder, "PIC.bmp"))
        write(os.path.join(folder, "PIC.FLI"), model.LOAD_ADDRESS["3C00"])
        write(os.path.join(folder, "PIC.bmp", "inside"), self.OLD)
        logs = self.subfolder("target-is-directory-logs")
        self.snapshot_fault(folder, logs, errno.EISDIR)
        self.assertTrue(os.path.isdir(os.path.join(folder, "PIC.bmp")), "PIC.bmp is no longer the directory")
        self.assertEqual(os.listdir(os.path.join(folder, "PIC.bmp")), ["inside"], "the directory's content changed")
        with open(os.path.join(folder, "PIC.bmp", "inside"), "rb") as f:
            self.assertEqual(f.read(), self.OLD, "the file in the directory changed")

    def temporary_name_taken(self, folder, make):
        """Something of the user's at both names a fixed temporary name would
        use: it stays as it was, and the snapshot is stored."""
        elsewhere = self.subfolder(os.path.basename(folder) + "-elsewhere")
        self.prepare(folder)
        write(os.path.join(elsewhere, "notes.txt"), self.NOTES)
        for name in ("PIC.$$$", "PIC.$$_"):
            make(os.path.join(folder, name), folder, elsewhere)
        before, outside = folder_state(folder), folder_state(elsewhere)
        got = self.show_and_snapshot(["PIC.FLI"], folder, self.subfolder(os.path.basename(folder) + "-logs"),
                                     os.path.join(folder, "PIC.bmp"), keep=("PIC.$$$", "PIC.$$_"))
        self.assertPicture(got, self.BLANK, "the snapshot of a blank screen")
        self.assertTrue(stat.S_ISREG(os.lstat(os.path.join(folder, "PIC.bmp")).st_mode), "PIC.bmp is no regular file")
        self.assertUnchanged(folder, before, but=("PIC.bmp",))
        self.assertUnchanged(elsewhere, outside)

    def snapshot_name_taken(self, folder, make, reason):
        """Something other than a regular file or a link at the snapshot's
        name: it stays, and the snapshot fails."""
        write(os.path.join(folder, "PIC.FLI"), model.LOAD_ADDRESS["3C00"])
        make(os.path.join(folder, "PIC.bmp"))
        before = folder_state(folder)
        self.snapshot_fault(folder, self.subfolder(os.path.basename(folder) + "-logs"), reason)
        self.assertUnchanged(folder, before)

    def snapshot_is_link(self, folder):
        """A link at the snapshot's name is replaced as the link; the file it leads to stays."""
        elsewhere = self.subfolder("snapshot-name-is-link-elsewhere")
        write(os.path.join(folder, "PIC.FLI"), model.LOAD_ADDRESS["3C00"])
        write(os.path.join(elsewhere, "notes.txt"), self.NOTES)
        os.symlink(os.path.join(elsewhere, "notes.txt"), os.path.join(folder, "PIC.bmp"))
        outside = folder_state(elsewhere)
        got = self.show_and_snapshot(["PIC.FLI"], folder, self.subfolder("snapshot-name-is-link-logs"),
                                     os.path.join(folder, "PIC.bmp"))
        self.assertPicture(got, self.BLANK, "the snapshot of a blank screen")
        self.assertTrue(stat.S_ISREG(os.lstat(os.path.join(folder, "PIC.bmp")).st_mode), "the link was not replaced")
        self.assertUnchanged(elsewhere, outside)

    def would_replace_picture(self, folder, setup, picture, snapshot):
        """A snapshot that would take the picture's own place: nothing is written."""
        setup(folder)
        before = folder_state(folder)
        self.snapshot_fault(folder, self.subfolder(os.path.basename(folder) + "-logs"), "would replace the picture",
                            picture=picture, snapshot=snapshot)
        self.assertUnchanged(folder, before)

    def picture_renamed_to_snapshot(self, folder):
        """The picture renamed to its snapshot's name while it is shown: the
        file that was read is refused whatever its name is now."""
        data = pictures.noise("3C00", 14)
        write(os.path.join(folder, "PIC.FLI"), data)
        self.snapshot_fault(folder, self.subfolder("snapshot-would-replace-renamed-picture-logs"),
                            "would replace the picture",
                            meanwhile=lambda: os.rename(os.path.join(folder, "PIC.FLI"), os.path.join(folder, "PIC.bmp")))
        self.assertEqual(sorted(os.listdir(folder)), ["PIC.bmp"], "files of the folder")
        self.assertEqual(read_bytes(os.path.join(folder, "PIC.bmp")), data, "the picture's bytes")

    def folder_moved(self, folder):
        """The picture's folder moved and a link to another folder put at its
        name while the picture is shown: the snapshot goes where the picture
        was read, nothing where the link leads."""
        os.makedirs(os.path.join(folder, "pics"))
        os.makedirs(os.path.join(folder, "elsewhere"))
        write(os.path.join(folder, "pics", "PIC.FLI"), model.LOAD_ADDRESS["3C00"])

        def move():
            os.rename(os.path.join(folder, "pics"), os.path.join(folder, "pics.old"))
            os.symlink("elsewhere", os.path.join(folder, "pics"))

        got = self.show_and_snapshot([os.path.join("pics", "PIC.FLI")], folder,
                                     self.subfolder("snapshot-beside-moved-folder-logs"),
                                     os.path.join(folder, "pics.old", "PIC.bmp"), meanwhile=move)
        self.assertPicture(got, self.BLANK, "the snapshot of a blank screen")
        self.assertEqual(sorted(os.listdir(os.path.join(folder, "pics.old"))), ["PIC.FLI", "PIC.bmp"])
        self.assertEqual(os.listdir(os.path.join(folder, "elsewhere")), [], "written where the link leads")

    def read_only_snapshot(self, folder):
        # No write permission bit: the old snapshot stays, whoever runs the program.
        self.prepare(folder)
        os.chmod(os.path.join(folder, "PIC.bmp"), 0o444)
        before = folder_state(folder)
        self.snapshot_fault(folder, self.subfolder("read-only-snapshot-logs"), "read-only file")
        self.assertUnchanged(folder, before)

    def keeps_permissions(self, folder):
        self.prepare(folder)
        os.chmod(os.path.join(folder, "PIC.bmp"), 0o600)
        got = self.show_and_snapshot(["PIC.FLI"], folder, self.subfolder("keeps-permission-bits-logs"),
                                     os.path.join(folder, "PIC.bmp"))
        self.assertPicture(got, self.BLANK, "the new snapshot of a blank screen")
        mode = stat.S_IMODE(os.stat(os.path.join(folder, "PIC.bmp")).st_mode)
        self.assertEqual(mode, 0o600, "the snapshot came back %o, not 600" % mode)

    def replaces_older(self, folder):
        self.prepare(folder)
        got = self.show_and_snapshot(["PIC.FLI"], folder, self.subfolder("replaces-older-snapshot-logs"),
                                     os.path.join(folder, "PIC.bmp"))
        self.assertPicture(got, self.BLANK, "the new snapshot of a blank screen")

    def flushes_in_order(self, folder):
        """The file is flushed before the rename, the folder after it (seen with strace)."""
        if shutil.which("strace") is None or subprocess.run(
                ["strace", "-o", os.devnull, "true"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode:
            self.skipTest("strace cannot run here")
        self.prepare(folder)
        logs = self.subfolder("flushes-file-then-folder-logs")
        log = os.path.join(logs, "strace.log")
        strace = ["-f", "-qq", "-e", "trace=fsync,fdatasync,rename,renameat,renameat2", "-o", log, binary()]
        with desktop.Viewer("strace", self.x, strace + ["PIC.FLI"], folder, logs) as viewer:
            viewer.wait_shown()
            self.assertTrue(viewer.hold_until("F10", lambda: read_bytes(os.path.join(folder, "PIC.bmp")) == self.BLANK),
                            "no snapshot")
            self.finish(viewer)
        with open(log, errors="replace") as f:
            calls = [line for line in f if re.search(r"\b(fsync|fdatasync|rename\w*)\(", line)]
        renames = [n for n, line in enumerate(calls) if re.search(r'rename\w*\(.*"PIC\.bmp"', line) and "= 0" in line]
        self.assertTrue(renames, "no rename onto PIC.bmp seen: %s" % calls[:6])
        first = renames[0]
        self.assertTrue(first > 0 and re.search(r"\bf(data)?sync\(", calls[first - 1]) and "= 0" in calls[first - 1],
                        "no flush of the file right before the rename: %s" % calls[max(0, first - 2):first + 2])
        self.assertTrue(first + 1 < len(calls) and re.search(r"\bfsync\(", calls[first + 1]),
                        "no flush of the folder right after the rename: %s" % calls[first:first + 2])

    def four_viewers(self, folder):
        """Two pictures with one snapshot name, two viewers on each holding
        F10, each on an X server of its own: pic.bmp is always whole."""
        shown = {"pic.fli": pictures.noise("3C00", 41), "pic.fp": pictures.noise("3FF0", 42)}
        for name, data in shown.items():
            write(os.path.join(folder, name), data)
        wanted = {model.snapshot(data, False) for data in shown.values()}
        snapshot = os.path.join(folder, "pic.bmp")
        with contextlib.ExitStack() as stack:
            viewers = []
            for n, name in enumerate(["pic.fli", "pic.fp", "pic.fli", "pic.fp"]):
                try:
                    server = stack.enter_context(xvfb.Xvfb())
                except xvfb.Unavailable as e:
                    self.skipTest("a second X server: %s" % e)
                viewers.append(stack.enter_context(desktop.Viewer(
                    binary(), server, [name], folder, self.subfolder("four-viewers-one-name-logs-%d" % n))))
            for viewer in viewers:
                viewer.wait_shown()
                # Without key repeat a held F10 stays pressed: a snapshot after another, as fast as each viewer goes.
                if shutil.which("xset"):
                    viewer.x.tool("xset", "r", "off")
            for viewer in viewers:
                viewer.keys(("keydown", "F10"))
            seen, versions, bad, contents = 0, set(), [], set()
            deadline = time.monotonic() + FOUR_VIEWER_SECONDS
            while time.monotonic() < deadline:
                try:
                    with open(snapshot, "rb") as f:
                        # Inode numbers are used again once freed; with the change time they tell files apart.
                        status = os.fstat(f.fileno())
                        versions.add((status.st_ino, status.st_ctime_ns))
                        data = f.read()
                except FileNotFoundError:
                    continue
                seen += 1
                if data in wanted:
                    contents.add(data)
                else:
                    bad.append(len(data))
            for viewer in viewers:
                viewer.keys(("keyup", "F10"))
            stderrs = [self.finish(viewer) for viewer in viewers]
        self.assertEqual(bad, [], "pic.bmp was seen %d times in %d not whole" % (len(bad), seen))
        # Both pictures' snapshots took turns at the name: the viewers did race.
        self.assertTrue(contents == wanted and len(versions) >= 4,
                        "%d snapshots of %d pictures seen: no race to judge" % (len(versions), len(contents)))
        self.assertEqual([err for err in stderrs if err], [], "notices")
        self.assertEqual(sorted(os.listdir(folder)), ["pic.bmp", "pic.fli", "pic.fp"], "left in the folder")
        for name, data in shown.items():
            self.assertEqual(read_bytes(os.path.join(folder, name)), data, "%s changed" % name)
        print("  (%d reads of pic.bmp, %d snapshots, all whole)" % (seen, len(versions)))

    def test_rows(self):
        taken = [
            ("user-file", lambda path, folder, elsewhere: write(path, self.NOTES)),
            ("directory", lambda path, folder, elsewhere: os.makedirs(path)),
            ("link-elsewhere", lambda path, folder, elsewhere: os.symlink(
                os.path.relpath(os.path.join(elsewhere, "notes.txt"), folder), path)),
            ("link-to-dev-null", lambda path, folder, elsewhere: os.symlink("/dev/null", path)),
            ("link-to-snapshot", lambda path, folder, elsewhere: os.symlink("PIC.bmp", path)),
            ("hard-link-to-picture", lambda path, folder, elsewhere: os.link(os.path.join(folder, "PIC.FLI"), path)),
            ("fifo", lambda path, folder, elsewhere: os.mkfifo(path)),
        ]
        special = [("fifo", os.mkfifo), ("socket", make_socket), ("device", make_device)]
        own = [
            ("own-name", lambda d: write(os.path.join(d, "x.bmp"), model.LOAD_ADDRESS["3C00"]), "x.bmp", "x.bmp"),
            ("hard-link", lambda d: (write(os.path.join(d, "PIC.FLI"), model.LOAD_ADDRESS["3C00"]),
                                     os.link(os.path.join(d, "PIC.FLI"), os.path.join(d, "PIC.bmp"))),
             "PIC.FLI", "PIC.bmp"),
            ("picture-is-link", lambda d: (write(os.path.join(d, "PIC.bmp"), model.LOAD_ADDRESS["3C00"]),
                                           os.symlink("PIC.bmp", os.path.join(d, "PIC.FLI"))),
             "PIC.FLI", "PIC.bmp"),
        ]
        table = [("read-only-folder", self.read_only_folder), ("full-file-system", self.full_file_system),
                 ("target-is-directory", self.target_is_directory)]
        table += [("temporary-name-is-" + name, lambda d, make=make: self.temporary_name_taken(d, make))
                  for name, make in taken]
        table += [("snapshot-name-is-" + name, lambda d, make=make: self.snapshot_name_taken(d, make, "not a regular file"))
                  for name, make in special]
        table += [("snapshot-name-is-link", self.snapshot_is_link)]
        table += [("snapshot-would-replace-" + name,
                   lambda d, setup=setup, picture=picture, snapshot=snapshot:
                   self.would_replace_picture(d, setup, picture, snapshot)) for name, setup, picture, snapshot in own]
        table += [("snapshot-would-replace-renamed-picture", self.picture_renamed_to_snapshot),
                  ("snapshot-beside-moved-folder", self.folder_moved)]
        table += [("read-only-snapshot", self.read_only_snapshot), ("keeps-permission-bits", self.keeps_permissions),
                  ("replaces-older-snapshot", self.replaces_older), ("flushes-file-then-folder", self.flushes_in_order),
                  ("four-viewers-one-name", self.four_viewers)]
        for name, (row,) in self.rows(table):
            with self.row(name) as folder:
                row(folder)


# ---------------------------------------------------------------- helpers for rows

def process_state(pid):
    """The one-letter state of a process (R, S, D, Z, ...) from /proc."""
    with open("/proc/%d/stat" % pid) as stat:
        return stat.read().rsplit(")", 1)[1].split()[0]


def folder_state(folder):
    """Every entry of `folder` (not below it): its kind, and the bytes and
    permission bits of regular files, links as their target."""
    state = {}
    for name in os.listdir(folder):
        path = os.path.join(folder, name)
        mode = os.lstat(path).st_mode
        if stat.S_ISLNK(mode):
            state[name] = ("link", os.readlink(path))
        elif stat.S_ISREG(mode):
            with open(path, "rb") as f:
                state[name] = ("file", f.read(), stat.S_IMODE(mode))
        else:
            state[name] = (stat.S_IFMT(mode),)
    return state


def make_socket(path):
    # Bound by its name in its folder: a socket's address holds at most 107
    # bytes, fewer than a work folder's path may take.
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    here = os.getcwd()
    os.chdir(os.path.dirname(path))
    try:
        server.bind(os.path.basename(path))
    finally:
        os.chdir(here)
        server.close()


def make_device(path):
    """/dev/null's device at `path`; the row skips where devices cannot be made."""
    try:
        os.mknod(path, 0o666 | stat.S_IFCHR, os.makedev(1, 3))
    except PermissionError as e:
        raise unittest.SkipTest("no right to make a device here: %s" % e)


def nested_name(root, length):
    """Creates directories under root for a relative file name of exactly `length` bytes; returns the name."""
    parts = []
    used = 0
    while length - used > 255:
        parts.append("d" * 250)
        used += 251
    leaf = "f" * (length - used)
    fd = os.open(root, os.O_RDONLY | os.O_DIRECTORY)
    try:
        for part in parts:
            try:
                os.mkdir(part, dir_fd=fd)
            except FileExistsError:
                pass
            child = os.open(part, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
            os.close(fd)
            fd = child
    finally:
        os.close(fd)
    name = "/".join(parts + [leaf])
    assert len(name.encode()) == length
    return name


def create_nested_file(root, name, data):
    fd = os.open(root, os.O_RDONLY | os.O_DIRECTORY)
    try:
        *dirs, leaf = name.split("/")
        for part in dirs:
            child = os.open(part, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
            os.close(fd)
            fd = child
        out = os.open(leaf, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644, dir_fd=fd)
        os.write(out, data)
        os.close(out)
    finally:
        os.close(fd)


def bytes_read_from(log_path, name):
    """From an strace log: requested and returned byte counts of every read on the file `name`."""
    fd = None
    requested = returned = 0
    with open(log_path, errors="replace") as log:
        for line in log:
            m = re.search(r'openat\([^,]+, "([^"]*)", [^)]*\) = (\d+)', line)
            if m and m.group(1) == name:
                fd = m.group(2)
                continue
            if fd is None:
                continue
            m = re.search(r"\bread\((\d+), .*, (\d+)\) = (-?\d+)", line)
            if m and m.group(1) == fd:
                requested += int(m.group(2))
                returned += max(0, int(m.group(3)))
            m = re.search(r"\bclose\((\d+)\)", line)
            if m and m.group(1) == fd:
                fd = None
    return requested, returned


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True, type=os.path.abspath)
    parser.add_argument("--group", required=True, choices=sorted(GROUPS))
    parser.add_argument("--row", help="run only the rows whose name contains this")
    return case.main(parser, skip_status=77, select=lambda options: [GROUPS[options.group]])


if __name__ == "__main__":
    sys.exit(main())
