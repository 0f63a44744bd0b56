"""Picture files for the tests: noise behind a load address (every bit pair
and nibble occurs, so flips, swaps and off-by-ones show), pictures of zeros
with a few bytes set, and the committed demo pictures."""
import os
import random

import model

DEMO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "demo")


def noise(kind, seed, length=None):
    """A file of layout `kind` ("3C00", "3B00", "3FF0"): its load address, then
    seeded pseudo-random bytes; `length` bytes in all (default: a complete file)."""
    size = model.file_bytes(kind) if length is None else length
    return model.LOAD_ADDRESS[kind] + random.Random(seed).randbytes(size - 2)


def cells(kind, pokes):
    """A complete file of layout `kind` of zeros with some bytes set: {file offset: value}."""
    data = bytearray(model.LOAD_ADDRESS[kind] + bytes(model.file_bytes(kind) - 2))
    for offset, value in pokes.items():
        data[offset] = value
    return bytes(data)


def demo(name):
    with open(os.path.join(DEMO, name), "rb") as f:
        return f.read()
