"""What the viewer must print, show and save, worked out from its description
alone: the console texts, the C64 FLI layouts, the C64 colour table, the BMP
format. Shared by the desktop, fault-table and DOS tests.

Nothing here comes from the program under test; it is a second, plain
reading of the same descriptions, used to predict the output byte for byte.
"""
import struct

# The banner every run prints, then the message (by number) of a run that shows no picture.
BANNER = (b"\n\rQuillet v0.94a - CBM64 graphic shower\n\r"
          b"(c) 2026 the Quillet developers; every picture belongs to its artist")
MESSAGES = {
    2: b"\n\n\rError: File NOT Found",
    3: b"\n\n\rquillet.exe [-m] FileName\n\r[-m] enables mixed colours",
    4: b"\n\n\rError in Command Line",
    5: b"\n\n\rToo Many Parameters",
    6: b"\n\n\rUnknown Parameter",
    7: b"\n\n\rFile Name Missing",
    8: b"\n\n\rUnknown Graphic Format!",
}

BUFFER_BYTES = 34999
WIDTH, HEIGHT = 320, 200

# C64 colours as colour-register values (0..63).
C64 = [(2, 2, 2), (63, 63, 63), (34, 7, 0), (25, 51, 42), (41, 14, 39), (19, 44, 5), (6, 3, 36),
       (60, 58, 20), (40, 17, 0), (15, 7, 0), (50, 30, 27), (17, 17, 17), (32, 32, 32),
       (37, 63, 37), (19, 36, 52), (46, 46, 46)]

# Where each frame's tables start in the file: bitmap, screen tables, colour table.
SINGLE_3C00 = (9218, 1026, 2)
SINGLE_3B00 = (9218 + 256, 1026 + 256, 2 + 256)
FRAME_1 = (8210, 18, 16402)
FRAME_2 = (25594, 17402, 16402)


def layout(data):
    head = bytes(data[:2])
    return {b"\xf0\x3f": "3FF0", b"\x00\x3c": "3C00", b"\x00\x3b": "3B00"}.get(head)


def colour(buf, frame, x, y):
    """C64 colour of multicolour pixel (x, y) of a frame; x outside 0..159 is 0."""
    if not 0 <= x < 160:
        return 0
    bitmap, screens, colours = frame
    row, line, cell = y // 8, y % 8, x // 4
    byte = buf[bitmap + row * 320 + cell * 8 + line]
    pair = (byte >> (6 - 2 * (x % 4))) & 3
    if pair == 0:
        return 0
    if pair == 3:
        return buf[colours + row * 40 + cell] & 15
    screen = buf[screens + line * 1024 + row * 40 + cell]
    return screen >> 4 if pair == 1 else screen & 15


def screen(data, mixed):
    """The 320 x 200 colour indices and the 256 palette entries (0..63 per component)."""
    buf = bytes(data[:BUFFER_BYTES]).ljust(BUFFER_BYTES, b"\0")
    kind = layout(buf)
    pixels = bytearray(WIDTH * HEIGHT)
    if kind in ("3C00", "3B00"):
        frame = SINGLE_3C00 if kind == "3C00" else SINGLE_3B00
        for y in range(HEIGHT):
            for x in range(WIDTH):
                pixels[y * WIDTH + x] = colour(buf, frame, x // 2, y)
    elif kind == "3FF0" and not mixed:
        for y in range(HEIGHT):
            for x in range(WIDTH):
                pixels[y * WIDTH + x] = colour(buf, FRAME_1 if x % 2 == 0 else FRAME_2, x // 2, y)
    elif kind == "3FF0":
        # Frame 2 lies one screen pixel to the right of frame 1.
        for y in range(HEIGHT):
            for x in range(WIDTH):
                first = colour(buf, FRAME_1, x // 2, y)
                second = colour(buf, FRAME_2, (x - 1) // 2 if x > 0 else -1, y)
                pixels[y * WIDTH + x] = 16 * first + second
    if kind == "3FF0" and mixed:
        palette = [tuple((C64[i][k] + C64[j][k]) // 2 for k in range(3)) for j in range(16) for i in range(16)]
    else:
        palette = C64 + [(0, 0, 0)] * 240
    return bytes(pixels), palette


def bmp(pixels, palette):
    """The 8-bit BMP file of a screen: headers, colour table (blue, green, red, 0), rows bottom-up."""
    head = b"BM" + struct.pack("<IHHI", 65078, 0, 0, 1078)
    head += struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 8, 0, WIDTH * HEIGHT, 0, 0, 0, 0)
    table = b"".join(bytes((4 * b, 4 * g, 4 * r, 0)) for (r, g, b) in palette)
    rows = b"".join(pixels[y * WIDTH:(y + 1) * WIDTH] for y in reversed(range(HEIGHT)))
    return head + table + rows


def snapshot(data, mixed):
    return bmp(*screen(data, mixed))
