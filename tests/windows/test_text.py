"""The UTF-8 and UTF-16 conversions of the Windows programs
(platform/windows/text.h) under Wine, through text_probe.exe: a table of
conversions, each with what it must return and write.

    test_text.py --probe text_probe.exe [--work DIR]"""
import argparse
import os
import sys

sys.dont_write_bytecode = True  # keep the source folder clean
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.dirname(HERE)]
import wine  # noqa: E402
from pykit import case  # noqa: E402

PREFIX = None

# (what it shows, direction, input in hexadecimal, count ("all": up to the
# terminating 0), capacity, the probe's line: length, units written, and for
# UTF-16 whether the terminator follows them).
CONVERSIONS = [
    ("ASCII to UTF-16", "utf16", "6162", "2", 8, "2 00610062 terminated"),
    ("to UTF-16 up to the terminator", "utf16", "6162006364", "all", 8, "2 00610062 terminated"),
    ("malformed UTF-8 as U+FFFD", "utf16", "61FF62", "3", 8, "3 0061FFFD0062 terminated"),
    ("a code point beyond the BMP as a pair", "utf16", "F09F9880", "4", 8, "2 D83DDE00 terminated"),
    ("a surrogate's three-byte form as the unit", "utf16", "EDA080", "3", 8, "1 D800 terminated"),
    ("UTF-16 cut with room for the terminator", "utf16", "616263", "3", 3, "2 00610062 terminated"),
    ("a pair not split by the cut", "utf16", "61F09F9880", "5", 3, "1 0061 terminated"),
    ("ASCII to UTF-8", "utf8", "00610062", "2", 8, "2 6162"),
    ("to UTF-8 up to the terminator", "utf8", "0061006200000063", "all", 8, "2 6162"),
    ("a pair to UTF-8", "utf8", "D83DDE00", "2", 8, "4 F09F9880"),
    ("an unpaired surrogate in its three-byte form", "utf8", "0061D800", "2", 8, "4 61EDA080"),
    ("UTF-8 cut before a character that does not fit", "utf8", "006100E9", "2", 2, "1 61"),
    ("UTF-8 filling its room", "utf8", "00E9", "1", 2, "2 C3A9"),
]


def setUpModule():
    global PREFIX
    PREFIX = wine.Prefix(os.path.join(case.work_root(), "wine-prefix"))


def tearDownModule():
    if PREFIX is not None:
        PREFIX.close()


class Conversions(case.WorkCase):
    def test_conversions(self):
        for shown, direction, given, count, capacity, expected in CONVERSIONS:
            with self.subTest(shown):
                status, out, err = PREFIX.wine(case.OPTIONS.probe, direction, given, count, str(capacity))
                self.assertEqual((status, err), (0, b""), out)
                self.assertEqual(out.decode().strip(), expected)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--probe", required=True, type=os.path.abspath, help="text_probe.exe")
    sys.exit(case.main(parser))
