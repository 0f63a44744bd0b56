"""What the viewer must print, show and save: the console texts, the C64 FLI
layouts, the C64 colour table, the window's colours and the BMP format.
Shared by every Python test (desktop, fault table, DOS) and by the demo
generator.

This is an independent second implementation of the formats and texts: it
shares no code with the program under test and is written plainly, pixel by
pixel, so that the two can be compared byte for byte.
"""
import struct

# The banner every run prints, then the message (by number) of a run that shows no picture.
# Line breaks are LF then CR, as DOS programs write them.
BANNER = (b"\n\rQuillet v0.94a - CBM64 graphic shower\n\r"
          b"(c) 2026 the Quillet developers; every picture belongs to its artist")
# The messages by number, named (the model's names, apart from the program's).
FILE_NOT_FOUND = 2
USAGE = 3
COMMAND_LINE_ERROR = 4
TOO_MANY_PARAMETERS = 5
UNKNOWN_PARAMETER = 6
FILE_NAME_MISSING = 7
UNKNOWN_GRAPHIC_FORMAT = 8
MESSAGES = {
    2: b"\n\n\rError: File NOT Found",
    3: b"\n\n\rquillet.exe [-m] FileName\n\r[-m] enables mixed colours",
    4: b"\n\n\rError in Command Line",
    5: b"\n\n\rToo Many Parameters",
    6: b"\n\n\rUnknown Parameter",
    7: b"\n\n\rFile Name Missing",
    8: b"\n\n\rUnknown Graphic Format!",
}

# At most this many bytes of a file are read; a shorter file leaves zeros behind it.
BUFFER_BYTES = 34999
WIDTH, HEIGHT = 320, 200

# C64 colours as colour-register values (0..63).
C64 = [(2, 2, 2), (63, 63, 63), (34, 7, 0), (25, 51, 42), (41, 14, 39), (19, 44, 5), (6, 3, 36),
       (60, 58, 20), (40, 17, 0), (15, 7, 0), (50, 30, 27), (17, 17, 17), (32, 32, 32),
       (37, 63, 37), (19, 36, 52), (46, 46, 46)]

# ---------------------------------------------------------------- layouts

# The first two bytes of a file name its layout.
LOAD_ADDRESS = {"3C00": b"\x00\x3c", "3B00": b"\x00\x3b", "3FF0": b"\xf0\x3f"}

# Table sizes: per character row 40 cells, 25 rows; eight screen tables (one
# per line of a cell) of 1,024 bytes, of which 1,000 are used.
COLOUR_TABLE_BYTES = 1000
SCREEN_TABLE_BYTES = 1024
SCREEN_TABLES_BYTES = 8 * SCREEN_TABLE_BYTES
BITMAP_BYTES = 8000

# Where each frame's tables start in the file: bitmap, screen tables, colour table.
SINGLE_3C00 = (9218, 1026, 2)
SINGLE_3B00 = (9218 + 256, 1026 + 256, 2 + 256)
FRAME_1 = (8210, 18, 16402)
FRAME_2 = (25594, 17402, 16402)
FRAMES = {"3C00": [SINGLE_3C00], "3B00": [SINGLE_3B00], "3FF0": [FRAME_1, FRAME_2]}


def areas(kind):
    """The areas of a layout's file as sorted (first offset, bytes) pairs."""
    found = set()
    for bitmap, screens, colours in FRAMES[kind]:
        found |= {(bitmap, BITMAP_BYTES), (screens, SCREEN_TABLES_BYTES), (colours, COLOUR_TABLE_BYTES)}
    return sorted(found)


def file_bytes(kind):
    """The length of a complete file of a layout: up to the end of its last area."""
    return max(start + size for start, size in areas(kind))


def boundaries(kind):
    """Offsets where an area or a gap between areas starts, and the complete file's length."""
    edges = {2}
    for start, size in areas(kind):
        edges |= {start, start + size}
    return sorted(edges)


def layout(data):
    head = bytes(data[:2])
    return {address: kind for kind, address in LOAD_ADDRESS.items()}.get(head)


def assemble(kind, frames):
    """A file of `kind` from its tables: `frames` gives per frame (bitmap,
    screen tables, colour table) as bytes; frames that share a colour table
    (the two of $3FF0) take the first frame's. Gaps hold zeros."""
    data = bytearray(LOAD_ADDRESS[kind] + bytes(file_bytes(kind) - 2))
    placed = set()
    for (bitmap_at, screens_at, colours_at), (bitmap, screens, colours) in zip(FRAMES[kind], frames):
        data[bitmap_at:bitmap_at + BITMAP_BYTES] = bitmap
        data[screens_at:screens_at + SCREEN_TABLES_BYTES] = screens
        if colours_at not in placed:
            data[colours_at:colours_at + COLOUR_TABLE_BYTES] = colours
            placed.add(colours_at)
    return bytes(data)


# ---------------------------------------------------------------- the screen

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
    buf, _ = unpack(data[:BUFFER_BYTES])
    kind = layout(buf)
    pixels = bytearray(WIDTH * HEIGHT)
    if kind in ("3C00", "3B00"):
        frame = FRAMES[kind][0]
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


# ---------------------------------------------------------------- what a window shows

def shown(value):
    """The 8-bit level the desktop window shows for a 6-bit register value."""
    return (value << 2) | (value >> 4)


def window(pixels, palette, width, height, scale, left, top, level=shown):
    """The RGB bytes of a width x height window that shows the screen at
    `scale` from (left, top), black around it; `level` turns a register value
    into the level shown."""
    colours = [bytes(level(c) for c in entry) for entry in palette]
    black = b"\0\0\0"
    lines = {}
    rows = []
    for y in range(height):
        sy = (y - top) // scale if y >= top else -1
        if sy not in lines:
            line = bytearray()
            for x in range(width):
                sx = (x - left) // scale if x >= left else -1
                inside = 0 <= sx < WIDTH and 0 <= sy < HEIGHT
                line += colours[pixels[sy * WIDTH + sx]] if inside else black
            lines[sy] = bytes(line)
        rows.append(lines[sy])
    return b"".join(rows)


# ---------------------------------------------------------------- BMP files

FILE_HEADER_BYTES = 14
INFO_HEADER_BYTES = 40
TABLE_OFFSET = FILE_HEADER_BYTES + INFO_HEADER_BYTES
PIXEL_OFFSET = TABLE_OFFSET + 4 * 256
BMP_BYTES = PIXEL_OFFSET + WIDTH * HEIGHT


def bmp_file(width, height, bits, table, rows):
    """A BMP file: headers, colour table, the rows (given top-down) stored bottom-up."""
    offset = FILE_HEADER_BYTES + INFO_HEADER_BYTES + len(table)
    pixels = b"".join(reversed(rows))
    head = b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset)
    head += struct.pack("<IiiHHIIiiII", INFO_HEADER_BYTES, width, height, 1, bits, 0, len(pixels), 0, 0, 0, 0)
    return head + table + pixels


def bmp(pixels, palette):
    """The snapshot of a screen: 8 bits per pixel, the colour table as (blue, green, red, 0) of 4 x each
    register value."""
    table = b"".join(bytes((4 * b, 4 * g, 4 * r, 0)) for (r, g, b) in palette)
    return bmp_file(WIDTH, HEIGHT, 8, table, [pixels[y * WIDTH:(y + 1) * WIDTH] for y in range(HEIGHT)])


def snapshot(data, mixed):
    return bmp(*screen(data, mixed))


# ---------------------------------------------------------------- palettes beside the viewer's own

# The 16 colours as their sources print them: Pepto's PAL palette as VICE's
# pepto-pal.vpl holds it, and the colodore calculator at its default settings.
PALETTES = {
    "pepto": "000000 FFFFFF 68372B 70A4B2 6F3D86 588D43 352879 B8C76F 6F4F25 433900 9A6759 444444 6C6C6C 9AD284 "
             "6C5EB5 959595",
    "colodore": "000000 FFFFFF 813338 75CEC8 8E3C97 56AC4D 2E2C9B EDF171 8E5029 553800 C46C71 4A4A4A 7B7B7B A9FF9F "
                "706DEB B2B2B2",
}


def palette_colours(name, mixed):
    """The 256 colours (8 bits per component) by colour index of a picture
    shown in palette `name`: its 16 colours and black, or with `mixed`
    entry 16 j + i each component of colours i and j added and halved,
    rounded down."""
    sixteen = [tuple(bytes.fromhex(value)) for value in PALETTES[name].split()]
    if mixed:
        return [tuple((sixteen[i][k] + sixteen[j][k]) // 2 for k in range(3)) for j in range(16) for i in range(16)]
    return sixteen + [(0, 0, 0)] * 240


def vpl(name):
    """Palette `name` as a VICE palette file: its header comment, then a
    comment and a line of red, green, blue and a dither value per colour."""
    lines = ["#", "# VICE Palette file", "#", "# Syntax:", "# Red Green Blue Dither", "#", ""]
    for n, value in enumerate(PALETTES[name].split()):
        lines += ["# colour %d" % n, "%s %s %s %X" % (value[0:2], value[2:4], value[4:6], n % 16)]
    return ("\n".join(lines) + "\n").encode()


def palette_bmp(pixels, colours):
    """A snapshot in 8-bit colours (a chosen palette's): the colour table as
    (blue, green, red, 0) of each colour as it is."""
    table = b"".join(bytes((b, g, r, 0)) for (r, g, b) in colours)
    return bmp_file(WIDTH, HEIGHT, 8, table, [pixels[y * WIDTH:(y + 1) * WIDTH] for y in range(HEIGHT)])


def table_entry(snapshot_bytes, n):
    """Colour-table entry n of a snapshot: blue, green, red, 0."""
    return snapshot_bytes[TABLE_OFFSET + 4 * n:TABLE_OFFSET + 4 * n + 4]


def snapshot_screen(snapshot_bytes):
    """The colour indices (top-down) and the register values of a snapshot."""
    rows = [snapshot_bytes[PIXEL_OFFSET + (HEIGHT - 1 - y) * WIDTH:][:WIDTH] for y in range(HEIGHT)]
    palette = [tuple(c // 4 for c in reversed(table_entry(snapshot_bytes, n)[:3])) for n in range(256)]
    return b"".join(rows), palette


def rgb_bmp(width, height, rgb):
    """A 24-bit BMP of an image given as top-down RGB bytes (to look at a window's contents)."""
    pad = b"\0" * (-3 * width % 4)
    rows = []
    for y in range(height):
        line = bytearray(rgb[3 * width * y:3 * width * (y + 1)].ljust(3 * width, b"\0"))
        line[0::3], line[2::3] = line[2::3], line[0::3]
        rows.append(bytes(line) + pad)
    return bmp_file(width, height, 24, b"", rows)


# ---------------------------------------------------------------- packed two-frame pictures

# A $3FF0 file may be packed: the load address, this signature, a flag (non-zero: packed) and the
# escape byte, then from PACKED_DATA_AT the packed data. A byte other than the escape byte stands for
# itself; escape, count, value for count copies of value; escape, 0 ends the data.
PACKED_SIGNATURE = b"FUNPAINT (MT) "
PACKED_FLAG_AT, PACKED_ESCAPE_AT, PACKED_DATA_AT = 16, 17, 18
PACKED_FILE_BYTES = 33694          # the file unpacked
# The viewer reads packed data up to two bytes before the buffer's end: it moves the data to that
# end, behind it an end mark, and unpacks it forward in the buffer itself.
PACKED_DATA_END = BUFFER_BYTES - 2
# The two packers: flag 0x80 with the fixed escape 0xAD, and flag 0x01 with the least frequent byte.
PACKER_STYLES = (0x80, 0x01)
FIXED_ESCAPE = 0xAD
SHORTEST_RUN = 4


def pack(data, style, tail=b""):
    """`data`, a $3FF0 file, packed as the packer of `style` writes it: the file up to
    PACKED_FILE_BYTES (zeros added), runs of SHORTEST_RUN or more and every escape byte written as
    runs of at most 255, then the end mark and `tail` (padding after it)."""
    body = bytes(data[PACKED_DATA_AT:PACKED_FILE_BYTES]).ljust(PACKED_FILE_BYTES - PACKED_DATA_AT, b"\0")
    if style == 0x80:
        escape = FIXED_ESCAPE
    else:
        escape = min(range(256), key=lambda b: (body.count(bytes([b])), b))
    out = bytearray()
    at = 0
    while at < len(body):
        value = body[at]
        length = 1
        while at + length < len(body) and body[at + length] == value and length < 255:
            length += 1
        if length >= SHORTEST_RUN or value == escape:
            out += bytes([escape, length, value])
        else:
            out += bytes([value]) * length
        at += length
    return LOAD_ADDRESS["3FF0"] + PACKED_SIGNATURE + bytes([style, escape]) + bytes(out) + bytes([escape, 0]) + tail


def is_packed(buf):
    return (bytes(buf[:2]) == LOAD_ADDRESS["3FF0"] and bytes(buf[2:PACKED_FLAG_AT]) == PACKED_SIGNATURE
            and buf[PACKED_FLAG_AT] != 0)


def unpack(buf):
    """The loaded buffer (BUFFER_BYTES) as the viewer leaves it after unpacking, and how the data
    ended: "not packed" (unchanged), "full" (PACKED_FILE_BYTES unpacked, a run past it cut), "end mark",
    "truncated" (no end mark before PACKED_DATA_END; an escape byte alone or with a count at the end is
    dropped) or "overtaken" (the run that would have overwritten packed data still to be read, with the
    data at the buffer's end, and everything after it dropped). The header stays as read; everything
    after the unpacked data is 0."""
    buf = bytes(buf).ljust(BUFFER_BYTES, b"\0")[:BUFFER_BYTES]
    if not is_packed(buf):
        return buf, "not packed"
    escape = buf[PACKED_ESCAPE_AT]
    room = PACKED_FILE_BYTES - PACKED_DATA_AT
    tokens = []                    # (packed bytes, count, value)
    at, produced, how = PACKED_DATA_AT, 0, "truncated"
    while at < PACKED_DATA_END:
        if buf[at] != escape:
            tokens.append((1, 1, buf[at]))
            at, produced = at + 1, produced + 1
        elif at + 1 < PACKED_DATA_END and buf[at + 1] == 0:
            how = "end mark"
            break
        elif at + 2 < PACKED_DATA_END:
            tokens.append((3, buf[at + 1], buf[at + 2]))
            at, produced = at + 3, produced + buf[at + 1]
        else:
            break
        if produced >= room:
            how = "full"
            break
    # Where the next unread packed byte lies once the data is at the end of the buffer.
    unread = PACKED_DATA_END - sum(size for size, _, _ in tokens)
    out = bytearray()
    for size, count, value in tokens:
        unread += size
        count = min(count, room - len(out))
        if PACKED_DATA_AT + len(out) + count > unread:
            how = "overtaken"
            break
        out += bytes([value]) * count
    return (buf[:PACKED_DATA_AT] + bytes(out)).ljust(BUFFER_BYTES, b"\0"), how


# ---------------------------------------------------------------- 1541 disk images (.d64)

# Sectors of 256 bytes in track order from track 1 sector 0: tracks 1-17 hold 21 sectors, 18-24 19,
# 25-30 18, 31-40 17. An image may end in one error byte per sector (1: the sector reads well).
# Track 18 sector 0 holds the disk name at 0x90; the directory starts at track 18 sector 1, each
# sector a link (track, sector; track 0 ends it) and eight entries of 32 bytes: type at 2 (0x80
# closed; 1 SEQ, 2 PRG, 3 USR), first track and sector at 3-4, the name at 5-20 (PETSCII padded with
# 0xA0), the size in blocks at 30-31. A file sector: the link, then 254 bytes; in the last one (link
# track 0) the link's sector byte is the index of the last byte used.
DISK_SECTOR_BYTES = 256
DISK_TYPES = {"SEQ": 1, "PRG": 2, "USR": 3}


def disk_sectors_on(track):
    return 21 if track <= 17 else 19 if track <= 24 else 18 if track <= 30 else 17


def disk_sector_count(tracks):
    return sum(disk_sectors_on(track) for track in range(1, tracks + 1))


def disk_sector_index(track, sector):
    return sum(disk_sectors_on(t) for t in range(1, track)) + sector


class DiskImage:
    """A disk image written from the format: files in the free sectors outside track 18 in order,
    entries in the directory's slots in order; `link` and `entry` change any of it by hand."""

    def __init__(self, tracks=35, error_bytes=False, name=b"MODEL DISK"):
        self.tracks = tracks
        self.error_bytes = error_bytes
        self.sectors = disk_sector_count(tracks)
        self.data = bytearray(self.sectors * DISK_SECTOR_BYTES + (self.sectors if error_bytes else 0))
        if error_bytes:
            self.data[self.sectors * DISK_SECTOR_BYTES:] = b"\x01" * self.sectors
        self.next_free = 0
        self.slots = 0
        header = self.offset(18, 0)
        self.data[header:header + 3] = bytes([18, 1, 0x41])
        self.data[header + 0x90:header + 0xA0] = name[:16].ljust(16, b"\xa0")
        self.link(18, 1, 0, 0xFF)

    def offset(self, track, sector):
        return disk_sector_index(track, sector) * DISK_SECTOR_BYTES

    def link(self, track, sector, to_track, to_sector):
        at = self.offset(track, sector)
        self.data[at:at + 2] = bytes([to_track, to_sector])

    def set_error(self, track, sector, code):
        self.data[self.sectors * DISK_SECTOR_BYTES + disk_sector_index(track, sector)] = code

    def allocate(self):
        while True:
            index, self.next_free = self.next_free, self.next_free + 1
            track = 1
            while index >= disk_sectors_on(track):
                index -= disk_sectors_on(track)
                track += 1
            if track != 18:
                return track, index

    def write_chain(self, chain, content):
        """`content` along the sectors of `chain`, each linked to the next, the last ending the file."""
        for number, (track, sector) in enumerate(chain):
            piece = content[number * 254:(number + 1) * 254]
            at = self.offset(track, sector)
            self.data[at + 2:at + 2 + len(piece)] = piece
            if number + 1 < len(chain):
                self.link(track, sector, *chain[number + 1])
            else:
                self.link(track, sector, 0, len(piece) + 1)

    def entry(self, slot, file_type, first, name, blocks):
        """Directory slot `slot` (eight a sector from track 18 sector 1, linked in as needed)."""
        sector = 1 + slot // 8
        for before in range(1, sector):
            at = self.offset(18, before)
            if self.data[at] == 0:
                self.link(18, before, 18, before + 1)
                self.link(18, before + 1, 0, 0xFF)
        at = self.offset(18, sector) + (slot % 8) * 32
        self.data[at + 2:at + 5] = bytes([file_type, *first])
        self.data[at + 5:at + 21] = name[:16].ljust(16, b"\xa0")
        self.data[at + 30:at + 32] = blocks.to_bytes(2, "little")

    def add(self, name, content, file_type="PRG"):
        """A closed file in the next free sectors and slot; answers its chain."""
        chain = [self.allocate() for _ in range(max(1, -(-len(content) // 254)))]
        self.write_chain(chain, content)
        self.entry(self.slots, 0x80 | DISK_TYPES[file_type], chain[0], name, len(chain))
        self.slots += 1
        return chain

    def image(self):
        return bytes(self.data)


def disk_name(stored):
    """A name as the C64 lists it: its bytes before the first 0xA0."""
    return stored.split(b"\xa0", 1)[0]
