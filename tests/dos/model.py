"""An independent model of what the viewer shows and saves, written from the
picture-file description: fixtures of each layout and the BMP a snapshot of
them must give. Used to check quillet.exe without linking any of its code."""

import struct

C64 = [
    (2, 2, 2), (63, 63, 63), (34, 7, 0), (25, 51, 42), (41, 14, 39), (19, 44, 5), (6, 3, 36), (60, 58, 20),
    (40, 17, 0), (15, 7, 0), (50, 30, 27), (17, 17, 17), (32, 32, 32), (37, 63, 37), (19, 36, 52), (46, 46, 46),
]

# Where each layout keeps its areas (file offsets): bitmap, screen tables, colour table.
SINGLE_3C00 = (9218, 1026, 2)
SINGLE_3B00 = (9218 + 256, 1026 + 256, 2 + 256)
FRAME1 = (8210, 18, 16402)
FRAME2 = (25594, 17402, 16402)
LOAD_ADDRESS = {"3b00": b"\x00\x3b", "3c00": b"\x00\x3c", "3ff0": b"\xf0\x3f"}
LENGTH = {"3b00": 17474, "3c00": 17218, "3ff0": 33594}


def noise(seed, count):
    """Deterministic bytes with no symmetry: a 32-bit LCG, top byte."""
    out = bytearray(count)
    state = seed & 0xFFFFFFFF
    for i in range(count):
        state = (state * 1103515245 + 12345) & 0xFFFFFFFF
        out[i] = state >> 24
    return out


def fixture(layout, seed=1, length=None):
    """A picture file of `layout` whose every byte after the load address is noise."""
    size = LENGTH[layout] if length is None else length
    return bytes(LOAD_ADDRESS[layout] + noise(seed, size - 2))


def pixel(data, frame, x, y):
    """C64 colour of multicolour pixel x (0..159) of line y of a frame; 0 outside."""
    if not 0 <= x < 160:
        return 0
    bitmap, screens, colours = frame
    row, line, cell = y >> 3, y & 7, x >> 2
    bits = (data[bitmap + row * 320 + cell * 8 + line] >> (6 - 2 * (x & 3))) & 3
    if bits == 0:
        return 0
    if bits == 3:
        return data[colours + row * 40 + cell] & 0x0F
    screen = data[screens + line * 1024 + row * 40 + cell]
    return screen >> 4 if bits == 1 else screen & 0x0F


def screen(data, mixed):
    """The 64,000 colour indices the viewer draws for the file `data`."""
    data = bytes(data[:34999]).ljust(34999, b"\0")
    out = bytearray(64000)
    layout = data[:2]
    for y in range(200):
        for sx in range(320):
            k = sx >> 1
            if layout == LOAD_ADDRESS["3ff0"]:
                if mixed:
                    f2 = pixel(data, FRAME2, k - 1 + (sx & 1), y)
                    value = 16 * pixel(data, FRAME1, k, y) + f2
                else:
                    value = pixel(data, FRAME2 if sx & 1 else FRAME1, k, y)
            else:
                frame = SINGLE_3B00 if layout == LOAD_ADDRESS["3b00"] else SINGLE_3C00
                value = pixel(data, frame, k, y)
            out[y * 320 + sx] = value
    return out


def palette(layout, mixed):
    """The 256 colour-table entries (red, green, blue, 0 as the BMP stores them: times 4)."""
    entries = [(0, 0, 0)] * 256
    if layout == "3ff0" and mixed:
        for j in range(16):
            for i in range(16):
                entries[16 * j + i] = tuple((C64[i][c] + C64[j][c]) >> 1 for c in range(3))
    else:
        entries[:16] = C64
    return [tuple(4 * v for v in e) for e in entries]


def bmp(data, layout, mixed):
    """The 65,078 bytes of the snapshot of `data` shown as `layout`."""
    pixels = screen(data, mixed and layout == "3ff0")
    head = b"BM" + struct.pack("<IHHIIiiHHIIiiII", 65078, 0, 0, 1078, 40, 320, 200, 1, 8, 0, 64000, 0, 0, 0, 0)
    table = b"".join(bytes((b, g, r, 0)) for r, g, b in palette(layout, mixed))
    rows = b"".join(bytes(pixels[r * 320:(r + 1) * 320]) for r in range(199, -1, -1))
    return head + table + rows


def register_colours(layout, mixed):
    """The 6-bit colour-register values of each index the picture uses."""
    return [tuple(v // 4 for v in entry) for entry in palette(layout, mixed)]
