"""The Debian package as built: its control fields (the version from the
project, dependencies worked out from the programs' libraries), its files
(the install's, under /usr), and lintian: no error, and no warning but those
listed below with the reason each stays.

    test_deb.py --deb PACKAGE --version VERSION [unittest options]
"""
import os
import re
import unittest

import support

DEB = None
VERSION = None

# Warnings lintian gives this package, and why each is left as it is.
EXPECTED_WARNINGS = {
    # Debian asks a package's first upload to close its "intent to package"
    # bug; this package is built for users to install, not uploaded to Debian,
    # so there is no such bug to close.
    "initial-upload-closes-no-bugs",
}


def dpkg_deb(*args):
    done = support.run(["dpkg-deb"] + list(args[:1]) + [DEB] + list(args[1:]))
    if done.returncode != 0:
        raise AssertionError("dpkg-deb %s failed: %s" % (" ".join(args), done.stderr.decode(errors="replace")))
    return done.stdout.decode()


class Package(unittest.TestCase):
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
    values, rest = support.main_args(["deb", "version"])
    DEB = os.path.abspath(values["deb"])
    VERSION = values["version"]
    unittest.main(argv=rest, verbosity=2)
