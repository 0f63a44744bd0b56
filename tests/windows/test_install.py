"""The installer under Wine: a silent install for the current user and for
every user writes the file types' keys and files; `wine start PICTURE` opens
the viewer, two-frame pictures in mixed colours; the thumbnail provider
registered for every type gives the desktop converter's thumbnails; the
silent uninstall leaves the registry and the disk as they were before.

    test_install.py --setup quillet-setup.exe --launcher launcher.exe --host thumbnail_host.exe
                    --clsid {...} [--desktop quillet-convert] [--work DIR]

Wine's HKEY_CLASSES_ROOT shows the machine's classes only (Windows merges the
user's into it), and so does its COM: `start` and the provider found as
Explorer finds it are tried on the install for every user; on the install
for the current user the provider is loaded from where its keys say.
Without --desktop the thumbnails are checked for their size only."""
import argparse
import os
import sys
import time

sys.dont_write_bytecode = True  # keep the source folder clean
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.dirname(HERE)]
import model  # noqa: E402
import thumbnails  # noqa: E402
import wine  # noqa: E402
from pykit import case, desktop, pictures, xvfb  # noqa: E402

X = None
PREFIX = None

EXTENSIONS = {".fli": "Quillet.FLI", ".bml": "Quillet.FLI", ".fun": "Quillet.IFLI", ".fp2": "Quillet.IFLI",
              ".fp": "Quillet.IFLI"}
DEFAULT_VERB = {"Quillet.FLI": "open", "Quillet.IFLI": "openmixed"}
# The key under an extension that names its thumbnail provider (IThumbnailProvider).
THUMBNAIL_SHELLEX = "ShellEx\\{e357fccd-a995-4576-b01f-234630154e96}"
# A picture of each type, drawn by the provider registered for its extension:
# every layout, packed pictures of both packers among them.
THUMBNAIL_OF = {
    ".fli": pictures.noise("3C00", 31),
    ".bml": pictures.noise("3B00", 32),
    ".fun": pictures.noise("3FF0", 33),
    ".fp2": model.pack(pictures.noise("3FF0", 34), 0x80),
    ".fp": model.pack(pictures.noise("3FF0", 35), 0x01),
}
THUMBNAIL_SIDE = 256
UNINSTALL = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillet"
# (root, install folder, Start-menu folder) of each kind of install.
KINDS = {
    "user": ("HKCU", "C:\\users\\%s\\AppData\\Local\\Programs\\Quillet",
             "C:\\users\\%s\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs"),
    "machine": ("HKLM", "C:\\Program Files\\Quillet", "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs"),
}


def setUpModule():
    global X, PREFIX
    X = xvfb.Xvfb().start()
    PREFIX = wine.Prefix(os.path.join(case.work_root(), "wine-prefix"), X.display, persistent=False)


def tearDownModule():
    if PREFIX is not None:
        PREFIX.close()
    if X is not None:
        X.stop()


class Installer(case.WorkCase):
    def query(self, key, value=None):
        """The data of a registry value, or None when it (or the key) is missing."""
        args = ["reg", "query", key] + (["/ve"] if value is None else ["/v", value])
        status, out, _ = PREFIX.wine(*args)
        if status != 0:
            return None
        for line in out.decode("utf-8", "replace").splitlines():
            parts = line.strip().split(None, 2)
            if len(parts) == 3 and parts[1].startswith("REG_"):
                return parts[2]
            if len(parts) == 2 and parts[1].startswith("REG_"):
                return ""
        return None

    def exists(self, key):
        return PREFIX.wine("reg", "query", key)[0] == 0

    def export(self, root):
        """Every value under the root's classes and uninstall entries, with
        its key: keys without values (an empty parent) do not count."""
        values = set()
        for key in (root + "\\Software\\Classes", root + "\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"):
            path = os.path.join(self.folder, "export.reg")
            if os.path.exists(path):
                os.unlink(path)
            PREFIX.wine("reg", "export", key, wine.windows_path(path), "/y")
            if not os.path.exists(path):
                continue
            key = None
            for line in open(path, "rb").read().decode("utf-16").splitlines():
                if line.startswith("["):
                    key = line
                elif "=" in line:
                    values.add((key, line))
        return values

    def user(self):
        return os.environ.get("USER") or os.path.basename(os.path.expanduser("~"))

    def install(self, kind):
        root, folder, menu = KINDS[kind]
        folder = folder.replace("%s", self.user()) if "%s" in folder else folder
        menu = menu.replace("%s", self.user()) if "%s" in menu else menu
        before = self.export(root)
        args = [case.OPTIONS.setup, "/S"] + (["/AllUsers"] if kind == "machine" else [])
        status, _, err = PREFIX.wine(*args)
        self.assertEqual(status, 0, err)
        exe = folder + "\\quillet.exe"
        for name in ("quillet.exe", "quillet-convert.exe", "quillet-thumbnail.dll", "uninstall.exe", "README.txt",
                     "LICENSE.txt"):
            self.assertTrue(os.path.isfile(PREFIX.host_path(folder + "\\" + name)), name)
        self.assertTrue(os.path.isfile(PREFIX.host_path(menu + "\\Quillet.lnk")), "the Start-menu entry")
        classes = root + "\\Software\\Classes\\"
        for extension, progid in EXTENSIONS.items():
            with self.subTest(extension=extension):
                self.assertEqual(self.query(classes + extension), progid)
                self.assertEqual(self.query(classes + extension + "\\OpenWithProgids", progid), "")
                self.assertEqual(self.query(classes + extension + "\\" + THUMBNAIL_SHELLEX), case.OPTIONS.clsid)
        server = classes + "CLSID\\" + case.OPTIONS.clsid + "\\InprocServer32"
        self.assertEqual(self.query(server), folder + "\\quillet-thumbnail.dll")
        self.assertEqual(self.query(server, "ThreadingModel"), "Apartment")
        for progid, verb in DEFAULT_VERB.items():
            with self.subTest(progid=progid):
                self.assertEqual(self.query(classes + progid + "\\shell"), verb)
                self.assertEqual(self.query(classes + progid + "\\shell\\open\\command"), '"%s" %%1' % exe)
                self.assertEqual(self.query(classes + progid + "\\shell\\openmixed\\command"), '"%s" -m %%1' % exe)
                self.assertEqual(self.query(classes + progid + "\\DefaultIcon"), '"%s",0' % exe)
        self.assertEqual(self.query(root + "\\" + UNINSTALL, "InstallLocation"), folder)
        return before, folder, menu

    def uninstall(self, kind, before, folder, menu):
        root = KINDS[kind][0]
        status, _, err = PREFIX.wine(folder + "\\uninstall.exe", "/S")
        self.assertEqual(status, 0, err)
        # The uninstaller runs again from a temporary copy of itself, which
        # goes on after the first has ended.
        gone = desktop.wait_for(lambda: not os.path.exists(PREFIX.host_path(folder)), desktop.EXIT_WAIT)
        self.assertTrue(gone, "the install folder is gone")
        time.sleep(1.0)
        self.assertFalse(os.path.exists(PREFIX.host_path(menu + "\\Quillet.lnk")), "the Start-menu entry is gone")
        self.assertEqual(self.export(root), before, "the registry is as before the install")

    def thumbnails(self, kind):
        """The provider registered for each extension draws the desktop
        converter's thumbnail of a picture of its type, and gives a failed
        result for a file that holds no picture. For the machine it is found as
        Explorer finds it; for the user, from the DLL and class its keys name."""
        classes = KINDS[kind][0] + "\\Software\\Classes\\"
        for extension in EXTENSIONS:
            with self.subTest(kind=kind, extension=extension):
                how = ["--type", extension]
                if kind == "user":
                    clsid = self.query(classes + extension + "\\" + THUMBNAIL_SHELLEX)
                    how = ["--dll", self.query(classes + "CLSID\\" + clsid + "\\InprocServer32"), clsid]
                data = THUMBNAIL_OF[extension]
                picture = self.put("picture" + extension, data)
                junk = self.put("junk" + extension, bytes(200))
                (drawn, refused), _ = thumbnails.ask(PREFIX, case.OPTIONS.host, how, THUMBNAIL_SIDE, [picture, junk],
                                                     self.folder)
                self.assertEqual((drawn.step, drawn.result), ("done", thumbnails.S_OK))
                self.assertEqual((refused.step, refused.result), ("thumbnail", thumbnails.E_FAIL))
                width, height, got = drawn.image
                self.assertEqual((width, height), (THUMBNAIL_SIDE, THUMBNAIL_SIDE * 5 // 8))
                if case.OPTIONS.desktop:
                    want = thumbnails.reference(case.OPTIONS.desktop, THUMBNAIL_SIDE, data, self.subfolder("desktop"))
                    self.assertImage((width, height), got, want[2], "thumbnail" + extension)

    def opened(self, name, data, mixed, default=False):
        """`wine start NAME` (Wine's start asks for the verb "open") or, with
        `default`, the launcher as Explorer (the type's default verb), shows the
        picture; F10 gives the snapshot of the mode it opened in."""
        self.put(name, data)
        if default:
            launch = wine.Launch(PREFIX, case.OPTIONS.launcher, wine.windows_path(os.path.join(self.folder, name)),
                                 self.folder, wine.OPEN_FILE).start(self.subfolder("logs-" + name))
        else:
            status, _, err = PREFIX.wine("start", name, cwd=self.folder)
            self.assertEqual(status, 0, err)
        window = wine.find_window(X, "Quillet - " + wine.windows_path(os.path.join(self.folder, name)))
        snapshot = os.path.join(self.folder, os.path.splitext(name)[0] + ".bmp")
        X.tool("xdotool", "key", "--window", window, "F10")
        self.assertTrue(desktop.wait_for_file(snapshot, model.BMP_BYTES), "F10 writes " + snapshot)
        time.sleep(0.3)
        with open(snapshot, "rb") as f:
            self.assertPicture(f.read(), model.snapshot(data, mixed), name)
        X.tool("xdotool", "key", "--window", window, "Escape")
        ended = desktop.wait_for(lambda: window not in X.tool("xdotool", "search", "--onlyvisible", "--name", "^Quillet",
                                                                check=False).split(), desktop.EXIT_WAIT)
        self.assertTrue(ended, "ESC ends the viewer")
        if default:
            self.assertEqual(launch.finish()[0], 1)
            launch.close()

    def test_for_the_current_user(self):
        before, folder, menu = self.install("user")
        try:
            self.thumbnails("user")
        finally:
            self.uninstall("user", before, folder, menu)

    def test_for_every_user(self):
        before, folder, menu = self.install("machine")
        try:
            self.opened("one.fli", pictures.noise("3C00", 22), False)
            self.opened("side.fli", pictures.noise("3FF0", 23), False)
            self.opened("two.fp", pictures.noise("3FF0", 24), False)
            self.opened("mixed.fp", pictures.noise("3FF0", 21), True, default=True)
            self.opened("open.fli", pictures.noise("3FF0", 25), False, default=True)
            self.thumbnails("machine")
        finally:
            self.uninstall("machine", before, folder, menu)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--setup", required=True, type=os.path.abspath, help="quillet-setup.exe")
    parser.add_argument("--launcher", required=True, type=os.path.abspath, help="launcher.exe")
    parser.add_argument("--host", required=True, type=os.path.abspath, help="thumbnail_host.exe")
    parser.add_argument("--clsid", required=True, help="the thumbnail provider's class identifier")
    parser.add_argument("--desktop", type=os.path.abspath, help="the desktop quillet-convert")
    sys.exit(case.main(parser))
