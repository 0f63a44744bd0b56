"""The .deb on a fresh Debian 12: a minimal root made with debootstrap (kept
under the build folder and copied anew for every run), the package installed
alone with `apt-get install ./quillet_*.deb`, then what a desktop has
(shared-mime-info, gio, desktop-file-utils). In that root: `quillet` runs from
PATH, the MIME database gives each layout Quillet's type (`.fd2` among the
names) and leaves FLIC animations and look-alikes theirs, a file manager opens
two-frame pictures with `quillet -m` and the others with `quillet`, the
thumbnailer's command run as a file manager runs it (as an ordinary user)
writes a valid thumbnail, and removing the package takes the types away again.

Every command in the root runs in a mount namespace of its own, where /proc
and /dev are mounted (in-root.sh); those mounts end with it, so none is left
behind on the machine whatever happens to the test. That also holds where the
test itself runs in a plain chroot, whose / is not a mount point; where it
cannot hold there (the mount holding the build folder is shared), the test is
skipped with that reason.

    test_debian_root.py --build BUILD_DIR --deb PACKAGE [unittest options]
Skipped (status 77) when not run as root.
"""
import glob
import os
import shutil
import subprocess
import sys
import unittest

import support
from support import case

sys.path.insert(0, os.path.dirname(support.HERE))
import model  # noqa: E402

BUILD = None
DEB = None
IN_ROOT = os.path.join(support.HERE, "in-root.sh")
# in-root.sh's status when a command cannot run in the root safely here.
CANNOT_RUN_HERE = 77
SUITE = "bookworm"
MIRROR = "http://deb.debian.org/debian"
# What a desktop has: the MIME database, gio, and the desktop entries' cache
# (mimeinfo.cache, which GLib reads to find the application of a type).
DESKTOP_TOOLS = ["shared-mime-info", "libglib2.0-bin", "desktop-file-utils"]
# Slow steps are downloads: generous bounds, never assertions on time.
APT_WAIT = 1800
CLEAN_ENV = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "HOME": "/root", "LANG": "C.UTF-8",
             "DEBIAN_FRONTEND": "noninteractive", "TERM": "dumb"}


def mounts_under(path):
    """Mount points at or below `path`, as this process sees them."""
    path = os.path.realpath(path)
    found = []
    with open("/proc/self/mountinfo") as f:
        for line in f:
            point = line.split()[4].encode().decode("unicode_escape")
            if point == path or point.startswith(path + "/"):
                found.append(point)
    return found


def remove_tree(path):
    """Removes a root folder, refusing while anything is mounted inside it."""
    if not os.path.lexists(path):
        return
    inside = mounts_under(path)
    if inside:
        raise RuntimeError("not removing %s: still mounted there: %s" % (path, inside))
    shutil.rmtree(path)


def host(command, timeout=APT_WAIT):
    done = support.run(command, timeout=timeout, stdin=subprocess.DEVNULL)
    if done.returncode != 0:
        raise AssertionError("%s failed (%d):\n%s%s" % (" ".join(command), done.returncode,
                                                        done.stdout.decode(errors="replace"),
                                                        done.stderr.decode(errors="replace")))
    return done


class Root:
    """A Debian root under the build folder: `base` made once by debootstrap,
    `work` a fresh copy of it for this run, downloaded packages kept in
    `archives` between runs."""

    def __init__(self, build):
        self.home = os.path.join(build, "debian-root")
        self.base = os.path.join(self.home, "base")
        self.work = os.path.join(self.home, "work")
        self.archives = os.path.join(self.home, "archives")

    def prepare(self):
        os.makedirs(self.archives, exist_ok=True)
        made = self.base + ".complete"
        if not os.path.exists(made):
            remove_tree(self.base)
            print("making the Debian root with debootstrap (kept for later runs)", flush=True)
            host(["debootstrap", "--variant=minbase", SUITE, self.base, MIRROR])
            for package in glob.glob(os.path.join(self.base, "var/cache/apt/archives/*.deb")):
                os.remove(package)
            open(made, "w").close()
        remove_tree(self.work)
        host(["cp", "-a", "--reflink=auto", self.base, self.work])
        shutil.copy("/etc/resolv.conf", os.path.join(self.work, "etc/resolv.conf"))
        for package in glob.glob(os.path.join(self.archives, "*.deb")):
            shutil.copy(package, os.path.join(self.work, "var/cache/apt/archives"))

    def keep_downloads(self):
        for package in glob.glob(os.path.join(self.work, "var/cache/apt/archives/*.deb")):
            target = os.path.join(self.archives, os.path.basename(package))
            if not os.path.exists(target):
                shutil.copy(package, target)

    def run(self, command, user=None, timeout=600, check=True):
        """Runs `command` (a list) in the root, with /proc and /dev mounted for it alone."""
        if user is not None:
            command = ["runuser", "-u", user, "--"] + command
        done = support.run(["sh", IN_ROOT, self.work] + command, env=CLEAN_ENV, stdin=subprocess.DEVNULL,
                           timeout=timeout)
        if done.returncode == CANNOT_RUN_HERE and done.stderr.startswith(b"SKIP: "):
            reason = done.stderr.decode(errors="replace")[len("SKIP: "):].strip()
            support.notice(reason)
            raise unittest.SkipTest(reason)
        if check and done.returncode != 0:
            raise AssertionError("in the root, %s failed (%d):\n%s%s" % (
                " ".join(command), done.returncode, done.stdout.decode(errors="replace"),
                done.stderr.decode(errors="replace")))
        return done

    def path(self, inside):
        return os.path.join(self.work, inside.lstrip("/"))

    def remove(self):
        remove_tree(self.work)


def install_package(root):
    root.run(["sh", "-c", "cd /tmp && apt-get install -y ./" + os.path.basename(DEB)], timeout=APT_WAIT)


class DebianRoot(case.WorkCase):
    @classmethod
    def setUpClass(cls):
        cls.root = Root(BUILD)
        cls.root.prepare()
        try:
            root = cls.root
            shutil.copy(DEB, root.path("/tmp"))
            root.run(["apt-get", "update"], timeout=APT_WAIT)
            # The package alone first: apt must find every library it needs.
            install_package(root)
            root.run(["apt-get", "install", "-y", "--no-install-recommends"] + DESKTOP_TOOLS, timeout=APT_WAIT)
            root.keep_downloads()
            os.makedirs(root.path("/tmp/types"))
            for name, data, _ in support.type_cases():
                with open(root.path("/tmp/types/" + name), "wb") as f:
                    f.write(data)
        except BaseException:
            cls.root.remove()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.root.remove()

    def types(self):
        """{file name: type} of every file of /tmp/types, by the root's MIME database."""
        script = ('for f in /tmp/types/*; do printf "%s\\t" "${f##*/}";'
                  ' gio info -a standard::content-type "$f" | sed -n "s/.*content-type: //p"; done')
        done = self.root.run(["sh", "-c", script])
        return dict(line.split("\t", 1) for line in done.stdout.decode().splitlines())

    def test_1_quillet_runs_from_path(self):
        done = self.root.run(["quillet", "/tmp/nothere.fli"], check=False)
        self.assertEqual((done.returncode, done.stdout, done.stderr), (1, model.BANNER + model.MESSAGES[model.FILE_NOT_FOUND], b""))
        # No display there: the banner, then the notice.
        done = self.root.run(["quillet", "/tmp/types/demo.fli"], check=False)
        self.assertEqual((done.returncode, done.stdout), (1, model.BANNER))
        self.assertTrue(done.stderr.startswith(b"quillet: cannot open a window: "), done.stderr)

    def test_2_file_types(self):
        types = self.types()
        problems = [p for p in (support.check_type(case, types.get(case[0], "(none)")) for case in support.type_cases())
                    if p]
        self.assertEqual(problems, [])

    def test_3_file_manager_opens_two_frame_pictures_in_mixed_colours(self):
        # `gio open` picks the entry as GLib's file managers do; a stand-in
        # quillet first on PATH notes the arguments it was given.
        spy = "/tmp/spy"
        os.makedirs(self.root.path(spy), exist_ok=True)
        with open(self.root.path(spy + "/quillet"), "w") as f:
            f.write(support.SPY)
        os.chmod(self.root.path(spy + "/quillet"), 0o755)
        opened = self.root.path(spy + "/opened")
        for name, switches in support.OPEN_CASES:
            with self.subTest(picture=name):
                if os.path.exists(opened):
                    os.remove(opened)
                picture = "/tmp/types/" + name
                self.root.run(["env", "PATH=%s:%s" % (spy, CLEAN_ENV["PATH"]), "gio", "open", picture])
                self.assertTrue(support.wait_for_file(opened), "quillet was not started")
                with open(opened) as f:
                    self.assertEqual(f.read().splitlines(), switches + [picture])

    def test_4_thumbnailer_as_a_file_manager_runs_it(self):
        entry = support.read_entry(self.root.path("/usr/share/thumbnailers/quillet.thumbnailer"), "Thumbnailer Entry")
        converter = support.unescape_string(entry["TryExec"])
        self.assertEqual(converter, "/usr/bin/" + support.CONVERTER)
        if not os.path.exists(self.root.path(converter)):
            support.notice("quillet-convert is not built yet: the thumbnailer is not run")
            self.skipTest("quillet-convert is not built yet")
        os.makedirs(self.root.path("/tmp/thumbs"), exist_ok=True)
        os.chmod(self.root.path("/tmp/thumbs"), 0o1777)
        for picture in ("demo.fli", "demo3b.fli", "interlace.fp"):
            for size, shape in support.THUMBNAIL_SIZES:
                with self.subTest(picture=picture, size=size):
                    output = "/tmp/thumbs/%s-%d.png" % (picture, size)
                    command = support.thumbnail_command(entry["Exec"], size, "/tmp/types/" + picture, output)
                    self.root.run(command, user="nobody")
                    with open(self.root.path(output), "rb") as f:
                        width, height, depth, colour_type = support.png_header(f.read())
                    self.assertEqual(((width, height), depth, colour_type), (shape, 8, 2))
                    checked = support.run(["pngcheck", "-q", self.root.path(output)])
                    self.assertEqual(checked.returncode, 0, checked.stdout)

    def test_5_removal_takes_the_types_away_and_reinstalling_brings_them_back(self):
        self.root.run(["apt-get", "remove", "-y", "quillet"], timeout=APT_WAIT)
        types = self.types()
        self.assertEqual(types["demo.fli"], "video/x-flic")
        self.assertEqual([n for n, t in types.items() if "c64" in t], [])
        install_package(self.root)
        self.assertEqual(self.types()["demo3b.fli"], "image/x-c64-fli-3b00")

    def test_6_commands_in_the_root_from_a_plain_chroot(self):
        # A build chroot: this root entered with chroot alone, its / no mount
        # point, /proc and /dev mounted as build systems mount them. There the
        # root's commands (here on "/" itself) run as anywhere while the mount
        # holding it is private, and are refused with a reason where it is shared.
        # It all happens in a mount namespace of its own, gone when it ends.
        shutil.copy(IN_ROOT, self.root.path("/tmp/in-root.sh"))
        # The namespace the cases start from: private where / is a mount
        # point. Where this test runs in a plain chroot itself, / cannot be
        # made private: its mounts are kept as they are, once in-root.sh's
        # probe shows that none made under the root propagates out (else it
        # skips with its reason).
        propagation = "private"
        if support.run(["mountpoint", "-q", "/"]).returncode != 0:
            self.root.run(["true"])
            propagation = "unchanged"
        inner = ["sh", "/tmp/in-root.sh", "/", "quillet", "/tmp/nothere.fli"]
        enter = 'mount -t proc proc "$0/proc" && mount --bind /dev "$0/dev" && exec chroot "$0" "$@"'
        # The folder holding the root, made a shared mount first.
        shared = 'mount --bind "$1" "$1" && mount --make-shared "$1" && shift && ' + enter
        cases = [
            ("private", ["sh", "-c", enter, self.root.work] + inner, (1, model.BANNER + model.MESSAGES[2])),
            ("shared", ["sh", "-c", shared, self.root.work, self.root.home] + inner, (CANNOT_RUN_HERE, b"")),
        ]
        for mount, command, (status, out) in cases:
            with self.subTest(mount=mount):
                done = support.run(["unshare", "--mount", "--propagation", propagation] + command, env=CLEAN_ENV,
                                   stdin=subprocess.DEVNULL)
                self.assertEqual((done.returncode, done.stdout), (status, out), done.stderr)
                if status == CANNOT_RUN_HERE:
                    self.assertRegex(done.stderr, rb"^SKIP: / is not a mount point here \(a plain chroot\)")
                else:
                    self.assertEqual(done.stderr, b"")
                self.assertEqual(mounts_under(self.root.home), [])
                self.assertEqual(glob.glob(self.root.path("/tmp/.quillet-mount-probe-*")), [])


if __name__ == "__main__":
    parser, values = support.options(["build", "deb"])
    BUILD = os.path.abspath(values.build)
    DEB = os.path.abspath(values.deb)
    if os.geteuid() != 0:
        support.notice("not root: the Debian root test needs root (debootstrap, chroot, mounts)")
        sys.exit(77)
    support.main(parser)
