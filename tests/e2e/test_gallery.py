"""quillet-gallery on a virtual X server, driven by xdotool: the tiles it
draws against the core's thumbnails, and a walk through a folder (into a
subfolder and back, a picture opened, previous and next past what is no
picture, the mixed switch, F10 against the viewer's own snapshot and the
model's, ESC back to the tiles, ESC to the end)."""
import argparse
import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # keep the source folder clean
import e2e  # noqa: E402
import model  # noqa: E402
from pykit import case, desktop, pictures, pngread  # noqa: E402

# The window's layout (gallery/desktop/main.cpp): cells of a 96 x 60 tile
# with its name below, in rows under a line for the folder's path.
MARGIN, TOP_BAR, CELL_WIDTH, CELL_HEIGHT, TILE_PAD = 8, 18, 112, 88, 8
TILE = (96, 60)
TITLE = "Quillet Gallery - "
WAIT = 20.0

# The folder walked: shown as sub, a.fli, b9.fli, b10.fp, notes.txt.
FOLDER = {
    "a.fli": pictures.noise("3C00", 11),
    "b9.fli": pictures.demo("demo3b.fli"),
    "b10.fp": pictures.demo("interlace.fp"),
    "notes.txt": b"not a picture\n",
    "sub/x.fli": pictures.demo("demo.fli"),
}
SHOWN = ["sub", "a.fli", "b9.fli", "b10.fp", "notes.txt"]


class Gallery(case.DisplayCase):
    TOOLS = ("xdotool", "xprop", "xwd", "convert")

    def start(self, *args):
        gallery = desktop.Viewer(case.OPTIONS.binary, self.x, list(args), self.folder)
        gallery.wait_shown()
        return gallery

    def title(self, gallery):
        return self.x.tool("xdotool", "getwindowname", gallery.window).strip()

    def wait_title(self, gallery, want):
        got = desktop.wait_for(lambda: self.title(gallery) == want, WAIT)
        self.assertTrue(got, "title %r, not %r" % (self.title(gallery), want))

    def wait_tiles(self, gallery, count):
        want = "= %d, %d" % (count, count)
        got = desktop.wait_for(lambda: want in self.x.tool("xprop", "-id", gallery.window, "_QUILLET_TILES"), WAIT)
        self.assertTrue(got, "the tiles were not all drawn")

    def thumbnail(self, name):
        """The core's thumbnail of a picture of the folder, as the converter writes it: RGB rows."""
        out = os.path.join(self.folder, "thumbnail.png")
        subprocess.run([case.OPTIONS.convert, "-s", str(TILE[0]), os.path.join(self.folder, "pics", name), out],
                       check=True, timeout=WAIT)
        with open(out, "rb") as f:
            png = pngread.read(f.read())
        os.remove(out)
        return b"".join(bytes(png.rgb(x, y)) for y in range(png.height) for x in range(png.width))

    def viewer_snapshot(self, name, mixed):
        """The viewer's own F10 snapshot of a picture of the folder."""
        folder = os.path.join(self.folder, "viewer")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(self.folder, "pics", name), "rb") as f:
            self.put(name, f.read(), folder)
        bmp = os.path.join(folder, name.split(".")[0] + ".bmp")
        with desktop.Viewer(case.OPTIONS.viewer, self.x, (["-m"] if mixed else []) + [name], folder) as viewer:
            viewer.wait_shown()
            viewer.tap("F10")
            self.assertTrue(desktop.wait_for_file(bmp, model.BMP_BYTES), "the viewer's snapshot")
            viewer.tap("Escape")
            viewer.finish()
        with open(bmp, "rb") as f:
            return f.read()

    def put_folder(self):
        for name, data in FOLDER.items():
            self.put(os.path.join("pics", name), data)
        return os.path.join(self.folder, "pics")

    def test_tiles_are_the_core_thumbnails(self):
        self.put_folder()
        with self.start("pics") as gallery:
            self.wait_tiles(gallery, 3)
            # The tiles are drawn on the next redraw after the last one came in.
            time.sleep(0.3)
            width, _, image = desktop.window_image(self.x, gallery.window)
            for slot, name in enumerate(SHOWN):
                if name not in FOLDER or name == "notes.txt":
                    continue
                with self.subTest(tile=name):
                    left = MARGIN + slot * CELL_WIDTH + TILE_PAD
                    top = TOP_BAR + TILE_PAD
                    got = b"".join(image[((top + y) * width + left) * 3:((top + y) * width + left + TILE[0]) * 3]
                                   for y in range(TILE[1]))
                    self.assertImage(TILE, got, self.thumbnail(name), "tile of " + name)
            gallery.tap("Escape")
            self.assertEqual(gallery.finish()[0], 0)

    def test_walk_through_a_folder(self):
        pics = self.put_folder()
        snapshot = os.path.join(pics, "b10.bmp")
        with self.start("pics") as gallery:
            self.wait_title(gallery, TITLE + pics)
            # Each step: the keys, the title they lead to, then the snapshot
            # F10 writes with the mixed switch as it stands (None: no F10).
            steps = [
                (["Return"], pics + "/sub", None),                 # the first entry, the folder
                (["BackSpace"], pics, None),                       # up, back on the folder
                (["Right", "Return"], "a.fli ($3C00 FLI)", None),
                (["Next"], "b9.fli ($3B00 FLI)", None),
                (["Next"], "b10.fp ($3FF0 two frames)", True),     # opens mixed
                (["Next"], "a.fli ($3C00 FLI)", None),             # past notes.txt and the folder
                (["Prior"], "b10.fp ($3FF0 two frames)", None),
                (["m"], "b10.fp ($3FF0 two frames)", False),
                (["Left", "Right"], "b10.fp ($3FF0 two frames)", False),  # the switch kept
                (["Escape"], pics, None),
            ]
            for keys, title, mixed in steps:
                with self.subTest(keys=keys):
                    for key in keys:
                        gallery.tap(key)
                        time.sleep(0.1)
                    self.wait_title(gallery, TITLE + title)
                    if mixed is None:
                        continue
                    if os.path.exists(snapshot):
                        os.remove(snapshot)
                    gallery.tap("F10")
                    self.assertTrue(desktop.wait_for_file(snapshot, model.BMP_BYTES), "F10 wrote no snapshot")
                    with open(snapshot, "rb") as f:
                        got = f.read()
                    self.assertPicture(got, model.snapshot(FOLDER["b10.fp"], mixed), "F10, mixed %s" % mixed)
                    self.assertEqual(got, self.viewer_snapshot("b10.fp", mixed), "the viewer's snapshot")
            gallery.tap("Escape")
            status, out, err = gallery.finish()
            self.assertEqual((status, out, err), (0, b"", b""))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True, type=os.path.abspath, help="the quillet-gallery to test")
    parser.add_argument("--viewer", required=True, type=os.path.abspath, help="the viewer quillet")
    parser.add_argument("--convert", required=True, type=os.path.abspath, help="quillet-convert")
    sys.exit(case.main(parser))


if __name__ == "__main__":
    main()
