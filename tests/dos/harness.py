"""Runs DOS programs in DOSBox on a private Xvfb display and drives the
keyboard with xdotool; also runs the desktop binary for comparisons."""

import atexit
import os
import shutil
import subprocess
import tempfile
import time

DISPLAYS = range(140, 200)


def wait_for(condition, timeout, step=0.05):
    """Polls `condition` until it returns a true value or `timeout` seconds pass."""
    end = time.monotonic() + timeout
    while True:
        value = condition()
        if value or time.monotonic() > end:
            return value
        time.sleep(step)


class Xvfb:
    """A private X server on the first free display number of DISPLAYS."""

    def __enter__(self):
        # Start at a number of our own so that parallel tests rarely meet; the
        # display is ours once Xvfb's lock file names our Xvfb.
        first = os.getpid() % len(DISPLAYS)
        for number in list(DISPLAYS[first:]) + list(DISPLAYS[:first]):
            lock = "/tmp/.X%d-lock" % number
            if os.path.exists(lock) or os.path.exists("/tmp/.X11-unix/X%d" % number):
                continue
            # -noreset: a server that resets when its last client leaves turns
            # the next client away for a moment.
            process = subprocess.Popen(["Xvfb", ":%d" % number, "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                                        "-noreset"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

            def started():
                if process.poll() is not None:
                    return "gone"
                try:
                    with open(lock) as f:
                        owner = int(f.read().strip() or 0)
                except (OSError, ValueError):
                    return None
                if owner != process.pid:
                    return "taken"
                return "ours" if os.path.exists("/tmp/.X11-unix/X%d" % number) else None

            # A client must get through too: the socket can exist a moment
            # before the server takes connections.
            if wait_for(started, 10) == "ours" and wait_for(lambda: xdotool(":%d" % number, "getdisplaygeometry"), 10):
                self.process, self.display = process, ":%d" % number
                return self
            process.kill()
            process.wait()
        raise RuntimeError("no free X display")

    def __exit__(self, *exc):
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def xdotool(display, *args):
    result = subprocess.run(["xdotool"] + list(args), env=dict(os.environ, DISPLAY=display),
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return result.stdout.strip() if result.returncode == 0 else None


class DosBox:
    """One DOSBox run: `drives` maps a drive letter to a mount command tail
    (e.g. {"C": "/tmp/x"} or {"D": "/tmp/y -t cdrom"} or an imgmount line
    given as ("imgmount", "...")), `commands` are the autoexec lines after
    the mounts, run from C:."""

    def __init__(self, xvfb, drives, commands, cycles="max"):
        self.xvfb = xvfb
        self.folder = tempfile.mkdtemp(prefix="quillet-dosbox-")
        lines = []
        for letter, how in drives.items():
            if isinstance(how, tuple):
                lines.append("imgmount %s %s" % (letter, how[1]))
            else:
                lines.append("mount %s %s" % (letter, how))
        lines += ["c:"] + list(commands) + ["exit"]
        self.config = os.path.join(self.folder, "dosbox.conf")
        with open(self.config, "w", newline="\r\n") as conf:
            conf.write("[sdl]\noutput=surface\nautolock=false\n")
            conf.write("[render]\nscaler=none\naspect=false\nframeskip=0\n")
            conf.write("[cpu]\ncore=normal\ncycles=%s\n" % cycles)
            conf.write("[mixer]\nnosound=true\n")
            conf.write("[dos]\nkeyboardlayout=none\n")
            conf.write("[autoexec]\n" + "\n".join(lines) + "\n")
        env = dict(os.environ, DISPLAY=xvfb.display, SDL_AUDIODRIVER="dummy", HOME=self.folder)
        self.log = os.path.join(self.folder, "dosbox.log")
        with open(self.log, "wb") as log:
            self.process = subprocess.Popen(["dosbox", "-conf", self.config, "-noconsole"], cwd=self.folder, env=env,
                                            stdout=log, stderr=subprocess.STDOUT)
        self.window = None
        self.cleaned = False
        atexit.register(self.cleanup)  # also when a test stops on an exception
        self.drive_c = drives.get("C")
        self.text_size = None

    def find_window(self, timeout=30):
        self.window = wait_for(lambda: (xdotool(self.xvfb.display, "search", "--pid", str(self.process.pid)) or "")
                               .split("\n")[-1] or None, timeout)
        if self.window:
            self.text_size = wait_for(self.window_size, timeout)
        return self.window

    def window_size(self):
        if not self.window and not self.find_window(1):
            return None
        out = xdotool(self.xvfb.display, "getwindowgeometry", "--shell", self.window)
        if not out:
            return None
        values = dict(line.split("=", 1) for line in out.split("\n") if "=" in line)
        return int(values["WIDTH"]), int(values["HEIGHT"])

    def wait_graphics(self, timeout=30):
        """True once the window shows the 320 x 200 graphics mode."""
        return wait_for(lambda: self.window_size() == (320, 200), timeout)

    def key(self, name, hold=0.15):
        """Presses and releases a key, the two events sent separately."""
        xdotool(self.xvfb.display, "keydown", "--window", self.window, name)
        time.sleep(hold)
        xdotool(self.xvfb.display, "keyup", "--window", self.window, name)

    def window_pixels(self):
        """(width, height, RGB bytes) of what the DOSBox window shows now."""
        width, height = self.window_size()
        rgb = subprocess.run("xwd -id %s -silent | convert xwd:- -depth 8 rgb:-" % self.window, shell=True,
                             env=dict(os.environ, DISPLAY=self.xvfb.display), stdout=subprocess.PIPE).stdout
        return width, height, rgb

    def screenshot(self, path):
        """Saves the whole X screen as a PNG (for looking into a failure)."""
        subprocess.run("xwd -root -silent | convert xwd:- '%s'" % path, shell=True,
                       env=dict(os.environ, DISPLAY=self.xvfb.display))

    def wait_exit(self, timeout=60):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            return None

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()

    def cleanup(self):
        if self.cleaned:
            return
        self.cleaned = True
        self.kill()
        if self.process.returncode not in (0, None) or os.environ.get("QUILLET_DOS_SHOTS"):
            with open(self.log, "rb") as log:
                tail = log.read()[-2000:]
            print("DOSBox ended with %s; its log ends:\n%s" % (self.process.returncode, tail.decode("latin-1")))
        shutil.rmtree(self.folder, ignore_errors=True)


def host_file(folder, name):
    """The host path of a file DOS wrote into `folder` (DOSBox may change its case)."""
    for entry in os.listdir(folder):
        if entry.upper() == name.upper():
            return os.path.join(folder, entry)
    return None


def read(folder, name):
    path = host_file(folder, name)
    if path is None:
        return None
    with open(path, "rb") as f:
        return f.read()
