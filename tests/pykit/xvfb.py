#!/usr/bin/env python3
"""A virtual X server of the caller's own (Xvfb), for tests, benchmarks and tools.

The server picks a free display number itself (-displayfd) and reports it
once it takes connections, so servers started side by side, by these tests or
by anyone else on the machine, never meet on one number.

As a program it runs one command on a new server and ends the server after it:

    xvfb.py [--screen WxHxD] COMMAND [ARGUMENT...]

The command gets DISPLAY (and SDL_AUDIODRIVER=dummy); its exit status is
returned. The module needs nothing beyond the standard library, so shell
scripts can call it by its path.
"""
import argparse
import atexit
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SCREEN = "1024x768x24"
START_WAIT = 30.0   # generous: the machine is shared
STOP_WAIT = 10.0
TOOL_WAIT = 60.0


class Unavailable(RuntimeError):
    """Xvfb is not installed or did not start."""


def environment(display=None, extra=None):
    """The environment for an X client on `display` (none: no display at all)."""
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    env["SDL_AUDIODRIVER"] = "dummy"
    if display is not None:
        env["DISPLAY"] = display
    env.update(extra or {})
    return env


class Xvfb:
    """An X server of its own: `with Xvfb() as x:` ... `x.display` (":N")."""

    def __init__(self, screen=SCREEN):
        self.screen = screen
        self.process = None
        self.display = None

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()
        return False

    def start(self):
        if shutil.which("Xvfb") is None:
            raise Unavailable("Xvfb is not installed")
        errors = tempfile.TemporaryFile()
        read_end, write_end = os.pipe()
        try:
            # -noreset: a server that resets when its last client leaves turns
            # the next client away for a moment.
            self.process = subprocess.Popen(
                ["Xvfb", "-screen", "0", self.screen, "-nolisten", "tcp", "-noreset", "-displayfd", str(write_end)],
                pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=errors)
            os.close(write_end)
            write_end = None
            number = self._read_number(read_end)
        finally:
            os.close(read_end)
            if write_end is not None:
                os.close(write_end)
        if number is None:
            self.stop()
            errors.seek(0)
            tail = errors.read()[-1000:].decode(errors="replace").strip()
            errors.close()
            raise Unavailable("Xvfb did not start within %.0f s: %s" % (START_WAIT, tail or "no message"))
        errors.close()
        self.display = ":%d" % number
        # Also when the caller stops on an exception that skips its clean-up.
        atexit.register(self.stop)
        return self

    def _read_number(self, fd):
        """The display number the server writes, once it takes connections."""
        text = b""
        deadline = time.monotonic() + START_WAIT
        while time.monotonic() < deadline and self.process.poll() is None:
            if not select.select([fd], [], [], 0.2)[0]:
                continue
            chunk = os.read(fd, 64)
            if not chunk:
                break
            text += chunk
            if text.endswith(b"\n"):
                return int(text)
        return None

    def stop(self):
        if self.process is None:
            return
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(STOP_WAIT)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process = None

    def running(self):
        return self.process is not None and self.process.poll() is None

    def environment(self, extra=None):
        return environment(self.display, extra)

    def tool(self, *args, check=True):
        """Runs an X client (xdotool, xprop, ...) on this display; its standard output as text."""
        for _ in range(3):
            done = subprocess.run(list(args), env=self.environment(), stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TOOL_WAIT)
            # A server busy with another new client may reset a connection: try again.
            if b"open display" not in done.stderr.lower():
                break
            time.sleep(0.2)
        if check and done.returncode != 0:
            raise RuntimeError("%s failed: %s" % (" ".join(args), done.stderr.decode(errors="replace").strip()))
        return done.stdout.decode(errors="replace")


def main():
    parser = argparse.ArgumentParser(description="Runs COMMAND on a virtual X server of its own.")
    parser.add_argument("--screen", default=SCREEN, help="screen size and depth, WxHxD (default %(default)s)")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    options = parser.parse_args()
    if not options.command:
        parser.error("no command given")
    # A stop from outside still ends the command and the server.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    try:
        with Xvfb(options.screen) as x:
            child = subprocess.Popen(options.command, env=x.environment())
            try:
                return child.wait()
            finally:
                if child.poll() is None:
                    child.terminate()
                    try:
                        child.wait(STOP_WAIT)
                    except subprocess.TimeoutExpired:
                        child.kill()
                        child.wait()
    except Unavailable as e:
        print("xvfb.py: %s" % e, file=sys.stderr)
        return 1

if __name__ == "__main__":
    sys.exit(main())
