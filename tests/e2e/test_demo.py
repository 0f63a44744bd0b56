"""The demo generator writes exactly the committed demo pictures."""
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
NAMES = {"demo.fli": (0x3C00, 17218), "demo3b.fli": (0x3B00, 17474), "interlace.fp": (0x3FF0, 33594)}


class DemoPictures(unittest.TestCase):
    def test_generator_reproduces_the_committed_files(self):
        with tempfile.TemporaryDirectory() as folder:
            subprocess.run([sys.executable, os.path.join(ROOT, "tools", "make-demo"), folder], check=True,
                           timeout=300)
            self.assertEqual(sorted(os.listdir(folder)), sorted(NAMES))
            for name, (address, size) in NAMES.items():
                with self.subTest(name=name):
                    with open(os.path.join(folder, name), "rb") as f:
                        made = f.read()
                    with open(os.path.join(ROOT, "demo", name), "rb") as f:
                        self.assertEqual(made, f.read())
                    self.assertEqual(int.from_bytes(made[:2], "little"), address)
                    self.assertEqual(len(made), size)

    def test_colours_change_within_a_character_row(self):
        # What makes them FLI pictures: the eight screen tables differ.
        for name, (address, _) in NAMES.items():
            with self.subTest(name=name), open(os.path.join(ROOT, "demo", name), "rb") as f:
                data = f.read()
            screens = {0x3C00: 1026, 0x3B00: 1282, 0x3FF0: 18}[address]
            tables = [data[screens + line * 1024:screens + line * 1024 + 1000] for line in range(8)]
            self.assertEqual(len(set(tables)), 8)
        with open(os.path.join(ROOT, "demo", "interlace.fp"), "rb") as f:
            data = f.read()
        self.assertNotEqual(data[18:16210], data[17402:33594])   # the two frames differ


if __name__ == "__main__":
    unittest.main(verbosity=2)
