"""The checks the Linux desktop's own tools make of the files Quillet installs:
desktop-file-validate, appstreamcli validate, groff on the man pages,
update-mime-database on the file types; and tools/make-icon reproducing the
committed icons.

    test_metadata.py --build BUILD_DIR [unittest options]
"""
import filecmp
import os
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

import support
from support import case

BUILD = None
PACKAGING = os.path.join(support.SOURCE, "packaging")


class Metadata(case.WorkCase):
    def assertClean(self, done, what):
        output = (done.stdout + done.stderr).decode(errors="replace")
        self.assertEqual(done.returncode, 0, "%s failed:\n%s" % (what, output))
        return output

    def test_desktop_entries(self):
        for entry_id in list(support.ENTRIES) + [support.GALLERY_ID]:
            with self.subTest(entry=entry_id):
                done = support.run(["desktop-file-validate", os.path.join(PACKAGING, entry_id + ".desktop")])
                # It prints nothing for a valid entry, hints included.
                self.assertEqual(self.assertClean(done, "desktop-file-validate"), "")

    def test_appstream(self):
        metainfo = os.path.join(BUILD, "packaging", support.APP_ID + ".metainfo.xml")
        output = self.assertClean(support.run(["appstreamcli", "validate", "--no-net", metainfo]), "appstreamcli")
        self.assertNotRegex(output, r"(?m)^[EW]:")

    def test_appstream_shows_a_screenshot_and_the_links(self):
        # What software centres show: a screenshot of the window, from docs/,
        # of the size it has, and the project's pages.
        component = ElementTree.parse(os.path.join(BUILD, "packaging", support.APP_ID + ".metainfo.xml")).getroot()
        images = component.findall("screenshots/screenshot/image")
        self.assertEqual(len(images), 1)
        url = images[0].text
        self.assertRegex(url, r"^https://.*/docs/screenshot\.png$")
        with open(os.path.join(support.SOURCE, "docs", "screenshot.png"), "rb") as f:
            width, height, _, _ = support.png_header(f.read())
        self.assertEqual((images[0].get("width"), images[0].get("height")), (str(width), str(height)))
        self.assertTrue(component.find("screenshots/screenshot/caption").text)
        links = {u.get("type"): u.text for u in component.findall("url")}
        self.assertEqual(set(links), {"homepage", "bugtracker", "vcs-browser"})
        self.assertTrue(all(link.startswith("https://") for link in links.values()), links)

    def test_man_pages(self):
        for page in ("quillet.1", "quillet-convert.1", "quillet-gallery.1"):
            with self.subTest(page=page):
                done = support.run(["groff", "-man", "-ww", "-z", os.path.join(BUILD, "packaging", page)])
                self.assertEqual(self.assertClean(done, "groff"), "")
                with open(os.path.join(BUILD, "packaging", page), "rb") as f:
                    self.assertNotIn(b"@", f.read(), "a placeholder was left unfilled")

    def test_file_types_load_cleanly(self):
        data = self.subfolder("data")
        packages = os.path.join(data, "mime", "packages")
        os.makedirs(packages)
        shutil.copy(os.path.join(PACKAGING, "quillet.xml"), packages)
        env = dict(os.environ, XDG_DATA_DIRS=data + ":/usr/share")
        done = support.run(["update-mime-database", "-V", os.path.join(data, "mime")], env=env)
        output = self.assertClean(done, "update-mime-database")
        self.assertNotRegex(output.lower(), r"warning|error|unknown")
        for mime_type in support.PICTURE_TYPES:
            self.assertTrue(os.path.exists(os.path.join(data, "mime", mime_type + ".xml")), mime_type)

    def test_icons_reproduce(self):
        icons = self.subfolder("icons")
        done = support.run([sys.executable, os.path.join(support.SOURCE, "tools", "make-icon"), icons])
        self.assertClean(done, "make-icon")
        committed = os.path.join(PACKAGING, "icons")
        for folder, _, names in os.walk(icons):
            for name in names:
                made = os.path.join(folder, name)
                relative = os.path.relpath(made, icons)
                with self.subTest(icon=relative):
                    self.assertTrue(filecmp.cmp(made, os.path.join(committed, relative), shallow=False))
        made = {os.path.relpath(os.path.join(f, n), icons) for f, _, ns in os.walk(icons) for n in ns}
        kept = {os.path.relpath(os.path.join(f, n), committed) for f, _, ns in os.walk(committed) for n in ns}
        self.assertEqual(made, kept)


if __name__ == "__main__":
    parser, values = support.options(["build"])
    BUILD = os.path.abspath(values.build)
    support.main(parser)
