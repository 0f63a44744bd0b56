"""What the gallery's window tests share on every system: the window's
layout (gallery/ui/browser.h), the folder walked and the walk through it,
each step's keys (X key names, as xdotool types them), the title it leads to
and the mixed switch F10 snapshots with."""
import os
import shutil
import subprocess

from pykit import pictures, pngread

WAIT = 20.0  # for the converter and cc1541

# Cells of a 96 x 60 tile with its name below, in rows under a line for the
# place's path.
MARGIN, TOP_BAR, CELL_WIDTH, CELL_HEIGHT, TILE_PAD = 8, 18, 112, 88, 8
TILE = (96, 60)
CAPTION_HEIGHT = 14  # the caption's strip at the bottom of the view
TITLE = "Quillet Gallery - "

# The folder walked: shown as sub, a.fli, b9.fli, b10.fp, notes.txt.
FOLDER = {
    "a.fli": pictures.noise("3C00", 11),
    "b9.fli": pictures.demo("demo3b.fli"),
    "b10.fp": pictures.demo("interlace.fp"),
    "notes.txt": b"not a picture\n",
    "sub/x.fli": pictures.demo("demo.fli"),
}
SHOWN = ["sub", "a.fli", "b9.fli", "b10.fp", "notes.txt"]
# The picture the walk snapshots, and its snapshot's name.
SNAPSHOT = ("b10.fp", "b10.bmp")


def tile_origin(slot):
    """The top left corner of the tile in cell `slot` of the first row."""
    return MARGIN + slot * CELL_WIDTH + TILE_PAD, TOP_BAR + TILE_PAD


def walk(pics, separator="/"):
    """The walk through the folder `pics` (as the title shows it, parts
    joined by `separator`): (keys, the title after them without TITLE, the
    mixed switch F10 then snapshots b10.fp with, or None for no F10)."""
    return [
        (["Return"], pics + separator + "sub", None),       # the first entry, the folder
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


def thumbnail(convert, picture, scratch):
    """The core's thumbnail of the file `picture` at the tiles' size, as the converter `convert` writes
    it (through a file in the folder `scratch`): RGB rows."""
    out = os.path.join(scratch, "thumbnail.png")
    subprocess.run([convert, "-s", str(TILE[0]), picture, out], check=True, timeout=WAIT)
    with open(out, "rb") as f:
        png = pngread.read(f.read())
    os.remove(out)
    return b"".join(bytes(png.rgb(x, y)) for y in range(png.height) for x in range(png.width))


def make_disk(pics):
    """A disk image games.d64 in the folder `pics` (walked as FOLDER), written by cc1541: PIC ONE
    (a.fli), NOTES (a SEQ file, no picture), PIC TWO (b10.fp). Its path; None without cc1541."""
    if shutil.which("cc1541") is None:
        return None
    disk = os.path.join(pics, "games.d64")
    subprocess.run(["cc1541", "-n", "test disk", "-f", "pic one", "-w", os.path.join(pics, "a.fli"),
                    "-f", "notes", "-T", "SEQ", "-w", os.path.join(pics, "notes.txt"),
                    "-f", "pic two", "-w", os.path.join(pics, "b10.fp"), disk],
                   check=True, stdout=subprocess.DEVNULL, timeout=WAIT)
    return disk


def disk_walk(pics, disk):
    """The walk into the disk image `disk` of the folder `pics` and out of it (both as the title shows
    them), F10 tried on a picture there: (keys, the title after them without TITLE)."""
    return [
        (["Return"], disk),                                # the first entry: g before s
        (["Return"], "PIC ONE ($3C00 FLI)"),
        (["Next"], "PIC TWO ($3FF0 two frames)"),
        (["Next"], "PIC ONE ($3C00 FLI)"),                 # past NOTES
        (["F10"], "PIC ONE ($3C00 FLI)"),
        (["BackSpace"], disk),
        (["BackSpace"], pics),                             # out of the disk image
        (["Return"], disk),                                # the disk image selected
    ]


def cell_centre(slot):
    """The middle of cell `slot` of the first row."""
    return MARGIN + slot * CELL_WIDTH + CELL_WIDTH // 2, TOP_BAR + CELL_HEIGHT // 2


def mouse_walk(pics, separator="/"):
    """The mouse in the folder `pics` (as the title shows it): (what, its argument, the title after it
    without TITLE); "double" is a double click on the cell numbered by its argument, "button" a click
    of that X button (4 the wheel turned up, 5 down)."""
    return [
        ("double", 2, "b9.fli ($3B00 FLI)"),
        ("button", 5, "b10.fp ($3FF0 two frames)"),        # wheel down
        ("button", 4, "b9.fli ($3B00 FLI)"),               # wheel up
        ("double", 0, pics),                               # in the view: back
        ("double", 0, pics + separator + "sub"),
    ]


# The folder of the keys that move on the tiles: p1 ... p100, each a load
# address alone (a picture told by its first bytes).
MANY = 100


def tile_moves(columns, page):
    """The keys that move on the tiles over MANY pictures in a window of `columns` columns and `page`
    cells: (the keys after Home, the number of the picture then selected)."""
    return [
        ([], 1),
        (["End"], MANY),
        (["End", "Home"], 1),
        (["Right", "Right"], 3),
        (["Left"], 1),                                  # not before the first
        (["Down"], 1 + columns),
        (["Down", "Right", "Up"], 2),
        (["Right", "Up"], 1),                           # above the first row: the first
        (["Next"], 1 + page),
        (["Next", "Next"], min(MANY, 1 + 2 * page)),
        (["End", "Prior"], MANY - page),
        (["End", "Right"], MANY),
    ]
