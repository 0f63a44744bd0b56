"""Shared helpers of the desktop end-to-end tests: running the real binary,
a private Xvfb, finding and driving the window, and watching the folder the
snapshots land in.
"""
import ctypes
import ctypes.util
import fcntl
import os
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import model  # noqa: E402

BINARY = None

# Display numbers these tests try for their own X servers.
DISPLAY_RANGE = range(370, 400)

# Bounded waits: the machine is shared, so they are generous.
WINDOW_WAIT = 30.0
EXIT_WAIT = 30.0
FILE_WAIT = 20.0

BANNER = model.BANNER


def main():
    """Runs the tests of the calling file; `--binary PATH` names quillet."""
    global BINARY
    args = sys.argv[1:]
    if "--binary" not in args:
        sys.exit("usage: %s --binary PATH [unittest options]" % sys.argv[0])
    at = args.index("--binary")
    BINARY = os.path.abspath(args[at + 1])
    del args[at:at + 2]
    unittest.main(module="__main__", argv=[sys.argv[0]] + args, verbosity=2)


def environment(display=None, extra=None):
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    # How SDL draws the window is a user's choice; the tests make their own.
    env.pop("SDL_FRAMEBUFFER_ACCELERATION", None)
    env["SDL_AUDIODRIVER"] = "dummy"
    if display is not None:
        env["DISPLAY"] = display
    env.update(extra or {})
    return env


def run(args, cwd, display=None, timeout=EXIT_WAIT):
    """Runs quillet to its end: (status, stdout bytes, stderr bytes)."""
    done = subprocess.run([BINARY] + args, cwd=cwd, env=environment(display), stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    return done.returncode, done.stdout, done.stderr


class Folder:
    """A temporary folder, removed afterwards."""

    def __enter__(self):
        self.path = tempfile.mkdtemp(prefix="quillet-e2e-")
        return self.path

    def __exit__(self, *exc):
        shutil.rmtree(self.path, ignore_errors=True)


class FolderCase(unittest.TestCase):
    """A test case with a temporary folder of its own as `cwd`, and `put` to
    write files into it."""

    def setUp(self):
        self.folder = Folder()
        self.cwd = self.folder.__enter__()

    def tearDown(self):
        self.folder.__exit__(None, None, None)

    def put(self, name, data):
        path = os.path.join(self.cwd, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return path


class Xvfb:
    """An X server of the test's own, on a free display number of DISPLAY_RANGE,
    of `depth` bits a pixel."""

    def __init__(self, depth=24):
        self.depth = depth

    def __enter__(self):
        # Tests running side by side choose their numbers one at a time: two
        # servers started on one number at once can spoil each other's socket.
        with open(os.path.join(tempfile.gettempdir(), "quillet-e2e-xvfb.lock"), "w") as guard:
            fcntl.flock(guard, fcntl.LOCK_EX)
            return self.start()

    def start(self):
        for number in DISPLAY_RANGE:
            if os.path.exists("/tmp/.X%d-lock" % number) or os.path.exists("/tmp/.X11-unix/X%d" % number):
                continue
            read_end, write_end = os.pipe()
            server = subprocess.Popen(["Xvfb", ":%d" % number, "-screen", "0", "1024x768x%d" % self.depth, "-nolisten", "tcp",
                                       "-noreset", "-displayfd", str(write_end)], pass_fds=(write_end,),
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            os.close(write_end)
            ready = b""
            deadline = time.monotonic() + WINDOW_WAIT
            while time.monotonic() < deadline and server.poll() is None:
                if select.select([read_end], [], [], 0.2)[0]:
                    chunk = os.read(read_end, 64)
                    if not chunk:
                        break
                    ready += chunk
                    if ready.endswith(b"\n"):
                        break
            os.close(read_end)
            if ready.strip() == str(number).encode():
                self.server = server
                self.display = ":%d" % number
                return self
            server.kill()
            server.wait()
        raise RuntimeError("no free display for Xvfb in %s" % DISPLAY_RANGE)

    def __exit__(self, *exc):
        self.server.terminate()
        try:
            self.server.wait(10)
        except subprocess.TimeoutExpired:
            self.server.kill()
            self.server.wait()

    def tool(self, *args, check=True):
        """Runs an X client (xdotool, xprop, ...) on this display; its stdout as text."""
        for _ in range(3):
            done = subprocess.run(list(args), env=environment(self.display), stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, timeout=EXIT_WAIT)
            # A server busy with another new client may reset a connection: try again.
            if b"open display" not in done.stderr.lower():
                break
            time.sleep(0.2)
        if check and done.returncode != 0:
            raise RuntimeError("%s failed: %s" % (" ".join(args), done.stderr.decode(errors="replace")))
        return done.stdout.decode(errors="replace")


class Viewer:
    """quillet showing a picture on an Xvfb: start, wait for the picture, keys, end."""

    def __init__(self, x, args, cwd, env=None):
        self.x = x
        self.out = tempfile.TemporaryFile()
        self.err = tempfile.TemporaryFile()
        self.process = subprocess.Popen([BINARY] + args, cwd=cwd, env=environment(x.display, env),
                                        stdin=subprocess.DEVNULL, stdout=self.out, stderr=self.err)
        self.window = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.out.close()
        self.err.close()

    def wait_shown(self):
        """Waits until the window carries _QUILLET_SHOWN = 1; returns the window id."""
        deadline = time.monotonic() + WINDOW_WAIT
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise AssertionError("quillet ended before showing the picture: %r (X server %s, %s)" % (
                    self.stderr(), self.x.display, "running" if self.x.server.poll() is None else "ended"))
            found = self.x.tool("xdotool", "search", "--onlyvisible", "--pid", str(self.process.pid),
                                check=False).split()
            for window in found:
                if "= 1" in self.x.tool("xprop", "-id", window, "_QUILLET_SHOWN", check=False):
                    self.window = window
                    self.x.tool("xdotool", "windowfocus", "--sync", window)
                    return window
            time.sleep(0.1)
        raise AssertionError("the picture did not appear within %.0f s" % WINDOW_WAIT)

    def keys(self, *steps):
        """xdotool key steps, e.g. ("keydown", "F10"), ("sleep", "0.05"), ("keyup", "F10")."""
        args = ["xdotool"]
        for step in steps:
            args += list(step)
        self.x.tool(*args)

    def tap(self, key, hold=0.05):
        self.keys(("keydown", key), ("sleep", str(hold)), ("keyup", key))

    def finish(self, timeout=EXIT_WAIT):
        """Waits for the end; (status, stdout, stderr)."""
        status = self.process.wait(timeout)
        return status, self.stdout(), self.stderr()

    def running_after(self, seconds):
        try:
            self.process.wait(seconds)
            return False
        except subprocess.TimeoutExpired:
            return True

    def mapped_files(self):
        """The names of the files mapped into the running program."""
        with open("/proc/%d/maps" % self.process.pid) as maps:
            return {os.path.basename(line.split()[5]) for line in maps if len(line.split()) > 5}

    def stdout(self):
        self.out.seek(0)
        return self.out.read()

    def stderr(self):
        self.err.seek(0)
        return self.err.read()

    def signal(self, number):
        os.kill(self.process.pid, number)


def wait_for_file(path, size, timeout=FILE_WAIT):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if os.path.exists(path) and os.path.getsize(path) == size:
            return True
        time.sleep(0.05)
    return False


class FolderWatch:
    """Counts the files moved into place in a folder (inotify IN_MOVED_TO) and
    the files written there under their own name (IN_CLOSE_WRITE)."""

    IN_CLOSE_WRITE = 0x00000008
    IN_MOVED_TO = 0x00000080
    IN_NONBLOCK = 0o4000

    def __init__(self, folder):
        self.libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
        self.fd = self.libc.inotify_init1(self.IN_NONBLOCK)
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        if self.libc.inotify_add_watch(self.fd, folder.encode(), self.IN_MOVED_TO | self.IN_CLOSE_WRITE) < 0:
            raise OSError(ctypes.get_errno(), "inotify_add_watch")
        self.moved = []
        self.written = []

    def collect(self):
        while True:
            try:
                chunk = os.read(self.fd, 65536)
            except BlockingIOError:
                return
            at = 0
            while at < len(chunk):
                _, mask, _, length = struct.unpack_from("iIII", chunk, at)
                name = chunk[at + 16:at + 16 + length].rstrip(b"\0").decode(errors="replace")
                at += 16 + length
                if mask & self.IN_MOVED_TO:
                    self.moved.append(name)
                if mask & self.IN_CLOSE_WRITE:
                    self.written.append(name)

    def close(self):
        os.close(self.fd)


def send_close_request(display, window):
    """What a window manager's close button does: a WM_DELETE_WINDOW message."""
    x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("message", ClientMessage), ("pad", ctypes.c_long * 24)]

    connection = x11.XOpenDisplay(display.encode())
    if not connection:
        raise RuntimeError("cannot connect to %s" % display)
    event = Event()
    event.message.type = 33  # ClientMessage
    event.message.window = int(window)
    event.message.message_type = x11.XInternAtom(connection, b"WM_PROTOCOLS", 0)
    event.message.format = 32
    event.message.data[0] = x11.XInternAtom(connection, b"WM_DELETE_WINDOW", 0)
    event.message.data[1] = 0  # CurrentTime
    x11.XSendEvent(connection, int(window), 0, 0, ctypes.byref(event))
    x11.XFlush(connection)
    x11.XCloseDisplay(connection)


def window_image(x, window):
    """The window's contents as (width, height, RGB bytes), through xwd and ImageMagick."""
    for attempt in range(3):
        done = subprocess.run("set -o pipefail; xwd -silent -id %s | convert xwd:- -depth 8 ppm:-" % window,
                              shell=True, executable="/bin/bash", env=environment(x.display),
                              stdout=subprocess.PIPE, timeout=EXIT_WAIT)
        if done.returncode == 0:
            break
        time.sleep(0.2)  # a connection reset by a busy server: try again
    shot = done.stdout
    fields = []
    at = 0
    while len(fields) < 4:
        while shot[at:at + 1].isspace():
            at += 1
        if shot[at:at + 1] == b"#":  # a comment runs to the end of its line
            at = shot.index(b"\n", at)
            continue
        start = at
        while not shot[at:at + 1].isspace():
            at += 1
        fields.append(shot[start:at])
    assert fields[0] == b"P6" and fields[3] == b"255", fields
    width, height = int(fields[1]), int(fields[2])
    return width, height, shot[at + 1:at + 1 + width * height * 3]


def terminate(process):
    if process.poll() is None:
        process.send_signal(signal.SIGKILL)
        process.wait()
