"""Running Windows programs under Wine for the tests: a Wine prefix of the
caller's own (made with wineboot, sound off, removed at the end), Windows
paths of host files, and quillet.exe run with an exact command line through
launcher.exe, to its end or showing its window on a virtual X server."""
import os
import shutil
import subprocess
import tempfile
import time

from pykit import case, desktop, xvfb

# Bounded waits: the machine is shared, so they are generous.
BOOT_WAIT = 300.0
RUN_WAIT = 120.0

# Wine's own lines on standard error (its X11 driver without a window manager).
WINE_NOISE = (b"XGetInputFocus returned the focused window",)

# Launcher flags: the program gets the launcher's standard handles, or none
# and no console (as from Explorer).
WITH_HANDLES = 0
WITHOUT_CONSOLE = 1
# The launcher opens a file as Explorer does (the type's default verb).
OPEN_FILE = 2


def windows_path(path):
    """The name of a host path on Wine's drive Z:."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def without_noise(err):
    return b"".join(line for line in err.splitlines(keepends=True) if not line.startswith(WINE_NOISE))


class Prefix:
    """A Wine prefix of its own in `folder`. `persistent`: its wineserver is
    kept running while the prefix is in use, so that each program starts
    faster; `wait` then cannot tell when every program has ended."""

    def __init__(self, folder, display=None, persistent=True):
        self.folder = os.path.abspath(folder)
        self.display = display
        shutil.rmtree(self.folder, ignore_errors=True)
        os.makedirs(self.folder)
        self.env = dict(os.environ)
        self.env.pop("WAYLAND_DISPLAY", None)
        self.env.update({
            "WINEPREFIX": self.folder,
            "WINEDEBUG": "-all",
            # No Mono or Gecko installers at the first start.
            "WINEDLLOVERRIDES": "mscoree=d;mshtml=d",
            # Host names in UTF-8, as Wine turns them into UTF-16.
            "LC_ALL": "C.UTF-8",
            "LANG": "C.UTF-8",
        })
        if display:
            self.env["DISPLAY"] = display
        else:
            self.env.pop("DISPLAY", None)
        self.run(["wineboot", "-i"], timeout=BOOT_WAIT)
        self.wait()
        # No sound: the tones stay silent, and ALSA says nothing about a card
        # the machine does not have.
        self.wine("reg", "add", "HKCU\\Software\\Wine\\Drivers", "/v", "Audio", "/d", "", "/f")
        if persistent:
            subprocess.run(["wineserver", "-p"], env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=RUN_WAIT)

    def run(self, args, cwd=None, timeout=RUN_WAIT):
        """Runs a program to its end: (status, stdout, stderr without Wine's own lines). Its output
        goes through files, not pipes: Wine's own helpers (explorer.exe, started with the first
        window) inherit the streams and keep a pipe open long after the program has ended."""
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            process = subprocess.Popen(args, cwd=cwd or self.folder, env=self.env, stdin=subprocess.DEVNULL,
                                       stdout=out, stderr=err)
            try:
                status = process.wait(timeout)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
                raise
            out.seek(0)
            err.seek(0)
            return status, out.read(), without_noise(err.read())

    def wine(self, *args, cwd=None, timeout=RUN_WAIT):
        """Runs `wine ARGS...` to its end: (status, stdout, stderr without Wine's own lines)."""
        return self.run(["wine"] + list(args), cwd=cwd, timeout=timeout)

    def wait(self):
        """Waits until every program of the prefix has ended (and the wineserver with them)."""
        subprocess.run(["wineserver", "-w"], env=self.env, timeout=BOOT_WAIT)

    def close(self):
        subprocess.run(["wineserver", "-k"], env=self.env, stderr=subprocess.DEVNULL)
        shutil.rmtree(self.folder, ignore_errors=True)

    def host_path(self, windows):
        """The host path of a name on drive C: of the prefix."""
        assert windows[1:3] == ":\\", windows
        return os.path.join(self.folder, "drive_c", *windows[3:].split("\\"))


class Launch:
    """quillet.exe (or any program) started through launcher.exe with the
    command line `line` (program name first) in `cwd`."""

    def __init__(self, prefix, launcher, line, cwd, flags=WITH_HANDLES):
        self.prefix = prefix
        # Beside the work folders, not in `cwd`: that may be a full disk.
        fd, self.script = tempfile.mkstemp(prefix="quillet-launch-", suffix=".bin")
        with os.fdopen(fd, "wb") as f:
            f.write(bytes([flags]) + line.encode("utf-8", "surrogatepass"))
        self.args = ["wine", launcher, windows_path(self.script)]
        self.cwd = cwd

    def run(self, timeout=RUN_WAIT):
        try:
            return self.prefix.run(self.args, cwd=self.cwd, timeout=timeout)
        finally:
            os.unlink(self.script)

    def start(self, logs):
        self.out = open(os.path.join(logs, "stdout"), "w+b")
        self.err = open(os.path.join(logs, "stderr"), "w+b")
        self.process = subprocess.Popen(self.args, cwd=self.cwd, env=self.prefix.env, stdin=subprocess.DEVNULL,
                                        stdout=self.out, stderr=self.err)
        return self

    def finish(self, timeout=RUN_WAIT):
        try:
            status = self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            raise AssertionError("the program did not end within %.0f s" % timeout)
        return status, self.stdout(), self.stderr()

    def stdout(self):
        self.out.seek(0)
        return self.out.read()

    def stderr(self):
        self.err.seek(0)
        return without_noise(self.err.read())

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()

    def close(self):
        self.kill()
        self.out.close()
        self.err.close()
        if os.path.exists(self.script):
            os.unlink(self.script)


def find_window(x, title, process=None, timeout=desktop.WINDOW_WAIT):
    """The X window of a Wine window titled `title` exactly; waits for it."""
    pattern = "^" + "".join("\\" + c if c in ".^$*+?()[]{}|\\" else c for c in title) + "$"
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if process is not None and process.poll() is not None:
            raise AssertionError("the program ended before its window %r appeared: status %d" % (
                title, process.returncode))
        found = x.tool("xdotool", "search", "--onlyvisible", "--name", pattern, check=False).split()
        if found:
            return found[0]
        time.sleep(0.1)
    raise AssertionError("no window %r within %.0f s" % (title, timeout))


class Session:
    """A virtual X server and a Wine prefix on it, for all the tests of one test program: `x`,
    `prefix`; `close` stops both."""

    def __init__(self, persistent=True):
        self.x = xvfb.Xvfb().start()
        try:
            self.prefix = Prefix(os.path.join(case.work_root(), "wine-prefix"), self.x.display, persistent)
        except BaseException:
            self.x.stop()
            raise

    def close(self):
        self.prefix.close()
        self.x.stop()
