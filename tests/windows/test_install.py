"""The installer under Wine: a silent install for the current user and for
every user writes the file types' keys and files; `wine start PICTURE` opens
the viewer, two-frame pictures in mixed colours; the thumbnail provider
registered for every type gives the desktop converter's thumbnails; the
silent uninstall leaves the registry and the disk as they were before. What
another program has in place (a file type it owns, its thumbnail provider,
its files in the install folder) stays as it is.

    test_install.py --setup quillet-setup.exe --launcher launcher.exe --zip ZIP
                    --host thumbnail_host.exe --clsid {...} [--desktop quillet-convert] [--work DIR]

Wine's HKEY_CLASSES_ROOT shows the machine's classes only (Windows merges the
user's into it), and so does its COM: `start` and the provider found as
Explorer finds it are tried on the install for every user; on the install
for the current user the provider is loaded from where its keys say.
Without --desktop the thumbnails are checked for their size only."""
import argparse
import os
import pwd
import sys
import time
import zipfile

sys.dont_write_bytecode = True  # keep the source folder clean
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.dirname(HERE)]
import model  # noqa: E402
import thumbnails  # noqa: E402
import wine  # noqa: E402
from pykit import case, desktop, pictures, xvfb  # noqa: E402

X = None
PREFIX = None

EXTENSIONS = {".fli": "Quillet.FLI", ".bml": "Quillet.FLI", ".fd2": "Quillet.FLI", ".fun": "Quillet.IFLI",
              ".fp2": "Quillet.IFLI", ".fp": "Quillet.IFLI"}
DEFAULT_VERB = {"Quillet.FLI": "open", "Quillet.IFLI": "openmixed"}
UNINSTALL = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillet"
# (root, install folder, Start-menu folder) of each kind of install.
KINDS = {
    "user": ("HKCU", "C:\\users\\%s\\AppData\\Local\\Programs\\Quillet",
             "C:\\users\\%s\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs"),
    "machine": ("HKLM", "C:\\Program Files\\Quillet", "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs"),
}
ROOTS = ("HKCU", "HKLM")
# The files an install puts in its folder, the zip's files and the
# uninstaller: names of Quillet's own, so that a folder shared with another
# program keeps that program's files.
FILES = ("quillet.exe", "quillet-convert.exe", "quillet-gallery.exe", "quillet-thumbnail.dll", "Quillet-README.txt",
         "Quillet-LICENSE.txt")
# The Start-menu entries, each with the title of the window it opens ("%s":
# the user's name), None for one not started here (the viewer without a
# picture shows its notice).
SHORTCUTS = {"Quillet.lnk": None, "Quillet Gallery.lnk": "Quillet Gallery - C:\\users\\%s\\Pictures"}
UNINSTALLER = "Quillet-uninstall.exe"
# Extensions another program owns before an install: (kind of install, root
# where the owner is registered, extension). An install for the current user
# sees the classes of both roots, as Windows merges them, and keeps an owner
# found in either; one for every user keeps the machine's. Quillet is then
# only offered for the extension (OpenWithProgids).
OTHER_OWNER = "Flic.Animation"
OWNED = [("user", "HKLM", ".fli"), ("user", "HKCU", ".bml"), ("machine", "HKLM", ".fun")]
# The key under an extension that names its thumbnail provider (IThumbnailProvider).
THUMBNAIL_SHELLEX = "ShellEx\\{e357fccd-a995-4576-b01f-234630154e96}"
# Extensions whose thumbnails another program's provider draws before an
# install: (kind of install, root where it is registered, extension). It keeps
# them, seen as an owner is seen.
OTHER_PROVIDER = "{0D6B2E2A-4F39-4C57-9E0B-6A4F2D3C1B11}"
PROVIDED = [("user", "HKLM", ".fp2"), ("user", "HKCU", ".fun"), ("machine", "HKLM", ".fd2")]
# A picture of each type, drawn by the provider registered for its extension:
# every layout, packed pictures of both packers among them.
THUMBNAIL_OF = {
    ".fli": pictures.noise("3C00", 31),
    ".bml": pictures.noise("3B00", 32),
    ".fd2": pictures.noise("3C00", 36),
    ".fun": pictures.noise("3FF0", 33),
    ".fp2": model.pack(pictures.noise("3FF0", 34), 0x80),
    ".fp": model.pack(pictures.noise("3FF0", 35), 0x01),
}
THUMBNAIL_SIDE = 256
# Another program's files in the install folder before an install: the
# install and the uninstall leave them as they are, and the folder with them.
OTHER_FILES = {"user": {"README.txt": b"Another program's README\r\n", "LICENSE.txt": b"Another program's licence\r\n",
                        "other.exe": b"MZ"},
               "machine": {}}


def setUpModule():
    global X, PREFIX
    X = xvfb.Xvfb().start()
    PREFIX = wine.Prefix(os.path.join(case.work_root(), "wine-prefix"), X.display)


def tearDownModule():
    if PREFIX is not None:
        PREFIX.close()
    if X is not None:
        X.stop()


# Pictures opened on the install for every user: (name, layout, noise seed,
# shown mixed, opened with the type's default verb rather than "open").
OPENED = [
    ("one.fli", "3C00", 22, False, False),
    ("side.fli", "3FF0", 23, False, False),
    ("two.fp", "3FF0", 24, False, False),
    ("mixed.fp", "3FF0", 21, True, True),
    ("open.fli", "3FF0", 25, False, True),
    ("design.fd2", "3C00", 26, False, True),
]


class Installer(case.WorkCase):
    def query(self, key, value=None):
        """The data of a registry value, or None when it (or the key) is missing."""
        args = ["reg", "query", key] + (["/ve"] if value is None else ["/v", value])
        status, out, _ = PREFIX.wine(*args)
        if status != 0:
            return None
        for line in out.decode("utf-8", "replace").splitlines():
            parts = line.strip().split(None, 2)
            if parts[:3] == ["(Default)", "REG_SZ", "(value not set)"]:
                return None  # a key without a default value
            if len(parts) == 3 and parts[1].startswith("REG_"):
                return parts[2]
            if len(parts) == 2 and parts[1].startswith("REG_"):
                return ""
        return None

    def exists(self, key):
        return PREFIX.wine("reg", "query", key)[0] == 0

    def export(self):
        """Every value under both roots' classes and uninstall entries, with
        its key: keys without values (an empty parent) do not count."""
        values = set()
        for key in (root + sub for root in ROOTS for sub in ("\\Software\\Classes",
                                                             "\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall")):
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
        """The Windows user's name, as Wine takes it: $USER, else the account's
        name (never the home folder's: a build chroot's HOME is often a
        folder that does not exist)."""
        return os.environ.get("USER") or pwd.getpwuid(os.getuid()).pw_name

    def plant(self, kind, folder):
        """Puts another program's extensions and files in place for an
        install of `kind`; what takes them away again."""
        planted = []
        for owner_kind, root, extension in OWNED:
            if owner_kind == kind:
                key = root + "\\Software\\Classes\\" + extension
                self.assertIsNone(self.query(key), key)
                self.assertEqual(PREFIX.wine("reg", "add", key, "/ve", "/d", OTHER_OWNER, "/f")[0], 0, key)
                planted.append(key)
        for provider_kind, root, extension in PROVIDED:
            if provider_kind == kind:
                key = root + "\\Software\\Classes\\" + extension + "\\" + THUMBNAIL_SHELLEX
                self.assertIsNone(self.query(key), key)
                self.assertEqual(PREFIX.wine("reg", "add", key, "/ve", "/d", OTHER_PROVIDER, "/f")[0], 0, key)
                planted.append(key)
        for name, data in OTHER_FILES[kind].items():
            self.put(name, data, PREFIX.host_path(folder))

        def remove():
            for key in planted:
                PREFIX.wine("reg", "delete", key, "/f")
            host = PREFIX.host_path(folder)
            for name in OTHER_FILES[kind]:
                if os.path.exists(os.path.join(host, name)):
                    os.unlink(os.path.join(host, name))
            if os.path.isdir(host) and not os.listdir(host):
                os.rmdir(host)
        return remove

    def others_kept(self, kind, folder):
        for name, data in OTHER_FILES[kind].items():
            with open(PREFIX.host_path(folder + "\\" + name), "rb") as f:
                self.assertEqual(f.read(), data, "another program's " + name)

    def install(self, kind):
        root, folder, menu = KINDS[kind]
        folder = folder.replace("%s", self.user()) if "%s" in folder else folder
        menu = menu.replace("%s", self.user()) if "%s" in menu else menu
        self.addCleanup(self.plant(kind, folder))
        before = self.export()
        args = [case.OPTIONS.setup, "/S"] + (["/AllUsers"] if kind == "machine" else [])
        status, _, err = PREFIX.wine(*args)
        self.assertEqual(status, 0, err)
        exe = folder + "\\quillet.exe"
        for name in FILES + (UNINSTALLER,):
            self.assertTrue(os.path.isfile(PREFIX.host_path(folder + "\\" + name)), name)
        self.others_kept(kind, folder)
        for shortcut, title in SHORTCUTS.items():
            with self.subTest(shortcut=shortcut):
                self.assertTrue(os.path.isfile(PREFIX.host_path(menu + "\\" + shortcut)), "the Start-menu entry")
                if title is not None:
                    self.started(menu + "\\" + shortcut, title % self.user())
        classes = root + "\\Software\\Classes\\"
        owners = {extension: owner_root for owner_kind, owner_root, extension in OWNED if owner_kind == kind}
        for extension, progid in EXTENSIONS.items():
            with self.subTest(extension=extension):
                # An owner's extension: its owner's where it is registered,
                # no owner of Quillet's in the install's root.
                self.assertEqual(self.query(classes + extension),
                                 progid if extension not in owners else OTHER_OWNER if owners[extension] == root else None)
                if extension in owners:
                    self.assertEqual(self.query(owners[extension] + "\\Software\\Classes\\" + extension), OTHER_OWNER)
                self.assertEqual(self.query(classes + extension + "\\OpenWithProgids", progid), "")
                # Its thumbnail provider: Quillet's, or another program's where it has one.
                provided = self.provided(kind).get(extension)
                self.assertEqual(self.query(classes + extension + "\\" + THUMBNAIL_SHELLEX),
                                 case.OPTIONS.clsid if provided is None else OTHER_PROVIDER if provided == root else None)
                if provided is not None:
                    self.assertEqual(self.query(provided + "\\Software\\Classes\\" + extension + "\\" + THUMBNAIL_SHELLEX),
                                     OTHER_PROVIDER)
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
        status, _, err = PREFIX.wine(folder + "\\" + UNINSTALLER, "/S")
        self.assertEqual(status, 0, err)
        # The uninstaller runs again from a temporary copy of itself, which
        # goes on after the first has ended; it removes the folder last, when
        # nothing else is in it.
        host = PREFIX.host_path(folder)
        kept = set(OTHER_FILES[kind])
        gone = desktop.wait_for(lambda: os.path.isdir(host) and set(os.listdir(host)) == kept if kept else not os.path.exists(host),
                                desktop.EXIT_WAIT)
        self.assertTrue(gone, "the install folder holds %s" % (sorted(kept) or "nothing: it is gone"))
        time.sleep(1.0)
        self.others_kept(kind, folder)
        for shortcut in SHORTCUTS:
            self.assertFalse(os.path.exists(PREFIX.host_path(menu + "\\" + shortcut)), shortcut + " is gone")
        self.assertEqual(self.export(), before, "the registry is as before the install")

    def provided(self, kind):
        """{extension: root} of the extensions another program's provider draws for an install of `kind`."""
        return {extension: root for provider_kind, root, extension in PROVIDED if provider_kind == kind}

    def thumbnails(self, kind):
        """The provider registered for each extension (but those another
        program's provider draws) gives the desktop converter's thumbnail of a
        picture of its type, and a failed result for a file that holds no
        picture. For the machine it is found as Explorer finds it; for the
        user, from the DLL and class its keys name."""
        classes = KINDS[kind][0] + "\\Software\\Classes\\"
        for extension in EXTENSIONS:
            if extension in self.provided(kind):
                continue
            with self.subTest(kind=kind, thumbnails=extension):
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

    def started(self, shortcut, title):
        """`wine start SHORTCUT` opens the window `title`; ESC ends it."""
        status, _, err = PREFIX.wine("start", shortcut, cwd=self.folder)
        self.assertEqual(status, 0, err)
        window = wine.find_window(X, title)
        X.tool("xdotool", "key", "--window", window, "Escape")
        ended = desktop.wait_for(lambda: window not in X.tool("xdotool", "search", "--onlyvisible", "--name", "^Quillet",
                                                                check=False).split(), desktop.EXIT_WAIT)
        self.assertTrue(ended, "ESC ends " + title)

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

    def test_zip(self):
        with zipfile.ZipFile(case.OPTIONS.zip) as z:
            self.assertEqual(sorted(z.namelist()), sorted(FILES))

    def test_for_the_current_user(self):
        before, folder, menu = self.install("user")
        try:
            self.thumbnails("user")
        finally:
            self.uninstall("user", before, folder, menu)

    def test_for_every_user(self):
        before, folder, menu = self.install("machine")
        try:
            for name, layout, seed, mixed, default in OPENED:
                with self.subTest(name=name):
                    self.opened(name, pictures.noise(layout, seed), mixed, default)
            self.thumbnails("machine")
        finally:
            self.uninstall("machine", before, folder, menu)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--setup", required=True, type=os.path.abspath, help="quillet-setup.exe")
    parser.add_argument("--launcher", required=True, type=os.path.abspath, help="launcher.exe")
    parser.add_argument("--zip", required=True, type=os.path.abspath, help="quillet-VERSION-windows.zip")
    parser.add_argument("--host", required=True, type=os.path.abspath, help="thumbnail_host.exe")
    parser.add_argument("--clsid", required=True, help="the thumbnail provider's class identifier")
    parser.add_argument("--desktop", type=os.path.abspath, help="the desktop quillet-convert")
    sys.exit(case.main(parser))
