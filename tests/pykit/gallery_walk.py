"""What the gallery's window tests share on every system: the window's
layout (gallery/ui/browser.h), the folder walked and the walk through it,
each step's keys (X key names, as xdotool types them), the title it leads to
and the mixed switch F10 snapshots with."""
from pykit import pictures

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
