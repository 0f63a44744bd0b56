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
import shutil
import signal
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


def run_console(binary, args, cwd, want_message, prefix=(), timeout=120, env=None):
    """Runs a start that ends before the display is touched (no DISPLAY set, unless `env` says)."""
    want = BANNER + (MESSAGES[want_message] if want_message else b"")
    try:
        done = subprocess.run(list(prefix) + [binary] + list(args), cwd=cwd, env=env or base_env(),
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    except subprocess.TimeoutExpired:
        raise RowFailed(f"did not end within {timeout} s")
    check_end(done.returncode, done.stdout, done.stderr, want)
    return done


def process_state(pid):
    """The one-letter state of a process (R, S, D, Z, ...) from /proc."""
    with open(f"/proc/{pid}/stat") as stat:
        return stat.read().rsplit(")", 1)[1].split()[0]


def run_signalled_read(binary, name, cwd, number):
    """Starts quillet on a file whose read waits, sends it signal `number` once
    the banner is out and the process sleeps in the read: the run must end
    as after a failed read."""
    out_path, err_path = os.path.join(cwd, "stdout"), os.path.join(cwd, "stderr")
    with open(out_path, "wb") as out, open(err_path, "wb") as err:
        process = subprocess.Popen([binary, name], cwd=cwd, env=base_env(), stdin=subprocess.DEVNULL, stdout=out,
                                   stderr=err)
    try:
        def waiting():
            expect(process.poll() is None, "ended before the signal")
            with open(out_path, "rb") as out:
                return out.read() == BANNER and process_state(process.pid) == "S"
        wait_for("the read to wait", waiting, 60)
        process.send_signal(number)
        try:
            status = process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            raise RowFailed(f"did not end within 60 s of {signal.Signals(number).name}")
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    with open(out_path, "rb") as out, open(err_path, "rb") as err:
        check_end(status, out.read(), err.read(), BANNER + MESSAGES[2])
    with open(err_path, "rb") as err:
        stderr = err.read()
    expect(stderr == b"", f"stderr {stderr!r}")


def wait_for(what, probe, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        result = probe()
        if result:
            return result
        time.sleep(0.05)
    raise RowFailed(f"gave up waiting for {what} after {seconds} s")


class Xvfb:
    """An X server on a display number of this group's own, found free by its lock file."""

    def __init__(self):
        self.process = None
        self.display = None

    def __enter__(self):
        if shutil.which("Xvfb") is None:
            raise RowSkipped("Xvfb is not installed")
        numbers = list(range(140, 240))
        random.Random(os.getpid()).shuffle(numbers)
        for n in numbers:
            if os.path.exists(f"/tmp/.X{n}-lock") or os.path.exists(f"/tmp/.X11-unix/X{n}"):
                continue
            process = subprocess.Popen(["Xvfb", f":{n}", "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"],
                                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
            deadline = time.monotonic() + 20
            while time.monotonic() < deadline and process.poll() is None:
                if os.path.exists(f"/tmp/.X11-unix/X{n}") and self._owns_lock(n, process.pid):
                    self.process, self.display = process, f":{n}"
                    return self
                time.sleep(0.05)
            process.kill()
            process.wait()
        raise RowSkipped("no free display number for Xvfb")

    @staticmethod
    def _owns_lock(n, pid):
        try:
            with open(f"/tmp/.X{n}-lock") as lock:
                return int(lock.read().strip()) == pid
        except (OSError, ValueError):
            return False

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
            for w in self.tool("xdotool", "search", "--onlyvisible", "--pid", str(self.process.pid)).split():
                if "= 1" in self.tool("xprop", "-id", w, "_QUILLET_SHOWN"):
                    return w
            return None
        self.window = wait_for("the picture on screen", shown_window, 60)
        self.tool("xdotool", "windowfocus", "--sync", self.window)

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


def leftovers(folder):
    return glob.glob(os.path.join(glob.escape(folder), "*.$$[$_]"))


def show_and_snapshot(x, binary, args, cwd, logs, snapshot):
    """Shows the picture, taps F10, waits for the complete snapshot, ends with ESC; returns its bytes."""
    viewer = Viewer(x, binary, args, cwd, logs)
    try:
        viewer.wait_shown()
        viewer.hold_until("F10", "the snapshot",
                          lambda: complete_bmp(snapshot) and not leftovers(os.path.dirname(snapshot)))
        stderr = viewer.finish()
    finally:
        viewer.kill()
    expect(stderr == b"", f"unexpected stderr {stderr!r}")
    expect(not leftovers(os.path.dirname(snapshot)), f"temporary file left: {leftovers(os.path.dirname(snapshot))}")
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

    # A read that waits: a FIFO whose writer (this script) sends one byte and
    # then nothing, and a terminal nobody types into. Each quit signal ends
    # the run as a failed read.
    def fifo(folder):
        path = os.path.join(folder, "P.FLI")
        os.mkfifo(path)
        writer = os.open(path, os.O_RDWR)
        os.write(writer, b"\x00")
        return "P.FLI", writer

    def terminal(folder):
        controller, device = os.openpty()
        return os.ttyname(device), controller, device

    def signalled_read(source, make, number):
        def row():
            folder = os.path.join(work, f"signal-{source}-{number}")
            os.makedirs(folder)
            name, *held = make(folder)
            try:
                run_signalled_read(binary, name, folder, number)
            finally:
                for fd in held:
                    os.close(fd)
        return f"{signal.Signals(number).name}-while-reading-{source}", row

    for source, make in (("fifo", fifo), ("terminal", terminal)):
        for number in (signal.SIGHUP, signal.SIGINT, signal.SIGTERM, signal.SIGQUIT):
            rows.append(signalled_read(source, make, number))

    # A picture but no display to show it on: one line on standard error, ours.
    def no_display(name, variables, hint):
        def row():
            folder = os.path.join(work, name)
            os.makedirs(folder)
            write(os.path.join(folder, "PIC.FLI"), picture("3c00", 11))
            env = base_env()
            for variable in ("WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"):
                env.pop(variable, None)
            env.update(variables)
            done = run_console(binary, ["PIC.FLI"], folder, None, env=env)
            line = re.fullmatch(rb"quillet: cannot open a window: ([^\n]*)\n", done.stderr)
            expect(line is not None, f"stderr is not one notice line: {done.stderr!r}")
            expect(line.group(1).endswith(hint), f"notice {line.group(1)!r} does not end with {hint!r}")
            expect(not os.path.exists(os.path.join(folder, "PIC.bmp")), "a snapshot without a display")
        return name, row

    rows += [
        no_display("display-unset", {}, b" (DISPLAY is not set)"),
        no_display("display-empty", {"DISPLAY": ""}, b" (DISPLAY is empty)"),
        no_display("display-and-wayland-empty", {"DISPLAY": "", "WAYLAND_DISPLAY": ""}, b" (DISPLAY is empty)"),
        # The Wayland library cannot even look for the compositor's socket.
        no_display("wayland-without-runtime-dir", {"WAYLAND_DISPLAY": "wayland-0"}, b""),
    ]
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

    rows = [make(*case) for case in cases]

    # A snapshot that cannot be stored (its name is taken by a folder) under
    # a name with bytes a terminal would act on: the notice stays one line,
    # with those bytes written out. UTF-8 text stays as it is.
    notices = [
        ("line-break", b"a\nb", rb"a\nb"),
        ("tab-and-backslash", b"t\tq\\z", rb"t\x09q\\z"),
        ("escape-sequence", b"\x1b[7mX\r", rb"\x1B[7mX\x0D"),
        # é kept; a byte that starts no character, a C1 control (CSI), DEL and a cut-off sequence written out
        ("not-utf-8", b"caf\xc3\xa9 \xff\xc2\x9b\x7f\xe9", b"caf\xc3\xa9 " + rb"\xFF\xC2\x9B\x7F\xE9"),
    ]

    def notice(label, stem, shown):
        def row():
            folder = os.path.join(work, f"notice-{label}")
            os.makedirs(folder)
            path = os.path.join(os.fsencode(folder), stem)
            write(path + b".fli", picture("3c00", 12))
            os.makedirs(path + b".bmp")
            write(path + b".bmp/keep", b"kept")
            viewer = Viewer(x, binary, [stem + b".fli"], folder, folder)
            try:
                viewer.wait_shown()
                viewer.hold_until("F10", "the notice", lambda: viewer.stderr().endswith(b"\n"))
                stderr = viewer.finish()
            finally:
                viewer.kill()
            want = b"quillet: snapshot not saved: " + shown + b".bmp: Is a directory\n"
            expect(stderr.splitlines(keepends=True)[0] == want, f"notice {stderr!r}, expected {want!r}")
            expect(stderr.replace(want, b"") == b"", f"stderr has more than the notice lines: {stderr!r}")
            with open(path + b".bmp/keep", "rb") as f:
                expect(f.read() == b"kept", "the folder in the snapshot's place changed")
        return f"notice-name-{label}", row

    return rows + [notice(*case) for case in notices]


FAILURE_LINE = re.compile(rb"quillet: snapshot not saved: PIC\.bmp(: [^\n]+)?\n")


def snapshot_fault(x, binary, folder, logs, reason, check_after):
    """F10 on a snapshot that cannot be stored, twice: a notice each time, the loop goes on, ESC ends."""
    viewer = Viewer(x, binary, ["PIC.FLI"], folder, logs)
    try:
        viewer.wait_shown()
        # Two presses, the second after the first one's notice: the loop goes on after a failure.
        for presses in (1, 2):
            seen = len(FAILURE_LINE.findall(viewer.stderr()))
            viewer.hold_until("F10", f"a notice after press {presses}",
                              lambda: len(FAILURE_LINE.findall(viewer.stderr())) > seen)
        stderr = viewer.finish()
    finally:
        viewer.kill()
    expect(FAILURE_LINE.sub(b"", stderr) == b"", f"stderr has more than the notice lines: {stderr!r}")
    # A notice that names a cause must name the fault made here.
    for cause in FAILURE_LINE.findall(stderr):
        expect(cause in (b"", b": " + os.strerror(reason).encode()), f"notice names {cause!r}, not {os.strerror(reason)}")
    expect(not leftovers(folder), f"temporary file left: {leftovers(folder)}")
    check_after()


def snapshot_rows(binary, work, x):
    old = b"older snapshot of PIC, must stay as it is\n" * 50

    def prepare(folder):
        os.makedirs(folder, exist_ok=True)
        write(os.path.join(folder, "PIC.FLI"), LOAD_ADDRESS["3c00"])
        write(os.path.join(folder, "PIC.bmp"), old)

    def old_kept(folder):
        def check():
            with open(os.path.join(folder, "PIC.bmp"), "rb") as f:
                expect(f.read() == old, "the older snapshot changed")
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

    def temporary_is_directory():
        folder = os.path.join(work, "temporary-dir")
        prepare(folder)
        os.makedirs(os.path.join(folder, "PIC.$$$"))
        # The directory is not the program's to remove: it stays as it was.
        viewer = Viewer(x, binary, ["PIC.FLI"], folder, work)
        try:
            viewer.wait_shown()
            viewer.hold_until("F10", "the notice of the failed snapshot", lambda: FAILURE_LINE.search(viewer.stderr()))
            stderr = viewer.finish()
        finally:
            viewer.kill()
        expect(FAILURE_LINE.sub(b"", stderr) == b"", f"stderr has more than the notice lines: {stderr!r}")
        old_kept(folder)()
        expect(os.path.isdir(os.path.join(folder, "PIC.$$$")) and not os.listdir(os.path.join(folder, "PIC.$$$")),
               "the directory in the temporary file's place changed")

    def replaces_older():
        folder = os.path.join(work, "replace")
        prepare(folder)
        got = show_and_snapshot(x, binary, ["PIC.FLI"], folder, work, os.path.join(folder, "PIC.bmp"))
        want = model.snapshot(LOAD_ADDRESS["3c00"], False)
        expect(got == want, "the new snapshot differs from a blank screen: " + describe_difference(got, want))

    return [("read-only-folder", read_only_folder), ("full-file-system", full_file_system),
            ("target-is-directory", target_is_directory), ("temporary-name-is-directory", temporary_is_directory),
            ("replaces-older-snapshot", replaces_older)]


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
