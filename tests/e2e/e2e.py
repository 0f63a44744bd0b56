"""Shared part of the desktop end-to-end tests: the `--binary PATH` option
that names quillet, and the test-case bases (a work folder per test; for the
window groups also a virtual X server per group)."""
import argparse
import os
import sys

sys.dont_write_bytecode = True  # keep the source folder clean
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from pykit import case, desktop  # noqa: E402


def binary():
    return case.OPTIONS.binary


class Case(case.WorkCase):
    def quillet(self, args, cwd=None, display=None):
        """Runs quillet to its end in the work folder (or `cwd`): (status, stdout, stderr)."""
        return desktop.run(binary(), args, cwd or self.folder, display)


class ViewCase(case.DisplayCase):
    def viewer(self, args, cwd=None, env=None):
        return desktop.Viewer(binary(), self.x, args, cwd or self.folder, env=env)


def main():
    """Runs the tests of the calling file; `--binary PATH` names quillet."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True, type=os.path.abspath, help="the quillet to test")
    sys.exit(case.main(parser))
