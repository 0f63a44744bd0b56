"""What the packaging tests share: the files an installation must hold, the
file types pictures and look-alikes must get, and running a thumbnailer entry
the way a file manager does."""
import argparse
import os
import struct
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
DEMO = os.path.join(SOURCE, "demo")

sys.path.insert(0, os.path.join(SOURCE, "tests"))
from pykit import case, pngread  # noqa: E402

APP_ID = "io.github.quillet.Quillet"
MIXED_ID = APP_ID + ".Mixed"
PICTURE_TYPES = {"image/x-c64-fli", "image/x-c64-fli-3b00", "image/x-c64-ifli"}
# The desktop entries: each picture type is claimed by exactly one of them, so
# that it is the file manager's choice whatever order a desktop ranks them in.
# Two-frame pictures open in mixed colours; side by side is the mixed entry's
# action and the menu entry.
ENTRIES = {
    APP_ID: {"Exec": "quillet %f", "types": {"image/x-c64-fli", "image/x-c64-fli-3b00"}},
    MIXED_ID: {"Exec": "quillet -m %f", "types": {"image/x-c64-ifli"}, "NoDisplay": "true",
               "actions": {"side-by-side": "quillet %f"}},
}
# The gallery's menu entry: it starts in the user's Pictures folder and claims no type.
GALLERY_ID = APP_ID + ".Gallery"
GALLERY_EXEC = "quillet-gallery --pictures"
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
CONVERTER = "quillet-convert"

# Skipped steps say so on a line of their own, which CTest's output keeps.
def notice(text):
    print("NOTICE: " + text, flush=True)


def installed_files(converter, dos):
    """Paths (relative to the prefix) that an installation holds."""
    files = {
        "bin/quillet",
        "bin/quillet-gallery",
        "share/applications/%s.desktop" % GALLERY_ID,
        "share/man/man1/quillet-gallery.1.gz",
        "share/applications/%s.desktop" % APP_ID,
        "share/applications/%s.desktop" % MIXED_ID,
        "share/metainfo/%s.metainfo.xml" % APP_ID,
        "share/mime/packages/quillet.xml",
        "share/thumbnailers/quillet.thumbnailer",
        "share/man/man1/quillet.1.gz",
        "share/man/man1/quillet-convert.1.gz",
        "share/doc/quillet/copyright",
        "share/doc/quillet/changelog.Debian.gz",
        "share/icons/hicolor/scalable/apps/%s.svg" % APP_ID,
    }
    files |= {"share/icons/hicolor/%dx%d/apps/%s.png" % (s, s, APP_ID) for s in ICON_SIZES}
    if converter:
        files.add("bin/" + CONVERTER)
    if dos:
        files.add("share/quillet/dos/quillet.exe")
    return files


def flic(length, mark=0xAF11):
    """The start of a FLIC animation: its length, its mark, 1 frame of 320 x 200 at 8 bits."""
    header = struct.pack("<IHHHHHHI", length, mark, 1, 320, 200, 8, 0, 5)
    return header + bytes(128 - len(header))


def demo(name):
    with open(os.path.join(DEMO, name), "rb") as f:
        return f.read()


def type_cases():
    """(file name, bytes, the type it must get or a prefix it must not get)."""
    single = demo("demo.fli")
    single_3b = demo("demo3b.fli")
    interlace = demo("interlace.fp")
    return [
        ("demo.fli", single, "image/x-c64-fli"),
        ("demo3b.fli", single_3b, "image/x-c64-fli-3b00"),
        ("interlace.fp", interlace, "image/x-c64-ifli"),
        ("PIC.FLI", single, "image/x-c64-fli"),            # names in any case
        ("two frames.fli", interlace, "image/x-c64-ifli"),  # .fli of the two-frame layout
        ("graph.bml", single_3b, "image/x-c64-fli-3b00"),
        ("designer.bml", single, "image/x-c64-fli"),
        ("designer.fd2", single, "image/x-c64-fli"),       # FLI Designer's own name
        ("DESIGNER.FD2", single, "image/x-c64-fli"),
        ("painter.fun", interlace, "image/x-c64-ifli"),
        ("painter.fp2", interlace, "image/x-c64-ifli"),
        ("anim.fli", flic(40000), "video/x-flic"),
        ("anim.flc", flic(40000, 0xAF12), "video/x-flic"),
        # A FLIC whose length starts with the bytes of a load address.
        ("long.fli", flic(0x3C00 + 3 * 0x10000), "video/x-flic"),
        ("neither.fli", bytes([0x12, 0x34]) + bytes(200), "video/x-flic"),
        # Files that start like pictures but have no picture's name.
        ("data.bin", single, "!image/x-c64-"),
        ("noname", single_3b, "!image/x-c64-"),
        ("frames.dat", interlace, "!image/x-c64-"),
    ]


def check_type(case, got):
    """None when `got` is right for the case, else what went wrong."""
    name, _, wanted = case
    if wanted.startswith("!"):
        return None if not got.startswith(wanted[1:]) else "%s: %s, no picture type expected" % (name, got)
    return None if got == wanted else "%s: %s instead of %s" % (name, got, wanted)


# Pictures opened as a file manager opens them (`gio open`), and the
# arguments the viewer must get: two-frame pictures with -m, whatever their name.
OPEN_CASES = [
    ("demo.fli", []),
    ("designer.fd2", []),
    ("graph.bml", []),
    ("interlace.fp", ["-m"]),
    ("painter.fun", ["-m"]),
    ("two frames.fli", ["-m"]),
]

# A stand-in `quillet`, put first on PATH: it writes its arguments, one a
# line, to the file `opened` beside it.
SPY = '#!/bin/sh\nprintf "%s\\n" "$@" > "${0%/*}/opened.tmp" && mv "${0%/*}/opened.tmp" "${0%/*}/opened"\n'


def wait_for_file(path, timeout=30.0):
    """True once `path` exists (within `timeout` seconds)."""
    deadline = time.monotonic() + timeout
    while not os.path.exists(path):
        if time.monotonic() > deadline:
            return False
        time.sleep(0.05)
    return True


def read_entry(path, group):
    """The keys of one group of a desktop-entry style file."""
    keys = {}
    current = None
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            if line.startswith("["):
                current = line.strip("[]")
                continue
            if current == group:
                key, _, value = line.partition("=")
                keys[key] = value
    return keys


def unescape_string(value):
    """The string escapes of desktop entries (\\s, \\n, \\t, \\r, \\\\)."""
    out = []
    i = 0
    while i < len(value):
        if value[i] == "\\" and i + 1 < len(value):
            out.append({"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}.get(value[i + 1], value[i + 1]))
            i += 2
        else:
            out.append(value[i])
            i += 1
    return "".join(out)


def split_exec(value):
    """The words of an Exec value: blanks split, double quotes group, and inside
    them a backslash takes the next of " ` $ \\ as it is."""
    value = unescape_string(value)
    words = []
    word = None
    i = 0
    quoted = False
    while i < len(value):
        c = value[i]
        if quoted:
            if c == '"':
                quoted = False
            elif c == "\\" and i + 1 < len(value) and value[i + 1] in '"`$\\':
                i += 1
                word += value[i]
            else:
                word += c
        elif c == '"':
            quoted = True
            word = word or ""
        elif c == " ":
            if word is not None:
                words.append(word)
            word = None
        else:
            word = (word or "") + c
        i += 1
    if quoted:
        raise ValueError("unclosed quote in %r" % value)
    if word is not None:
        words.append(word)
    return words


def thumbnail_command(exec_value, size, source, output):
    """The command a file manager runs for an entry's Exec: %s, %i, %o, %u
    filled in word by word, %% a literal %."""
    fields = {"s": str(size), "i": source, "o": output, "u": "file://" + source, "%": "%"}
    command = []
    for word in split_exec(exec_value):
        out = ""
        i = 0
        while i < len(word):
            if word[i] == "%" and i + 1 < len(word):
                out += fields[word[i + 1]]
                i += 2
            else:
                out += word[i]
                i += 1
        command.append(out)
    return command


def png_header(data):
    """(width, height, bit depth, colour type) of a PNG file, its chunks' CRCs checked."""
    return pngread.header(data)


# Sizes file managers ask for (normal, large, x-large), and the thumbnail each
# must get: the 8:5 shape fitting the square, never enlarged by a fraction.
THUMBNAIL_SIZES = [(128, (128, 80)), (256, (256, 160)), (512, (320, 200))]


def run(command, **kwargs):
    kwargs.setdefault("stdout", subprocess.PIPE)
    kwargs.setdefault("stderr", subprocess.PIPE)
    kwargs.setdefault("timeout", 600)
    return subprocess.run(command, **kwargs)


def options(names):
    """The program's parser, with `--NAME VALUE` for each of `names` (all
    needed), and its options as given; the parser goes on to `main`, which
    adds --work and hands the rest to unittest."""
    parser = argparse.ArgumentParser()
    for name in names:
        parser.add_argument("--" + name, required=True)
    given, _ = parser.parse_known_args()
    return parser, given


def main(parser):
    """Runs the tests of the calling program on the Python kit's runner; a run
    whose every test was skipped (no root, no debootstrap) passes."""
    sys.exit(case.main(parser, skip_status=0))
