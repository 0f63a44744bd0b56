"""A 360 KiB FAT12 floppy image with given files, for a nearly full disk, and
reading files back from such an image after DOS has written to it."""

import struct

SECTOR = 512
SECTORS = 720
CLUSTER_SECTORS = 2
FAT_SECTORS = 2
FATS = 2
ROOT_ENTRIES = 112
ROOT_SECTOR = 1 + FATS * FAT_SECTORS
DATA_SECTOR = ROOT_SECTOR + ROOT_ENTRIES * 32 // SECTOR
CLUSTER = SECTOR * CLUSTER_SECTORS
CLUSTERS = (SECTORS - DATA_SECTOR) // CLUSTER_SECTORS
END_OF_CHAIN = 0xFFF


def _boot_sector():
    bpb = struct.pack("<3s8sHBHBHHBHHHII", b"\xEB\x3C\x90", b"QUILLET ", SECTOR, CLUSTER_SECTORS, 1, FATS,
                      ROOT_ENTRIES, SECTORS, 0xFD, FAT_SECTORS, 9, 2, 0, 0)
    sector = bytearray(SECTOR)
    sector[:len(bpb)] = bpb
    sector[510:512] = b"\x55\xAA"
    return sector


def _short_name(name):
    stem, _, ext = name.upper().partition(".")
    return stem.ljust(8).encode() + ext.ljust(3).encode()


ARCHIVE = 0x20
READ_ONLY = 0x01


def make_image(files):
    """`files`: list of (8.3 name, bytes) or (8.3 name, bytes, attributes), stored one after another from
    cluster 2; attributes default to ARCHIVE."""
    image = bytearray(SECTORS * SECTOR)
    image[:SECTOR] = _boot_sector()
    fat = [0] * (CLUSTERS + 2)
    fat[0], fat[1] = 0xFFD, 0xFFF
    cluster = 2
    for index, (name, data, *attributes) in enumerate(files):
        count = max(1, -(-len(data) // CLUSTER))
        if cluster + count > CLUSTERS + 2:
            raise ValueError("files do not fit")
        first = cluster if data else 0
        for i in range(count if data else 0):
            fat[cluster + i] = cluster + i + 1 if i + 1 < count else END_OF_CHAIN
            start = (DATA_SECTOR + (cluster + i - 2) * CLUSTER_SECTORS) * SECTOR
            chunk = data[i * CLUSTER:(i + 1) * CLUSTER]
            image[start:start + len(chunk)] = chunk
        if data:
            cluster += count
        attribute = attributes[0] if attributes else ARCHIVE
        entry = _short_name(name) + struct.pack("<B10sHHHI", attribute, b"", 0, 0x21, first, len(data))
        at = ROOT_SECTOR * SECTOR + 32 * index
        image[at:at + 32] = entry
    packed = bytearray(FAT_SECTORS * SECTOR)
    for n in range(0, len(fat) - 1, 2):
        a, b = fat[n], fat[n + 1]
        packed[3 * n // 2:3 * n // 2 + 3] = bytes((a & 0xFF, (a >> 8) | ((b & 0xF) << 4), b >> 4))
    for copy in range(FATS):
        at = (1 + copy * FAT_SECTORS) * SECTOR
        image[at:at + len(packed)] = packed
    return bytes(image)


def free_bytes(files):
    used = sum(max(1, -(-len(entry[1]) // CLUSTER)) for entry in files if entry[1])
    return (CLUSTERS - used) * CLUSTER


def _fat_entry(image, n):
    at = SECTOR + 3 * n // 2
    pair = image[at] | image[at + 1] << 8
    return pair >> 4 if n & 1 else pair & 0xFFF


def list_files(image, attributes=None):
    """{name: bytes} of the root folder of an image written by make_image or by DOS; `attributes`, a
    dict when given, receives {name: attribute byte}."""
    files = {}
    for index in range(ROOT_ENTRIES):
        entry = image[ROOT_SECTOR * SECTOR + 32 * index:ROOT_SECTOR * SECTOR + 32 * (index + 1)]
        if entry[0] == 0:
            break
        if entry[0] == 0xE5 or entry[11] & 0x18:
            continue
        name = entry[:8].decode("latin-1").rstrip() + "." + entry[8:11].decode("latin-1").rstrip()
        first, size = struct.unpack("<HI", entry[26:32])
        data, cluster = bytearray(), first
        while 2 <= cluster < 0xFF8 and len(data) < size:
            start = (DATA_SECTOR + (cluster - 2) * CLUSTER_SECTORS) * SECTOR
            data += image[start:start + CLUSTER]
            cluster = _fat_entry(image, cluster)
        files[name.rstrip(".")] = bytes(data[:size])
        if attributes is not None:
            attributes[name.rstrip(".")] = entry[11]
    return files
