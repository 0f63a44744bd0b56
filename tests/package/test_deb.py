"""The Debian package as built: its control fields (the version from the
project, dependencies worked out from the programs' libraries), its files
(the install's, under /usr), and lintian: no error, and no warning but those
listed below with the reason each stays.

    test_deb.py --build BUILD_DIR --deb PACKAGE --version VERSION [unittest options]
"""
import os
import re
import subprocess

import support
from support import case

BUILD = None
DEB = None
VERSION = None

# Warnings lintian gives this package, and why each is left as it is.
EXPECTED_WARNINGS = {
    # Debian asks a package's first upload to close its "intent to package"
    # bug; this package is built for users to install, not uploaded to Debian,
    # so there is no such bug to close.
    "initial-upload-closes-no-bugs",
}


def dpkg_deb(*args, deb=None):
    done = support.run(["dpkg-deb"] + list(args[:1]) + [deb or DEB] + list(args[1:]))
    if done.returncode != 0:
        raise AssertionError("dpkg-deb %s failed: %s" % (" ".join(args), done.stderr.decode(errors="replace")))
    return done.stdout.decode()


class Package(case.WorkCase):
    def test_control_fields(self):
        fields = {name: dpkg_deb("-f", name).strip() for name in ("Package", "Version", "Section", "Depends")}
        self.assertEqual(fields["Package"], "quillet")
        self.assertEqual(fields["Version"], VERSION)
        self.assertEqual(fields["Section"], "graphics")
        # Computed by dpkg-shlibdeps from what the programs link: versioned, with SDL among them.
        depends = [d.strip() for d in fields["Depends"].split(",")]
        self.assertTrue(any(re.match(r"libc6 \(>= [0-9.]+\)$", d) for d in depends), depends)
        self.assertTrue(any(d.startswith("libsdl2-2.0-0") for d in depends), depends)

    def test_files(self):
        listed = set()
        for line in dpkg_deb("-c").splitlines():
            mode, _, _, _, _, path = line.split(None, 5)
            if not mode.startswith("d"):
                listed.add(path[len("./usr/"):] if path.startswith("./usr/") else path)
        converter = "bin/" + support.CONVERTER in listed
        if not converter:
            support.notice("quillet-convert is not built yet: the package holds the viewer only")
        dos = os.path.exists(os.path.join(os.path.dirname(DEB), "quillet.exe"))
        self.assertEqual(listed, support.installed_files(converter, dos))

    def test_modes_whatever_the_umask(self):
        # Every folder 0755 and every file 0644 or 0755, in the data and the
        # control part, for packages built at the umasks builders use.
        def odd_modes(deb):
            listing = dpkg_deb("-c", deb=deb).splitlines()
            control = support.run(["sh", "-c", 'dpkg-deb --ctrl-tarfile "$0" | tar -tvf -', deb])
            self.assertEqual(control.returncode, 0, control.stderr)
            odd = []
            for line in listing + control.stdout.decode().splitlines():
                mode, path = line.split()[0], line.split(None, 5)[5]
                if mode not in ("drwxr-xr-x", "-rw-r--r--", "-rwxr-xr-x"):
                    odd.append("%s %s" % (mode, path))
            return odd

        self.assertEqual(odd_modes(DEB), [], "the package of the build")
        # (umask, what runs under it): cpack alone, repackaging this build,
        # or every step from the configure on, in a build of the programs
        # alone (no DOS program, tests or benchmarks).
        for umask, steps in ((0o002, "package"), (0o000, "package"), (0o077, "package"), (0o077, "configure")):
            with self.subTest(umask="%03o" % umask, steps=steps):
                scratch = self.subfolder("umask-%03o-%s" % (umask, steps))
                config = os.path.join(BUILD, "CPackConfig.cmake")
                commands = [["cpack", "--config", config, "-B", scratch]]
                if steps == "configure":
                    build = os.path.join(scratch, "build")
                    config = os.path.join(build, "CPackConfig.cmake")
                    commands = [["cmake", "-S", support.SOURCE, "-B", build, "-DQUILLET_DOS=OFF", "-DQUILLET_TESTS=OFF",
                                 "-DQUILLET_BENCH=OFF"],
                                ["cmake", "--build", build, "-j", "4"],
                                ["cpack", "--config", config, "-B", scratch]]
                for command in commands:
                    done = support.run(command, preexec_fn=lambda: os.umask(umask), stdin=subprocess.DEVNULL,
                                       timeout=900)
                    self.assertEqual(done.returncode, 0, " ".join(command) + "\n" + done.stdout.decode(errors="replace")
                                     + done.stderr.decode(errors="replace"))
                made = os.path.join(scratch, os.path.basename(DEB))
                self.assertEqual(odd_modes(made), [])

    def test_lintian(self):
        done = support.run(["lintian", "--info", "--display-info", "--pedantic", "--no-tag-display-limit", DEB])
        output = done.stdout.decode(errors="replace")
        tags = re.findall(r"(?m)^([EWIPX]): quillet(?: [a-z]+)?: (\S+)(.*)$", output)
        print("lintian:\n" + "\n".join("%s: %s%s" % tag for tag in tags))
        errors = [t for t in tags if t[0] == "E"]
        self.assertEqual(errors, [])
        unexpected = [t for t in tags if t[0] == "W" and t[1] not in EXPECTED_WARNINGS]
        self.assertEqual(unexpected, [])
        self.assertEqual(done.returncode, 0, done.stderr.decode(errors="replace"))


if __name__ == "__main__":
    parser, values = support.options(["build", "deb", "version"])
    BUILD = os.path.abspath(values.build)
    DEB = os.path.abspath(values.deb)
    VERSION = values.version
    support.main(parser)
