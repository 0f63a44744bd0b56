#!/usr/bin/env python3
"""Fault table for the desktop program quillet.

Every row runs the real binary and checks the exact standard output bytes,
status 1, no signal and no sanitizer report. Rows that show a picture run
under an Xvfb of their group's own, take a snapshot with F10 and end with ESC.

usage: faults.py --binary QUILLET --group console|shown|snapshot --work DIR
Exit status: 0 all rows passed or were skipped, 1 a row failed, 77 the whole
group was skipped.
"""
import argparse
import errno
import glob
import os
import random
import re
import select
import shutil
import signal
import socket
import stat
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import model  # noqa: E402

# ---------------------------------------------------------------- expected bytes

BANNER = model.BANNER
MESSAGES = model.MESSAGES
BUFFER_BYTES = 34999
BMP_BYTES = 65078
FOUR_VIEWER_SECONDS = 20

LOAD_ADDRESS = {"3b00": b"\x00\x3b", "3c00": b"\x00\x3c", "3ff0": b"\xf0\x3f"}
# File offsets where an area starts, and the file length that holds them all.
BOUNDARIES = {
    "3c00": [2, 1002, 1026, 9218, 17218],
    "3b00": [2, 258, 1258, 1282, 9474, 17474],
    "3ff0": [2, 18, 8210, 16210, 16402, 17402, 25594, 33594],
}


def picture(layout, seed):
    """A full picture of `layout`: its load address, then pseudo-random bytes."""
    return LOAD_ADDRESS[layout] + random.Random(seed).randbytes(BOUNDARIES[layout][-1] - 2)


# ---------------------------------------------------------------- running the binary

SANITIZER_REPORT = re.compile(rb"ERROR: (Address|Leak|Memory|Thread)Sanitizer|runtime error:|SUMMARY: \w+Sanitizer")


class RowFailed(Exception):
    pass


class RowSkipped(Exception):
    pass


def expect(condition, what):
    if not condition:
        raise RowFailed(what)


def base_env():
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env["SDL_AUDIODRIVER"] = "dummy"
    return env


def check_end(status, stdout, stderr, want_stdout):
    expect(status >= 0, f"ended by signal {-status}; stderr: {stderr[-2000:]!r}")
    expect(not SANITIZER_REPORT.search(stderr), f"sanitizer report: {stderr[-4000:].decode(errors='replace')}")
    expect(stdout == want_stdout, f"stdout {stdout!r}, expected {want_stdout!r}")
    expect(status == 1, f"status {status}, expected 1")


def run_console(binary, args, cwd, want_message, prefix=(), timeout=120):
    """Runs a start that ends before the display is touched (no DISPLAY set)."""
    want = BANNER + (MESSAGES[want_message] if want_message else b"")
    try:
        done = subprocess.run(list(prefix) + [binary] + list(args), cwd=cwd, env=base_env(), stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    except subprocess.TimeoutExpired:
        raise RowFailed(f"did not end within {timeout} s")
    check_end(done.returncode, done.stdout, done.stderr, want)
    return done


def wait_for(what, probe, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        result = probe()
        if result:
            return result
        time.sleep(0.05)
    raise RowFailed(f"gave up waiting for {what} after {seconds} s")


class Xvfb:
    """An X server of this group's own: Xvfb picks a free display itself and names it on a pipe."""

    def __init__(self):
        self.process = None
        self.display = None

    def __enter__(self):
        if shutil.which("Xvfb") is None:
            raise RowSkipped("Xvfb is not installed")
        read_end, write_end = os.pipe()
        process = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
                                    "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,),
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        named = b""
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and not named.endswith(b"\n"):
            if not select.select([read_end], [], [], 0.2)[0]:
                if process.poll() is not None:
                    break
                continue
            chunk = os.read(read_end, 64)
            if not chunk:
                break
            named += chunk
        os.close(read_end)
        if not named.strip().isdigit():
            process.kill()
            process.wait()
            raise RowSkipped("Xvfb did not start")
        self.process, self.display = process, ":" + named.strip().decode()
        return self

    def __exit__(self, *exc):
        if self.process is not None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        return False


class Viewer:
    """quillet showing a picture under Xvfb, driven with xdotool."""

    def __init__(self, x, binary, args, cwd, logs):
        self.x = x
        self.env = base_env()
        self.env["DISPLAY"] = x.display
        self.out_path = os.path.join(logs, "stdout")
        self.err_path = os.path.join(logs, "stderr")
        with open(self.out_path, "wb") as out, open(self.err_path, "wb") as err:
            self.process = subprocess.Popen([binary] + list(args), cwd=cwd, env=self.env, stdin=subprocess.DEVNULL,
                                            stdout=out, stderr=err)
        self.window = None

    def tool(self, *args):
        return subprocess.run(list(args), env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              timeout=60).stdout.decode()

    def stderr(self):
        with open(self.err_path, "rb") as err:
            return err.read()

    def wait_shown(self):
        """Waits for a window of the process that carries _QUILLET_SHOWN = 1 and focuses it.

        The first window that appears may be replaced by another one while the
        program sets up its renderer, so the search is repeated until the
        property is seen.
        """
        def shown_window():
            expect(self.process.poll() is None, f"ended before showing the picture; stderr: {self.stderr()!r}")
            for pid in self.pids():
                for w in self.tool("xdotool", "search", "--onlyvisible", "--pid", str(pid)).split():
                    if "= 1" in self.tool("xprop", "-id", w, "_QUILLET_SHOWN"):
                        return w
            return None
        self.window = wait_for("the picture on screen", shown_window, 60)
        self.tool("xdotool", "windowfocus", "--sync", self.window)

    def pids(self):
        """The process and, when it runs the viewer under another program (strace), its descendants."""
        found, todo = [], [self.process.pid]
        while todo:
            pid = todo.pop()
            found.append(pid)
            for children in glob.glob(f"/proc/{pid}/task/*/children"):
                try:
                    with open(children) as f:
                        todo += [int(child) for child in f.read().split()]
                except OSError:
                    pass
        return found

    def tap(self, key):
        # Keys go through XTEST to the focused window, as a keyboard's would;
        # events sent to a window directly are marked synthetic.
        self.tool("xdotool", "keydown", key)
        time.sleep(0.05)
        self.tool("xdotool", "keyup", key)

    def hold_until(self, key, what, probe):
        """Holds `key` down until probe() holds: a press cannot slip by while the program is busy."""
        self.tool("xdotool", "keydown", key)
        try:
            wait_for(what, probe, 60)
        finally:
            self.tool("xdotool", "keyup", key)

    def finish(self):
        """ESC, then the end: status, stdout and stderr."""
        self.tap("Escape")
        try:
            status = self.process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise RowFailed("did not end within 60 s of ESC")
        with open(self.out_path, "rb") as out:
            check_end(status, out.read(), self.stderr(), BANNER)
        return self.stderr()

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def complete_bmp(path):
    try:
        return os.path.getsize(path) == BMP_BYTES
    except OSError:
        return False


# The names of temporary files: the desktop's own (hidden, with this prefix)
# and the fixed ones DOS uses.
TEMPORARY_PATTERNS = (".quillet-*", "*.$$[$_]")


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


def show_and_snapshot(x, binary, args, cwd, logs, snapshot, keep=()):
    """Shows the picture, holds F10 until the complete snapshot is there, ends with ESC; returns its bytes.

    `keep` names files the row put there that look like temporary files."""
    folder = os.path.dirname(snapshot)
    before = read_bytes(snapshot)
    viewer = Viewer(x, binary, args, cwd, logs)
    try:
        viewer.wait_shown()
        viewer.hold_until("F10", "the snapshot", lambda: complete_bmp(snapshot) and read_bytes(snapshot) != before
                          and not leftovers(folder, keep))
        stderr = viewer.finish()
    finally:
        viewer.kill()
    expect(stderr == b"", f"unexpected stderr {stderr!r}")
    expect(not leftovers(folder, keep), f"temporary file left: {leftovers(folder, keep)}")
    with open(snapshot, "rb") as f:
        return f.read()


def describe_difference(got, want):
    if len(got) != len(want):
        return f"{len(got)} bytes, expected {len(want)}"
    first = next((i for i in range(len(got)) if got[i] != want[i]), None)
    if first is None:
        return "no difference"
    return f"first difference at offset {first}: {got[first]} instead of {want[first]}"


# ---------------------------------------------------------------- helpers for rows

def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def unknown(path):
    """A file that opens but is no picture: proves by message 8 that this exact name was opened."""
    write(path, b"XY")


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


# ---------------------------------------------------------------- the rows

def console_rows(binary, work):
    """Starts that end with a message before the display is touched."""

    def simple(name, setup, args, message):
        def row():
            folder = os.path.join(work, name)
            os.makedirs(folder)
            setup(folder)
            run_console(binary, args, folder, message)
        return name, row

    rows = [
        simple("missing-file", lambda d: None, ["NOPE.FLI"], 2),
        simple("directory", lambda d: os.mkdir(os.path.join(d, "DIR.FLI")), ["DIR.FLI"], 2),
        simple("empty-file", lambda d: write(os.path.join(d, "E.FLI"), b""), ["E.FLI"], 8),
        # Byte 1 of the buffer is 0 after clearing, so one byte never forms a load address.
        simple("one-byte-00", lambda d: write(os.path.join(d, "B.FLI"), b"\x00"), ["B.FLI"], 8),
        simple("one-byte-f0", lambda d: write(os.path.join(d, "B.FLI"), b"\xf0"), ["B.FLI"], 8),
        simple("address-swapped", lambda d: write(os.path.join(d, "S.FLI"), b"\x3c\x00"), ["S.FLI"], 8),
        simple("dev-zero", lambda d: None, ["/dev/zero"], 8),
        simple("fifo-without-writer", lambda d: os.mkfifo(os.path.join(d, "P.FLI")), ["P.FLI"], 8),
        simple("name-with-blanks", lambda d: unknown(os.path.join(d, "my pic.fli")), ["my pic.fli"], 8),
        simple("name-with-trailing-blank", lambda d: unknown(os.path.join(d, "PIC.FLI ")), ["PIC.FLI "], 8),
        simple("name-non-ascii", lambda d: unknown(os.path.join(os.fsencode(d), b"\xc3\xa9t\xe9\xff.fli")),
               [b"\xc3\xa9t\xe9\xff.fli"], 8),
        simple("switch-then-hyphen", lambda d: unknown(os.path.join(d, "-x")), ["-m", "-x"], 5),
        simple("switch-two-blanks-hyphen-name", lambda d: unknown(os.path.join(d, " -x")), ["-m", " -x"], 8),
        simple("switch-two-blanks-missing", lambda d: unknown(os.path.join(d, "-x")), ["-m", " -x"], 2),
        simple("tail-over-limit", lambda d: None, ["t" * 8192], 4),
    ]

    def long_name(length, message):
        def row():
            folder = os.path.join(work, f"name-{length}")
            os.makedirs(folder)
            name = nested_name(folder, length)
            if message == 8:
                create_nested_file(folder, name, b"XY")
            run_console(binary, [name], folder, message)
        return f"name-of-{length}-bytes", row

    rows += [long_name(4095, 8), long_name(4096, 4)]

    def sparse_gigabyte():
        folder = os.path.join(work, "sparse-1g")
        os.makedirs(folder)
        with open(os.path.join(folder, "BIG.FLI"), "wb") as f:
            f.truncate(1 << 30)
        usable = shutil.which("strace") is not None and subprocess.run(
            ["strace", "-o", os.devnull, "true"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0
        if not usable:
            print("  (strace cannot run here: the read count is not checked, only a bounded correct end)")
            run_console(binary, ["BIG.FLI"], folder, 8)
            return
        log = os.path.join(folder, "strace.log")
        run_console(binary, ["BIG.FLI"], folder, 8, prefix=["strace", "-f", "-qq", "-e", "trace=openat,read,close",
                                                             "-o", log])
        requested, returned = bytes_read_from(log, "BIG.FLI")
        expect(0 < returned <= BUFFER_BYTES, f"read {returned} bytes of the 1 GiB file")
        expect(requested <= BUFFER_BYTES, f"asked for {requested} bytes of the 1 GiB file")

    rows.append(("sparse-1-gib", sparse_gigabyte))

    def unreadable():
        folder = os.path.join(work, "unreadable")
        os.makedirs(folder)
        os.chmod(folder, 0o755)
        path = os.path.join(folder, "LOCK.FLI")
        write(path, LOAD_ADDRESS["3c00"])
        os.chmod(path, 0)
        if os.geteuid() != 0:
            run_console(binary, ["LOCK.FLI"], folder, 2)
            return
        if shutil.which("setpriv") is None:
            raise RowSkipped("running as root and setpriv is not installed")
        nobody = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
        probe = subprocess.run(nobody + [binary], cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               env=base_env(), timeout=60)
        if probe.stdout != BANNER + MESSAGES[3]:
            raise RowSkipped(f"the binary does not run as user 65534 here: {probe.stderr[-300:]!r}")
        run_console(binary, ["LOCK.FLI"], folder, 2, prefix=nobody)

    rows.append(("no-read-permission", unreadable))
    return rows


def shown_rows(binary, work, x):
    """Pictures that are shown: F10 gives the BMP the model predicts, ESC ends with status 1."""
    cases = []
    for layout in ("3c00", "3b00", "3ff0"):
        full = picture(layout, int(layout, 16))
        for cut in BOUNDARIES[layout]:
            modes = [False, True] if layout == "3ff0" else [False]
            for mixed in modes:
                cases.append((f"{layout}-cut-{cut}{'-m' if mixed else ''}", full[:cut], mixed))
    # Only 34,999 bytes are read; what follows must change nothing.
    over = picture("3ff0", 7) + random.Random(8).randbytes(40000 - BOUNDARIES["3ff0"][-1])
    cases += [("3ff0-40000-bytes", over, False), ("3ff0-40000-bytes-m", over, True)]
    cases.append(("3c00-with-m", picture("3c00", 9), True))

    def make(name, data, mixed):
        def row():
            folder = os.path.join(work, name)
            os.makedirs(folder)
            write(os.path.join(folder, "PIC.FLI"), data)
            args = (["-m"] if mixed else []) + ["PIC.FLI"]
            got = show_and_snapshot(x, binary, args, folder, folder, os.path.join(folder, "PIC.bmp"))
            want = model.snapshot(data, mixed)
            expect(got == want, "snapshot differs from the model: " + describe_difference(got, want))
        return name, row

    return [make(*case) for case in cases]


def failure_line(snapshot):
    return re.compile(rb"quillet: snapshot not saved: " + re.escape(snapshot.encode()) + rb"(: [^\n]+)?\n")


def cause_of(reason):
    """The text a notice gives for `reason`: an errno or the program's own words."""
    return os.strerror(reason) if isinstance(reason, int) else reason


def snapshot_fault(x, binary, folder, logs, reason, check_after, picture="PIC.FLI", snapshot="PIC.bmp"):
    """F10 on a snapshot that cannot be stored, twice: a notice each time, the loop goes on, ESC ends."""
    line = failure_line(snapshot)
    viewer = Viewer(x, binary, [picture], folder, logs)
    try:
        viewer.wait_shown()
        # Two presses, the second after the first one's notice: the loop goes on after a failure.
        for presses in (1, 2):
            seen = len(line.findall(viewer.stderr()))
            viewer.hold_until("F10", f"a notice after press {presses}", lambda: len(line.findall(viewer.stderr())) > seen)
        stderr = viewer.finish()
    finally:
        viewer.kill()
    expect(line.sub(b"", stderr) == b"", f"stderr has more than the notice lines: {stderr!r}")
    # A notice that names a cause must name the fault made here.
    for cause in line.findall(stderr):
        expect(cause in (b"", b": " + cause_of(reason).encode()), f"notice names {cause!r}, not {cause_of(reason)}")
    expect(not leftovers(folder), f"temporary file left: {leftovers(folder)}")
    check_after()


def folder_state(folder):
    """Every entry of `folder` (not below it): its kind, and the bytes of regular files, links as their target."""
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
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(path)
    server.close()


def make_device(path):
    """/dev/null's device at `path`; the row skips where devices cannot be made."""
    try:
        os.mknod(path, 0o666 | stat.S_IFCHR, os.makedev(1, 3))
    except PermissionError as e:
        raise RowSkipped(f"no right to make a device here: {e}")


def snapshot_rows(binary, work, x):
    old = b"older snapshot of PIC, must stay as it is\n" * 50
    notes = b"notes of the user's, not a picture\n" * 20
    blank = model.snapshot(LOAD_ADDRESS["3c00"], False)

    def prepare(folder):
        os.makedirs(folder, exist_ok=True)
        write(os.path.join(folder, "PIC.FLI"), LOAD_ADDRESS["3c00"])
        write(os.path.join(folder, "PIC.bmp"), old)

    def old_kept(folder):
        def check():
            with open(os.path.join(folder, "PIC.bmp"), "rb") as f:
                expect(f.read() == old, "the older snapshot changed")
        return check

    def unchanged(folder, before, but=()):
        """Every entry of `folder` as it was in `before`, except the names in `but`."""
        def check():
            after = folder_state(folder)
            for name, was in before.items():
                if name not in but:
                    expect(after.get(name) == was, f"{name} changed: {str(after.get(name))[:80]} instead of {str(was)[:80]}")
            extra = sorted(set(after) - set(before) - set(but))
            expect(not extra, f"files appeared: {extra}")
        return check

    def mounted(command, what):
        done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if done.returncode != 0:
            raise RowSkipped(f"{what} not permitted here: {' '.join(done.stdout.decode(errors='replace').split())}")

    def unmount(path):
        subprocess.run(["umount", path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def read_only_folder():
        source = os.path.join(work, "ro-source")
        view = os.path.join(work, "ro-view")
        prepare(source)
        os.makedirs(view)
        mounted(["mount", "--bind", source, view], "a bind mount")
        try:
            mounted(["mount", "-o", "remount,ro,bind", view], "remounting read-only")
            snapshot_fault(x, binary, view, source, errno.EROFS, old_kept(view))
        finally:
            unmount(view)

    def full_file_system():
        folder = os.path.join(work, "full")
        os.makedirs(folder)
        mounted(["mount", "-t", "tmpfs", "-o", "size=40k", "tmpfs", folder], "mounting a tmpfs")
        try:
            prepare(folder)
            with open(os.path.join(folder, "FILLER"), "wb", buffering=0) as filler:
                for chunk in (4096, 1):
                    try:
                        while True:
                            filler.write(b"\0" * chunk)
                    except OSError as e:
                        expect(e.errno == errno.ENOSPC, f"filling the tmpfs: {e}")
            snapshot_fault(x, binary, folder, work, errno.ENOSPC, old_kept(folder))
        finally:
            unmount(folder)

    def target_is_directory():
        folder = os.path.join(work, "target-dir")
        os.makedirs(os.path.join(folder, "PIC.bmp"))
        write(os.path.join(folder, "PIC.FLI"), LOAD_ADDRESS["3c00"])
        write(os.path.join(folder, "PIC.bmp", "inside"), old)

        def check():
            expect(os.path.isdir(os.path.join(folder, "PIC.bmp")), "PIC.bmp is no longer the directory")
            expect(os.listdir(os.path.join(folder, "PIC.bmp")) == ["inside"], "the directory's content changed")
            with open(os.path.join(folder, "PIC.bmp", "inside"), "rb") as f:
                expect(f.read() == old, "the file in the directory changed")
        snapshot_fault(x, binary, folder, folder, errno.EISDIR, check)

    # Something at the name a fixed temporary name would use: it is never
    # opened, followed, truncated or removed, and the snapshot is stored.
    def temporary_name_taken(name, make):
        def row():
            folder = os.path.join(work, "temporary-" + name)
            elsewhere = os.path.join(work, "elsewhere-" + name)
            prepare(folder)
            os.makedirs(elsewhere)
            write(os.path.join(elsewhere, "notes.txt"), notes)
            taken = [os.path.join(folder, "PIC.$$$"), os.path.join(folder, "PIC.$$_")]
            for path in taken:
                make(path, folder, elsewhere)
            before, outside = folder_state(folder), folder_state(elsewhere)
            got = show_and_snapshot(x, binary, ["PIC.FLI"], folder, work, os.path.join(folder, "PIC.bmp"),
                                    keep=("PIC.$$$", "PIC.$$_"))
            expect(got == blank, "the snapshot differs from a blank screen: " + describe_difference(got, blank))
            expect(stat.S_ISREG(os.lstat(os.path.join(folder, "PIC.bmp")).st_mode), "PIC.bmp is no regular file")
            unchanged(folder, before, but=("PIC.bmp",))()
            unchanged(elsewhere, outside)()
        return "temporary-name-is-" + name, row

    def user_file(path, folder, elsewhere):
        write(path, notes)

    def directory(path, folder, elsewhere):
        os.makedirs(path)

    def link_elsewhere(path, folder, elsewhere):
        os.symlink(os.path.relpath(os.path.join(elsewhere, "notes.txt"), folder), path)

    def link_to_null(path, folder, elsewhere):
        os.symlink("/dev/null", path)

    def link_to_snapshot(path, folder, elsewhere):
        os.symlink("PIC.bmp", path)

    def hard_link_to_picture(path, folder, elsewhere):
        os.link(os.path.join(folder, "PIC.FLI"), path)

    def fifo(path, folder, elsewhere):
        os.mkfifo(path)

    # What stands at the snapshot's name, if not an older snapshot: anything
    # but a regular file or a link stays, and the snapshot fails.
    def snapshot_name_taken(name, make, reason):
        def row():
            folder = os.path.join(work, "snapshot-" + name)
            os.makedirs(folder)
            write(os.path.join(folder, "PIC.FLI"), LOAD_ADDRESS["3c00"])
            make(os.path.join(folder, "PIC.bmp"))
            before = folder_state(folder)
            snapshot_fault(x, binary, folder, work, reason, unchanged(folder, before))
        return "snapshot-name-is-" + name, row

    def snapshot_is_link():
        folder = os.path.join(work, "snapshot-link")
        elsewhere = os.path.join(work, "snapshot-link-target")
        os.makedirs(elsewhere)
        prepare(folder)
        os.remove(os.path.join(folder, "PIC.bmp"))
        write(os.path.join(elsewhere, "notes.txt"), notes)
        os.symlink(os.path.join(elsewhere, "notes.txt"), os.path.join(folder, "PIC.bmp"))
        outside = folder_state(elsewhere)
        got = show_and_snapshot(x, binary, ["PIC.FLI"], folder, work, os.path.join(folder, "PIC.bmp"))
        expect(got == blank, "the snapshot differs from a blank screen: " + describe_difference(got, blank))
        expect(stat.S_ISREG(os.lstat(os.path.join(folder, "PIC.bmp")).st_mode), "the link was not replaced")
        unchanged(elsewhere, outside)()

    # A snapshot that would take the picture's own place: nothing is written.
    def own_file(name, setup, picture, snapshot):
        def row():
            folder = os.path.join(work, "own-" + name)
            os.makedirs(folder)
            setup(folder)
            before = folder_state(folder)
            snapshot_fault(x, binary, folder, work, "would replace the picture", unchanged(folder, before),
                           picture=picture, snapshot=snapshot)
        return "snapshot-would-replace-" + name, row

    def own_name(folder):
        write(os.path.join(folder, "x.bmp"), LOAD_ADDRESS["3c00"])

    def hard_link(folder):
        write(os.path.join(folder, "PIC.FLI"), LOAD_ADDRESS["3c00"])
        os.link(os.path.join(folder, "PIC.FLI"), os.path.join(folder, "PIC.bmp"))

    def picture_links_to_snapshot(folder):
        write(os.path.join(folder, "PIC.bmp"), LOAD_ADDRESS["3c00"])
        os.symlink("PIC.bmp", os.path.join(folder, "PIC.FLI"))

    def read_only_snapshot():
        folder = os.path.join(work, "read-only-snapshot")
        prepare(folder)
        os.chmod(os.path.join(folder, "PIC.bmp"), 0o444)
        before = folder_state(folder)
        snapshot_fault(x, binary, folder, work, "read-only file", unchanged(folder, before))

    def keeps_permissions():
        folder = os.path.join(work, "permissions")
        prepare(folder)
        os.chmod(os.path.join(folder, "PIC.bmp"), 0o600)
        got = show_and_snapshot(x, binary, ["PIC.FLI"], folder, work, os.path.join(folder, "PIC.bmp"))
        expect(got == blank, "the new snapshot differs from a blank screen: " + describe_difference(got, blank))
        mode = stat.S_IMODE(os.stat(os.path.join(folder, "PIC.bmp")).st_mode)
        expect(mode == 0o600, f"the snapshot came back {mode:o}, not 600")

    def replaces_older():
        folder = os.path.join(work, "replace")
        prepare(folder)
        got = show_and_snapshot(x, binary, ["PIC.FLI"], folder, work, os.path.join(folder, "PIC.bmp"))
        expect(got == blank, "the new snapshot differs from a blank screen: " + describe_difference(got, blank))

    def flushes_in_order():
        """The file is flushed before the rename, the folder after it (seen with strace)."""
        if shutil.which("strace") is None or subprocess.run(
                ["strace", "-o", os.devnull, "true"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode:
            raise RowSkipped("strace cannot run here")
        folder = os.path.join(work, "flush-order")
        prepare(folder)
        log = os.path.join(work, "flush-order.strace")
        viewer = Viewer(x, "strace", ["-f", "-qq", "-e", "trace=fsync,fdatasync,rename,renameat,renameat2",
                                      "-o", log, binary, "PIC.FLI"], folder, work)
        try:
            viewer.wait_shown()
            viewer.hold_until("F10", "the snapshot", lambda: read_bytes(os.path.join(folder, "PIC.bmp")) == blank)
            viewer.finish()
        finally:
            viewer.kill()
        with open(log, errors="replace") as f:
            calls = [line for line in f if re.search(r"\b(fsync|fdatasync|rename\w*)\(", line)]
        renames = [n for n, line in enumerate(calls) if re.search(r'rename\w*\(.*"PIC\.bmp"', line) and "= 0" in line]
        expect(renames, f"no rename onto PIC.bmp seen: {calls[:6]}")
        first = renames[0]
        expect(first > 0 and re.search(r"\bf(data)?sync\(", calls[first - 1]) and "= 0" in calls[first - 1],
               f"no flush of the file right before the rename: {calls[max(0, first - 2):first + 2]}")
        expect(first + 1 < len(calls) and re.search(r"\bfsync\(", calls[first + 1]),
               f"no flush of the folder right after the rename: {calls[first:first + 2]}")

    def four_viewers():
        """Two pictures with one snapshot name, two viewers on each holding F10: pic.bmp is always whole."""
        folder = os.path.join(work, "four-viewers")
        os.makedirs(folder)
        pictures = {"pic.fli": picture("3c00", 41), "pic.fp": picture("3ff0", 42)}
        for name, data in pictures.items():
            write(os.path.join(folder, name), data)
        wanted = {model.snapshot(data, False) for data in pictures.values()}
        snapshot = os.path.join(folder, "pic.bmp")
        servers, viewers = [], []
        try:
            for n, name in enumerate(["pic.fli", "pic.fp", "pic.fli", "pic.fp"]):
                server = Xvfb().__enter__()
                servers.append(server)
                logs = os.path.join(work, f"four-viewers-{n}")
                os.makedirs(logs)
                viewers.append(Viewer(server, binary, [name], folder, logs))
            for viewer in viewers:
                viewer.wait_shown()
                # Without key repeat a held F10 stays pressed: a snapshot after another, as fast as each viewer goes.
                if shutil.which("xset"):
                    viewer.tool("xset", "r", "off")
            for viewer in viewers:
                viewer.tool("xdotool", "keydown", "F10")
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
                viewer.tool("xdotool", "keyup", "F10")
            stderrs = [viewer.finish() for viewer in viewers]
        finally:
            for viewer in viewers:
                viewer.kill()
            for server in servers:
                server.__exit__(None, None, None)
        expect(not bad, f"pic.bmp was seen {len(bad)} times in {seen} not whole (sizes {sorted(set(bad))[:8]})")
        # Both pictures' snapshots took turns at the name: the viewers did race.
        expect(contents == wanted and len(versions) >= 4,
               f"{len(versions)} snapshots of {len(contents)} pictures seen: no race to judge")
        expect(all(err == b"" for err in stderrs), f"notices: {[err[:200] for err in stderrs if err]}")
        expect(sorted(os.listdir(folder)) == ["pic.bmp", "pic.fli", "pic.fp"], f"left in the folder: {os.listdir(folder)}")
        for name, data in pictures.items():
            expect(read_bytes(os.path.join(folder, name)) == data, f"{name} changed")
        print(f"  ({seen} reads of pic.bmp, {len(versions)} snapshots, all whole)")

    return [("read-only-folder", read_only_folder), ("full-file-system", full_file_system),
            ("target-is-directory", target_is_directory),
            temporary_name_taken("user-file", user_file),
            temporary_name_taken("directory", directory),
            temporary_name_taken("link-elsewhere", link_elsewhere),
            temporary_name_taken("link-to-dev-null", link_to_null),
            temporary_name_taken("link-to-snapshot", link_to_snapshot),
            temporary_name_taken("hard-link-to-picture", hard_link_to_picture),
            temporary_name_taken("fifo", fifo),
            snapshot_name_taken("fifo", os.mkfifo, "not a regular file"),
            snapshot_name_taken("socket", make_socket, "not a regular file"),
            snapshot_name_taken("device", make_device, "not a regular file"),
            ("snapshot-name-is-link", snapshot_is_link),
            own_file("own-name", own_name, "x.bmp", "x.bmp"),
            own_file("hard-link", hard_link, "PIC.FLI", "PIC.bmp"),
            own_file("picture-is-link", picture_links_to_snapshot, "PIC.FLI", "PIC.bmp"),
            ("read-only-snapshot", read_only_snapshot), ("keeps-permission-bits", keeps_permissions),
            ("replaces-older-snapshot", replaces_older), ("flushes-file-then-folder", flushes_in_order),
            ("four-viewers-one-name", four_viewers)]


def main():
    # A stop from outside still runs the clean-up: viewers killed, Xvfb ended, mounts undone.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--group", required=True, choices=["console", "shown", "snapshot"])
    parser.add_argument("--work", required=True)
    parser.add_argument("--row", help="run only the rows whose name contains this")
    options = parser.parse_args()
    binary = os.path.abspath(options.binary)
    work = os.path.abspath(options.work)
    if os.path.exists(work):
        shutil.rmtree(work)
    os.makedirs(work)

    failed = skipped = passed = 0

    def run_rows(rows):
        nonlocal failed, skipped, passed
        for name, row in rows:
            if options.row and options.row not in name:
                continue
            try:
                row()
                passed += 1
                print(f"ok    {name}")
            except RowSkipped as e:
                skipped += 1
                print(f"SKIP  {name}: {e}")
            except RowFailed as e:
                failed += 1
                print(f"FAIL  {name}: {e}")
            sys.stdout.flush()

    try:
        if options.group == "console":
            run_rows(console_rows(binary, work))
        else:
            with Xvfb() as x:
                for tool in ("xdotool", "xprop"):
                    if shutil.which(tool) is None:
                        raise RowSkipped(f"{tool} is not installed")
                rows = shown_rows(binary, work, x) if options.group == "shown" else snapshot_rows(binary, work, x)
                run_rows(rows)
    except RowSkipped as e:
        print(f"SKIP  group {options.group}: {e}")
        return 77
    print(f"{options.group}: {passed} passed, {skipped} skipped, {failed} failed")
    if failed == 0:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
