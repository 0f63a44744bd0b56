"""quillet-gallery on a virtual X server, driven by xdotool: the tiles it
draws against the core's thumbnails, and a walk through a folder (into a
subfolder and back, a picture opened, previous and next past what is no
picture, the mixed switch, F10 against the viewer's own snapshot and the
model's, ESC back to the tiles, ESC to the end)."""
import argparse
import os
import shutil
import sys
import time

sys.dont_write_bytecode = True  # keep the source folder clean
import e2e  # noqa: E402
import model  # noqa: E402
from pykit import case, desktop  # noqa: E402

from pykit.gallery_walk import (CAPTION_HEIGHT, CELL_HEIGHT, CELL_WIDTH, FOLDER, MANY, MARGIN, SHOWN, TILE,  # noqa: E402
                                TILE_PAD, TITLE, TOP_BAR, cell_centre, disk_walk, make_disk, mouse_walk, thumbnail,
                                tile_moves, walk)

WAIT = 20.0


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
        return thumbnail(case.OPTIONS.convert, os.path.join(self.folder, "pics", name), self.folder)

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

    def take_steps(self, gallery, steps):
        """Each step: the keys tapped, then the title they must lead to."""
        for keys, title in steps:
            with self.subTest(keys=keys):
                for key in keys:
                    gallery.tap(key)
                    time.sleep(0.1)
                self.wait_title(gallery, TITLE + title)

    def put_folder(self):
        for name, data in FOLDER.items():
            self.put(os.path.join("pics", name), data)
        return os.path.join(self.folder, "pics")

    def test_tiles_are_the_core_thumbnails(self):
        self.put_folder()
        with self.start("pics") as gallery:
            self.wait_tiles(gallery, 3)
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
            steps = walk(pics)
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

    def test_a_picture_given_is_shown_as_the_viewer_shows_it(self):
        """Started on a picture: its view at once, every pixel above the caption as the model's window
        (the largest whole-number scale, centred on black, the viewer's colours), mixed and not."""
        self.put_folder()
        with self.start("pics/b10.fp") as gallery:
            self.wait_title(gallery, TITLE + "b10.fp ($3FF0 two frames)")
            for keys, mixed in (([], True), (["m"], False), (["Right", "Left"], False)):
                with self.subTest(keys=keys):
                    for key in keys:
                        gallery.tap(key)
                    pixels, palette = model.screen(FOLDER["b10.fp"], mixed)
                    width, height = desktop.window_geometry(self.x, gallery.window)
                    scale = min(width // model.WIDTH, height // model.HEIGHT)
                    left, top = (width - model.WIDTH * scale) // 2, (height - model.HEIGHT * scale) // 2
                    above = height - CAPTION_HEIGHT
                    want = model.window(pixels, palette, width, above, scale, left, top)
                    got = desktop.wait_for(
                        lambda: (lambda image: image if image[2][:len(want)] == want else None)(
                            desktop.window_image(self.x, gallery.window)), WAIT)
                    if not got:
                        got = desktop.window_image(self.x, gallery.window)
                    self.assertImage((width, above), got[2][:len(want)], want, "view, mixed %s" % mixed)
            gallery.tap("Escape")
            self.wait_title(gallery, TITLE + os.path.join(self.folder, "pics"))
            gallery.tap("Escape")
            self.assertEqual(gallery.finish()[0], 0)

    def test_several_names_a_place_of_their_own(self):
        self.put_folder()
        with self.start("pics/b10.fp", "pics/notes.txt", "pics/a.fli") as gallery:
            self.take_steps(gallery, [
                ([], "the names given"),
                (["Return"], "a.fli ($3C00 FLI)"),                 # pictures first, then by name
                (["Next"], "b10.fp ($3FF0 two frames)"),
                (["Next"], "a.fli ($3C00 FLI)"),                   # past notes.txt
                (["Escape"], "the names given"),
                (["BackSpace"], "the names given"),                # no folder above
            ])
            self.wait_tiles(gallery, 2)
            gallery.tap("Escape")
            self.assertEqual(gallery.finish()[0], 0)

    def test_keys_that_move_on_the_tiles(self):
        """Arrows, Home, End, Page Up and Page Down over a folder of 100 pictures, each row from Home;
        the selection read from the title of its view (Return, then ESC back)."""
        for n in range(1, MANY + 1):
            self.put(os.path.join("many", "p%d" % n), model.LOAD_ADDRESS["3C00"])
        with self.start("many") as gallery:
            width, height = desktop.window_geometry(self.x, gallery.window)
            columns = (width - 2 * MARGIN) // CELL_WIDTH
            rows = tile_moves(columns, columns * ((height - TOP_BAR) // CELL_HEIGHT))
            for keys, number in rows:
                with self.subTest(keys=keys):
                    for key in ["Home"] + keys + ["Return"]:
                        gallery.tap(key)
                    self.wait_title(gallery, TITLE + "p%d ($3C00 FLI)" % number)
                    gallery.tap("Escape")
                    self.wait_title(gallery, TITLE + os.path.join(self.folder, "many"))
            gallery.tap("Escape")
            self.assertEqual(gallery.finish()[0], 0)

    def test_the_mouse(self):
        """A double click on a tile opens it, one in the view goes back; the wheel steps the view."""
        pics = self.put_folder()
        with self.start("pics") as gallery:
            self.wait_title(gallery, TITLE + pics)
            for what, argument, title in mouse_walk(pics):
                with self.subTest(title=title):
                    if what == "double":
                        x, y = cell_centre(argument)
                        self.x.tool("xdotool", "mousemove", "--window", gallery.window, str(x), str(y),
                                    "click", "--repeat", "2", "--delay", "60", "1")
                    else:
                        self.x.tool("xdotool", "click", str(argument))
                    self.wait_title(gallery, TITLE + title)
            gallery.tap("Escape")
            self.assertEqual(gallery.finish()[0], 0)

    def test_a_disk_image(self):
        """Into a disk image (written by cc1541) and out of it; F10 on a picture there is refused as
        the viewer refuses a snapshot it cannot store, and nothing is written."""
        pics = self.put_folder()
        disk = make_disk(pics)
        if disk is None:
            self.skipTest("cc1541 is not installed")
        before = sorted(os.listdir(pics))
        with self.start("pics") as gallery:
            self.wait_title(gallery, TITLE + pics)
            steps = disk_walk(pics, disk)
            self.take_steps(gallery, steps)
            self.wait_tiles(gallery, 2)
            gallery.tap("Escape")
            status, out, err = gallery.finish()
        self.assertEqual((status, out), (0, b""))
        self.assertEqual(err, ("quillet: snapshot not saved: %s/PIC ONE.bmp: Not a directory\n" % disk).encode())
        self.assertEqual(sorted(os.listdir(pics)), before)

    def test_where_pictures_starts(self):
        """--pictures: the XDG Pictures folder of user-dirs.dirs when it is a folder, else home."""
        home = self.subfolder("home")
        os.makedirs(os.path.join(home, "Bilder"))
        os.makedirs(os.path.join(self.folder, "elsewhere"))
        rows = [
            ('XDG_PICTURES_DIR="$HOME/Bilder"\n', os.path.join(home, "Bilder")),
            ('# a comment\nXDG_PICTURES_DIR="%s"\n' % os.path.join(self.folder, "elsewhere"),
             os.path.join(self.folder, "elsewhere")),
            ('XDG_PICTURES_DIR="$HOME/Missing"\n', home),
            ('XDG_PICTURES_DIR="$HOME/"\n', home),
            ('XDG_PICTURES_DIR=relative\n', home),
            (None, home),
        ]
        for dirs, start in rows:
            with self.subTest(dirs=dirs):
                config = os.path.join(home, ".config")
                shutil.rmtree(config, ignore_errors=True)
                if dirs is not None:
                    self.put("user-dirs.dirs", dirs.encode(), config)
                env = {"HOME": home, "XDG_CONFIG_HOME": ""}
                with desktop.Viewer(case.OPTIONS.binary, self.x, ["--pictures"], self.folder, env=env) as gallery:
                    gallery.wait_shown()
                    self.wait_title(gallery, TITLE + start)
                    gallery.tap("Escape")
                    self.assertEqual(gallery.finish()[0], 0)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True, type=os.path.abspath, help="the quillet-gallery to test")
    parser.add_argument("--viewer", required=True, type=os.path.abspath, help="the viewer quillet")
    parser.add_argument("--convert", required=True, type=os.path.abspath, help="quillet-convert")
    sys.exit(case.main(parser))


if __name__ == "__main__":
    main()
