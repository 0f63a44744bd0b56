"""`cmake --install` into temporary prefixes: every file where it belongs, the
thumbnailer naming the installed converter by its absolute path (quoted where
the prefix needs it), the entries agreeing on the file types, the MIME
database of the prefix typing pictures and look-alikes right, and, once the
converter is built, the thumbnailer's command writing a valid thumbnail.

    test_install.py --build BUILD_DIR [unittest options]
"""
import filecmp
import gzip
import os
import subprocess
import xml.etree.ElementTree as ElementTree

import support
from support import case

BUILD = None
MIME_NS = "{http://www.freedesktop.org/standards/shared-mime-info}"


def install(prefix, destdir=None):
    env = dict(os.environ)
    env.pop("DESTDIR", None)
    if destdir is not None:
        env["DESTDIR"] = destdir
    done = support.run(["cmake", "--install", BUILD, "--prefix", prefix], env=env)
    if done.returncode != 0:
        raise AssertionError("cmake --install failed: %s" % done.stderr.decode(errors="replace"))


def files_under(root):
    found = set()
    for folder, _, names in os.walk(root):
        for name in names:
            found.add(os.path.relpath(os.path.join(folder, name), root))
    return found


def built(name):
    return os.path.exists(os.path.join(BUILD, name))


class Install(case.WorkCase):
    @classmethod
    def setUpClass(cls):
        # The prefix all tests read, in the run's work root: kept with the
        # failed tests' folders, removed with the root when all passed.
        # A prefix with a blank and a dollar sign: the thumbnailer must quote it.
        cls.prefix = os.path.join(case.work_root(), "install", "my $prefix")
        install(cls.prefix)
        cls.converter = os.path.exists(os.path.join(cls.prefix, "bin", support.CONVERTER))
        if not cls.converter:
            support.notice("quillet-convert is not built yet: the checks that run it are skipped")

    def path(self, relative):
        return os.path.join(self.prefix, relative)

    def test_files_where_they_belong(self):
        wanted = support.installed_files(self.converter, built("quillet.exe"))
        found = files_under(self.prefix)
        self.assertEqual(wanted - found, set(), "missing")
        # Besides them only the caches that the install brought up to date.
        extra = {f for f in found - wanted if not f.startswith("share/mime/") and f != "share/applications/mimeinfo.cache"}
        self.assertEqual(extra, set(), "unexpected")
        self.assertIn("share/mime/mime.cache", found)
        self.assertTrue(filecmp.cmp(self.path("bin/quillet"), os.path.join(BUILD, "quillet"), shallow=False))
        self.assertTrue(os.access(self.path("bin/quillet"), os.X_OK))
        if built("quillet.exe"):
            self.assertTrue(filecmp.cmp(self.path("share/quillet/dos/quillet.exe"), os.path.join(BUILD, "quillet.exe"),
                                        shallow=False))
        for page in ("quillet.1.gz", "quillet-convert.1.gz", "quillet-gallery.1.gz"):
            with gzip.open(self.path("share/man/man1/" + page)) as f:
                self.assertTrue(f.read().startswith(b".TH QUILLET"), page)

    def test_thumbnailer_names_the_installed_converter(self):
        entry = support.read_entry(self.path("share/thumbnailers/quillet.thumbnailer"), "Thumbnailer Entry")
        converter = self.path("bin/" + support.CONVERTER)
        self.assertEqual(support.unescape_string(entry["TryExec"]), converter)
        self.assertEqual(support.split_exec(entry["Exec"]), [converter, "--user-palette", "-s", "%s", "%i", "%o"])
        self.assertEqual(set(filter(None, entry["MimeType"].split(";"))), support.PICTURE_TYPES)

    def test_staged_install_names_the_final_prefix(self):
        stage = self.subfolder("stage")
        install("/opt/quillet", destdir=stage)
        entry = support.read_entry(os.path.join(stage, "opt/quillet/share/thumbnailers/quillet.thumbnailer"),
                                   "Thumbnailer Entry")
        self.assertEqual(entry["Exec"], "/opt/quillet/bin/quillet-convert --user-palette -s %s %i %o")
        self.assertEqual(entry["TryExec"], "/opt/quillet/bin/quillet-convert")
        # A staged tree gets no caches: the system that installs it makes them.
        self.assertFalse(os.path.exists(os.path.join(stage, "opt/quillet/share/mime/mime.cache")))

    def test_entries_agree_on_the_picture_types(self):
        tree = ElementTree.parse(self.path("share/mime/packages/quillet.xml"))
        declared = {t.get("type") for t in tree.getroot().iter(MIME_NS + "mime-type") if t.get("type").startswith("image/")}
        self.assertEqual(declared, support.PICTURE_TYPES)

        claimed = []
        for entry_id, wanted in support.ENTRIES.items():
            with self.subTest(entry=entry_id):
                path = self.path("share/applications/%s.desktop" % entry_id)
                desktop = support.read_entry(path, "Desktop Entry")
                self.assertEqual(set(filter(None, desktop["MimeType"].split(";"))), wanted["types"])
                # The viewer joins its arguments with one blank each: one file name, as it is.
                self.assertEqual(desktop["Exec"], wanted["Exec"])
                self.assertEqual(desktop["Icon"], support.APP_ID)
                self.assertEqual(desktop.get("NoDisplay"), wanted.get("NoDisplay"))
                actions = wanted.get("actions", {})
                self.assertEqual(set(filter(None, desktop.get("Actions", "").split(";"))), set(actions))
                for action, command in actions.items():
                    self.assertEqual(support.read_entry(path, "Desktop Action " + action)["Exec"], command)
                claimed += sorted(wanted["types"])
        self.assertEqual(sorted(claimed), sorted(support.PICTURE_TYPES), "each type claimed by one entry")

        # The gallery's menu entry opens no file and no folder: it claims no type at all.
        gallery = support.read_entry(self.path("share/applications/%s.desktop" % support.GALLERY_ID), "Desktop Entry")
        self.assertNotIn("MimeType", gallery)
        self.assertEqual(gallery["Exec"], support.GALLERY_EXEC)
        self.assertEqual(gallery["Icon"], support.APP_ID)
        self.assertNotIn(support.GALLERY_ID + ".desktop", open(self.path("share/applications/mimeinfo.cache")).read())

        metainfo = ElementTree.parse(self.path("share/metainfo/%s.metainfo.xml" % support.APP_ID)).getroot()
        self.assertEqual({m.text for m in metainfo.iter("mediatype")}, support.PICTURE_TYPES)
        binaries = {b.text for b in metainfo.iter("binary")}
        self.assertEqual(binaries, {"quillet", support.CONVERTER} if self.converter else {"quillet"})
        self.assertEqual(metainfo.find("launchable").text, support.APP_ID + ".desktop")

        cache = support.read_entry(self.path("share/applications/mimeinfo.cache"), "MIME Cache")
        for entry_id, wanted in support.ENTRIES.items():
            for mime_type in wanted["types"]:
                self.assertEqual(cache.get(mime_type), entry_id + ".desktop;", mime_type)

    def test_file_types(self):
        # The prefix's database on top of the system's, as a desktop session sees them.
        pictures = self.subfolder("pictures")
        env = dict(os.environ, XDG_DATA_HOME=os.path.join(self.folder, "no-home"),
                   XDG_DATA_DIRS=self.path("share") + ":/usr/share")
        problems = []
        for case in support.type_cases():
            name, data, _ = case
            path = os.path.join(pictures, name)
            with open(path, "wb") as f:
                f.write(data)
            done = support.run(["gio", "info", "-a", "standard::content-type", path], env=env)
            got = [line.split(": ", 1)[1] for line in done.stdout.decode().splitlines() if "content-type:" in line]
            problem = support.check_type(case, got[0] if got else "(none: %s)" % done.stderr.decode().strip())
            if problem:
                problems.append(problem)
        self.assertEqual(problems, [])

    def test_file_manager_opens_two_frame_pictures_in_mixed_colours(self):
        # `gio open` picks the entry as GNOME's and other GLib file managers do;
        # a stand-in quillet first on PATH notes what it was given.
        spy = self.subfolder("spy")
        pictures = self.subfolder("opened pictures")
        with open(os.path.join(spy, "quillet"), "w") as f:
            f.write(support.SPY)
        os.chmod(os.path.join(spy, "quillet"), 0o755)
        cases = {name: data for name, data, _ in support.type_cases()}
        env = dict(os.environ, PATH=spy + ":" + os.environ["PATH"], XDG_DATA_HOME=os.path.join(self.folder, "no-home"),
                   XDG_CONFIG_HOME=os.path.join(self.folder, "no-config"), XDG_CONFIG_DIRS=os.path.join(self.folder, "no-config"),
                   XDG_DATA_DIRS=self.path("share") + ":/usr/share")
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        opened = os.path.join(spy, "opened")
        for name, switches in support.OPEN_CASES:
            with self.subTest(picture=name):
                path = os.path.join(pictures, name)
                with open(path, "wb") as f:
                    f.write(cases[name])
                if os.path.exists(opened):
                    os.remove(opened)
                done = support.run(["gio", "open", path], env=env, stdin=subprocess.DEVNULL)
                self.assertEqual(done.returncode, 0, done.stderr.decode(errors="replace"))
                self.assertTrue(support.wait_for_file(opened), "quillet was not started")
                with open(opened) as f:
                    self.assertEqual(f.read().splitlines(), switches + [path])

    def test_thumbnailer_command_writes_a_thumbnail(self):
        if not self.converter:
            self.skipTest("quillet-convert is not built yet")
        entry = support.read_entry(self.path("share/thumbnailers/quillet.thumbnailer"), "Thumbnailer Entry")
        for picture in ("demo.fli", "demo3b.fli", "interlace.fp"):
            for size, shape in support.THUMBNAIL_SIZES:
                with self.subTest(picture=picture, size=size):
                    output = os.path.join(self.folder, "thumb %s %d.png" % (picture, size))
                    command = support.thumbnail_command(entry["Exec"], size, os.path.join(support.DEMO, picture),
                                                        output)
                    done = support.run(command, stdin=subprocess.DEVNULL)
                    self.assertEqual(done.returncode, 0, done.stderr)
                    with open(output, "rb") as f:
                        width, height, depth, colour_type = support.png_header(f.read())
                    self.assertEqual(((width, height), depth, colour_type), (shape, 8, 2))  # 8-bit RGB
                    checked = support.run(["pngcheck", "-q", output])
                    self.assertEqual(checked.returncode, 0, checked.stdout)

    def test_thumbnailer_follows_the_users_palette_setting(self):
        # The palette named in the user's setting file; the viewer's own
        # without one. The converter run by itself keeps the viewer's own.
        if not self.converter:
            self.skipTest("quillet-convert is not built yet")
        entry = support.read_entry(self.path("share/thumbnailers/quillet.thumbnailer"), "Thumbnailer Entry")
        converter = self.path("bin/" + support.CONVERTER)
        picture = os.path.join(support.DEMO, "interlace.fp")
        config = self.subfolder("config")
        setting = os.path.join(config, "quillet", "palette")
        os.makedirs(os.path.dirname(setting))
        for name in (None, "colodore", "pepto"):
            with self.subTest(setting=name):
                if name:
                    with open(setting, "w") as f:
                        f.write(name + "\n")
                env = dict(os.environ, XDG_CONFIG_HOME=config)
                output = os.path.join(self.folder, "thumb.png")
                done = support.run(support.thumbnail_command(entry["Exec"], 128, picture, output), env=env,
                                   stdin=subprocess.DEVNULL)
                self.assertEqual(done.returncode, 0, done.stderr)
                reference = os.path.join(self.folder, "reference.png")
                done = support.run([converter, "--palette", name or "quillet", "-s", "128", picture, reference],
                                   stdin=subprocess.DEVNULL)
                self.assertEqual(done.returncode, 0, done.stderr)
                with open(output, "rb") as got, open(reference, "rb") as want:
                    self.assertTrue(got.read() == want.read(), "the thumbnail in palette %s" % name)


if __name__ == "__main__":
    parser, values = support.options(["build"])
    BUILD = os.path.abspath(values.build)
    support.main(parser)
