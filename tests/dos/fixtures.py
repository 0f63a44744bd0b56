"""Picture files of each layout for the DOS tests: every byte after the load
address is noise, so flips, swaps and off-by-ones show in the snapshot."""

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
