"""The disk image reader on .d64 images written by cc1541 (a disk-image writer of its own) and by the
test model's writer (tests/model.py), through the listing tool disk_list: the shape, the directory's
files with their types, names and blocks, and every file's bytes against the files written.

    test_disk.py --binary DISK_LIST --cc1541 CC1541 [--work DIR] [unittest options]
"""
import argparse
import os
import re
import subprocess
import sys

sys.dont_write_bytecode = True  # keep the source folder clean
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import model  # noqa: E402
from pykit import case, pictures  # noqa: E402

RUN_WAIT = 60  # seconds

# Bytes whose characters cc1541's Unicode listing gives otherwise: it gives one character to
# several C64 characters (0x60 and 0xC3, two lines of different heights; 0xA5 and 0xB4; 0xA7 and
# 0xAA; 0xA4 and 0xAF), a shade for the checker board 0xA6, a space for 0xE0 (0xA0's twin) and a
# curly apostrophe for 0x27 (the C64's is straight). The reader keeps them apart.
OTHER_THAN_CC1541 = {0x27, 0x60, 0x83, 0xC3, 0xA5, 0xA6, 0xA7, 0xAA, 0xAF, 0xB6, 0xB7, 0xB8,
                     0xE0, 0xE5, 0xE6, 0xE7, 0xEA, 0xEF}


def run_list(image, folder=None):
    """disk_list on `image`: (shape, disk, files), each file a dict; with `folder`, the files' bytes there."""
    argv = [case.OPTIONS.binary, image] + ([folder] if folder else [])
    result = subprocess.run(argv, capture_output=True, timeout=RUN_WAIT)
    if result.returncode != 0:
        raise AssertionError("disk_list failed (%d): %r" % (result.returncode, result.stderr))
    lines = result.stdout.decode().splitlines()
    shape = lines[0].split()[1:]
    disk = lines[1].split()
    files = []
    for line in lines[2:]:
        _, number, kind, closed, blocks, track, sector, readable, length, name, text = line.split()
        files.append({"type": kind, "closed": closed == "1", "blocks": int(blocks), "track": int(track),
                      "sector": int(sector), "readable": readable == "1", "bytes": int(length),
                      "name": b"" if name == "-" else bytes.fromhex(name),
                      "text": "" if text == "-" else bytes.fromhex(text).decode("utf-8"), "number": int(number)})
    return {"kind": shape[0], "tracks": int(shape[1]), "error_bytes": shape[2] == "1"}, \
        {"name": "" if disk[1] == "-" else bytes.fromhex(disk[1]).decode(), "complete": disk[2] == "complete",
         "files": int(disk[3])}, files


def escaped(name):
    """cc1541's -f form of the PETSCII bytes `name`: every byte as #xx."""
    return "".join("#%02x" % b for b in name)


class CC1541Images(case.WorkCase):
    def make(self, files, options=(), name="cc1541 test"):
        """An image of `files` ([(petscii name, type, bytes)]) written by cc1541; its path."""
        argv = [case.OPTIONS.cc1541, "-q", "-n", name, *options]
        for number, (file_name, kind, data) in enumerate(files):
            source = self.put("source-%d" % number, data)
            argv += ["-T", kind, "-f", escaped(file_name), "-w", source]
        image = os.path.join(self.folder, "disk.d64")
        if os.path.exists(image):
            os.remove(image)
        subprocess.run(argv + [image], check=True, capture_output=True, timeout=RUN_WAIT)
        return image

    def cc1541_listing(self, image):
        """cc1541's own listing of `image` in Unicode (its upper-case set): [(blocks, text, type)]."""
        out = subprocess.run([case.OPTIONS.cc1541, "-U", "1", image], check=True, capture_output=True,
                             timeout=RUN_WAIT).stdout.decode("utf-8")
        out = re.sub(r"\x1b\[[0-9]*m", "", out)
        return [(int(blocks), text, kind) for blocks, text, kind in
                re.findall(r'^(\d+) +"(.*)" +\*?(PRG|SEQ|USR|DEL|REL)', out, re.M)]

    def check_files(self, image, files, expect_readable=None):
        """The reader lists `files` in order with their names, types and bytes."""
        out = self.subfolder("out-" + os.path.basename(image))
        _, disk, listed = run_list(image, out)
        self.assertTrue(disk["complete"])
        self.assertEqual(len(listed), len(files))
        for number, ((file_name, kind, data), entry) in enumerate(zip(files, listed)):
            with self.subTest(file=number):
                self.assertEqual(entry["name"], model.disk_name(file_name))
                self.assertEqual(entry["type"], kind)
                self.assertTrue(entry["closed"])
                readable = True if expect_readable is None else expect_readable[number]
                self.assertEqual(entry["readable"], readable)
                if readable:
                    self.assertEqual(entry["bytes"], len(data))
                    self.assertEqual(entry["blocks"], -(-len(data) // 254))
                    with open(os.path.join(out, str(number)), "rb") as f:
                        self.assertEqual(f.read(), data)
        return listed

    def test_pictures_and_other_files_read_as_written(self):
        """Every layout's picture, files of one and two sectors, an exact sector and SEQ and USR files,
        on 35 tracks and on 40 (cc1541's SPEED DOS layout, the last files on tracks 36-40)."""
        files = [
            (b"NOISE.FLI", "PRG", pictures.noise("3C00", 1)),
            (b"NOISE3B.FLI", "PRG", pictures.noise("3B00", 2)),
            (b"INTERLACE.FP", "PRG", pictures.demo("interlace.fp")),
            (b"PACKED.FP", "PRG", model.pack(pictures.demo("interlace.fp"), 0x80)),
            (b"ONE BYTE", "PRG", b"\x01"),
            (b"EXACT SECTOR", "SEQ", bytes(range(254))),
            (b"TWO SECTORS", "USR", bytes(255)),
        ]
        rows = [("35 tracks", ()), ("40 tracks", ("-4",))]
        for label, options in rows:
            with self.subTest(label):
                listed = files
                if options:
                    # Two files that bring the disk to 730 of its 749 blocks (664 on tracks 1-35,
                    # which cc1541 fills first), so that the last file lies past track 35.
                    used = sum(-(-len(data) // 254) for _, _, data in files) + 1
                    fill = (730 - used) // 2 * 254
                    listed = files + [(b"FILL%d" % n, "PRG", pictures.noise("3FF0", 10 + n, fill))
                                      for n in range(2)] + [(b"LAST", "PRG", b"the last file")]
                image = self.make(listed, options)
                shape, _, entries = run_list(image)
                self.assertEqual((shape["kind"], shape["tracks"]), ("whole", 40 if options else 35))
                self.check_files(image, listed)
                if options:
                    self.assertGreater(entries[-1]["track"], 35)
                blocks = [blocks for blocks, _, _ in self.cc1541_listing(image)]
                self.assertEqual([entry["blocks"] for entry in entries], blocks)

    def test_names_as_cc1541_lists_them(self):
        """Every PETSCII byte that can stand in a name (0xA0 ends it, 0x22 ends cc1541's quoted
        name), fourteen to a name: the reader's text is cc1541's Unicode listing, but for the bytes
        the two give otherwise, which the reader keeps apart."""
        usable = [b for b in range(256) if b not in (0x00, 0x22, 0xA0)]
        names = [bytes(usable[at:at + 14]) for at in range(0, len(usable), 14)]
        files = [(name, "PRG", b"x") for name in names]
        image = self.make(files)
        _, _, listed = run_list(image)
        theirs = self.cc1541_listing(image)
        self.assertEqual(len(listed), len(names))
        texts = {}
        for name, entry, (_, their_text, _) in zip(names, listed, theirs):
            self.assertEqual(entry["name"], name)
            self.assertEqual(len(entry["text"]), len(name), entry["text"])
            self.assertEqual(len(their_text), len(name), their_text)
            for byte, mine, their in zip(name, entry["text"], their_text):
                texts.setdefault(mine, set()).add(byte)
                if byte not in OTHER_THAN_CC1541:
                    self.assertEqual(mine, their, "byte 0x%02x" % byte)
        # Where they differ the reader's characters are its own: no two of those bytes share one
        # unless the C64 shows them alike (0x60-0x7F as 0xC0-0xDF, 0xE0-0xFE as 0xA0-0xBE, a control
        # code as the character 0x40 above it, 0xFF as 0xDE).
        def alike(byte):
            if byte == 0xFF:
                return 0xDE
            if byte < 0x20 or 0x80 <= byte < 0xA0:
                byte += 0x40
            return byte + 0x60 if 0x60 <= byte < 0x80 else byte - 0x40 if 0xE0 <= byte < 0xFF else byte
        for char, codes in texts.items():
            self.assertEqual(len({alike(b) for b in codes}), 1, "%r for %s" % (char, sorted(map(hex, codes))))

    def test_error_bytes(self):
        """The image with a block of error bytes: all 1 reads as without it; one of the second file's
        sectors marked bad (code 5) leaves that file unreadable and the others whole."""
        files = [(b"A", "PRG", pictures.noise("3C00", 3)), (b"B", "PRG", pictures.noise("3B00", 4)),
                 (b"C", "SEQ", b"c" * 600)]
        image = self.make(files)
        with open(image, "rb") as f:
            plain = f.read()
        _, _, entries = run_list(image)
        second = model.disk_sector_index(entries[1]["track"], entries[1]["sector"])
        rows = [("all read well", {}, [True, True, True]),
                ("the second file's first sector bad", {second: 5}, [True, False, True])]
        for label, marks, readable in rows:
            with self.subTest(label):
                errors = bytearray(b"\x01" * 683)
                for index, code in marks.items():
                    errors[index] = code
                with_errors = self.put("errors.d64", plain + bytes(errors))
                shape, _, _ = run_list(with_errors)
                self.assertEqual((shape["kind"], shape["tracks"], shape["error_bytes"]), ("whole", 35, True))
                self.check_files(with_errors, files, readable)


class ModelImages(case.WorkCase):
    def test_every_shape(self):
        """The model's images of 35 and 40 tracks with and without error bytes: a picture, an empty
        file (one sector whose last-byte index is 1), SEQ and USR files and a file on the last track,
        each listed with its bytes; the disk's name."""
        for tracks in (35, 40):
            for error_bytes in (False, True):
                with self.subTest(tracks=tracks, error_bytes=error_bytes):
                    disk = model.DiskImage(tracks, error_bytes, b"MODEL %d" % tracks)
                    files = [(b"PIC.FLI", "PRG", pictures.noise("3C00", 5)), (b"EMPTY", "PRG", b""),
                             (b"TEXT", "SEQ", b"seq" * 100), (b"USER", "USR", b"u")]
                    for name, kind, data in files:
                        disk.add(name, data, kind)
                    disk.write_chain([(tracks, 16)], b"last")
                    disk.entry(len(files), 0x82, (tracks, 16), b"LAST", 1)
                    files.append((b"LAST", "PRG", b"last"))
                    image = self.put("model-%d-%d.d64" % (tracks, error_bytes), disk.image())
                    shape, listing, entries = run_list(image, self.subfolder("out-%d-%d" % (tracks, error_bytes)))
                    self.assertEqual((shape["kind"], shape["tracks"], shape["error_bytes"]),
                                     ("whole", tracks, error_bytes))
                    self.assertEqual(listing["name"], "MODEL %d" % tracks)
                    self.assertTrue(listing["complete"])
                    self.assertEqual(len(entries), len(files))
                    for number, ((name, kind, data), entry) in enumerate(zip(files, entries)):
                        self.assertEqual((entry["name"], entry["type"], entry["readable"]), (name, kind, True))
                        self.assertEqual(entry["text"], name.decode())
                        with open(os.path.join(self.folder, "out-%d-%d" % (tracks, error_bytes), str(number)),
                                  "rb") as f:
                            self.assertEqual(f.read(), data)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--binary", required=True, help="the disk_list tool")
    parser.add_argument("--cc1541", required=True, help="cc1541, the disk-image writer")
    sys.exit(case.main(parser))


if __name__ == "__main__":
    main()
