"""The demo generator writes exactly the committed demo pictures."""
import os
import subprocess
import sys

sys.dont_write_bytecode = True  # keep the source folder clean
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import model  # noqa: E402
from pykit import case, pictures  # noqa: E402

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
LAYOUTS = {"demo.fli": "3C00", "demo3b.fli": "3B00", "interlace.fp": "3FF0"}


class DemoPictures(case.WorkCase):
    def test_generator_reproduces_the_committed_files(self):
        subprocess.run([sys.executable, os.path.join(ROOT, "tools", "make-demo"), self.folder], check=True,
                       timeout=300)
        self.assertEqual(sorted(os.listdir(self.folder)), sorted(LAYOUTS))
        for name, kind in LAYOUTS.items():
            with self.subTest(name=name):
                with open(os.path.join(self.folder, name), "rb") as f:
                    made = f.read()
                self.assertEqual(made, pictures.demo(name))
                self.assertEqual(model.layout(made), kind)
                self.assertEqual(len(made), model.file_bytes(kind))

    def test_colours_change_within_a_character_row(self):
        # What makes them FLI pictures: the eight screen tables of each frame differ.
        for name, kind in LAYOUTS.items():
            data = pictures.demo(name)
            for _, screens, _ in model.FRAMES[kind]:
                with self.subTest(name=name, screens=screens):
                    tables = [data[screens + line * model.SCREEN_TABLE_BYTES:][:model.COLOUR_TABLE_BYTES]
                              for line in range(8)]
                    self.assertEqual(len(set(tables)), 8)
        # The two frames of the interlaced picture differ.
        data = pictures.demo("interlace.fp")
        (bitmap_1, screens_1, _), (bitmap_2, screens_2, _) = model.FRAMES["3FF0"]
        end_1, end_2 = bitmap_1 + model.BITMAP_BYTES, bitmap_2 + model.BITMAP_BYTES
        self.assertNotEqual(data[screens_1:end_1], data[screens_2:end_2])


if __name__ == "__main__":
    sys.exit(case.main())
