"""Explorer's thumbnails for the tests: thumbnail_host.exe run under Wine
(the provider made through COM, initialised with a stream, asked for one
size), its lines and bitmaps read back, and the desktop converter's
thumbnail of the same bytes (`quillet-convert -s SIDE`) as the reference."""
import os

import wine
from pykit import desktop, pngread

# What GetThumbnail reports for a drawn thumbnail (WTS_ALPHATYPE).
WTSAT_RGB = 1
# HRESULTs the provider gives.
S_OK = 0x00000000
E_FAIL = 0x80004005
E_UNEXPECTED = 0x8000FFFF
E_INVALIDARG = 0x80070057
CLASS_E_CLASSNOTAVAILABLE = 0x80040111
STG_E_READFAULT = 0x8003001E


class Answer:
    """One picture's line of thumbnail_host.exe, and its thumbnail when drawn."""

    def __init__(self, line, output):
        step, result, read, writes, alpha, steady = line.split()
        self.step = step
        self.result = int(result, 16)
        self.read = int(read)
        self.writes = int(writes)
        self.alpha = int(alpha)
        self.steady = steady == "1"
        self.image = ppm(output) if step == "done" else None


def ppm(path):
    """(width, height, RGB bytes) of a binary PPM file."""
    with open(path, "rb") as f:
        magic, size, depth, pixels = f.read().split(b"\n", 3)
    assert magic == b"P6" and depth == b"255", path
    width, height = map(int, size.split())
    return width, height, pixels


def png_image(path):
    """(width, height, RGB bytes) of a PNG file."""
    with open(path, "rb") as f:
        image = pngread.read(f.read())
    rgb = bytes(c for y in range(image.height) for x in range(image.width) for c in image.rgb(x, y))
    return image.width, image.height, rgb


def ask(prefix, host, how, side, pictures, folder, options=()):
    """thumbnail_host.exe HOW OPTIONS SIDE with each picture (a host path) at
    once: ([Answer per picture], the DllCanUnloadNow line's HRESULT or None).
    `how`: ["--dll", DLL, CLSID] or ["--type", EXTENSION]."""
    args = list(how) + list(options) + [str(side)]
    outputs = []
    for n, picture in enumerate(pictures):
        output = os.path.join(folder, "thumbnail-%d.ppm" % n)
        if os.path.exists(output):
            os.unlink(output)
        outputs.append(output)
        args += [wine.windows_path(picture), wine.windows_path(output)]
    status, out, err = prefix.wine(host, *args)
    lines = out.decode("ascii", "replace").splitlines()
    if status != 0 or len(lines) < len(pictures) or any(len(line.split()) != 6 for line in lines[:len(pictures)]):
        raise AssertionError("thumbnail_host.exe ended with status %d (a crash?); its output:\n%s\n%s" % (
            status, out.decode("utf-8", "replace")[-3000:], err.decode("utf-8", "replace")[-3000:]))
    unload = None
    if len(lines) > len(pictures):
        unload = int(lines[len(pictures)].split()[1], 16)
    return [Answer(line, output) for line, output in zip(lines, outputs)], unload


def reference(converter, side, data, folder):
    """The desktop converter's thumbnail of the picture file `data`: (width, height, RGB bytes)."""
    picture = os.path.join(folder, "reference-picture")
    output = os.path.join(folder, "reference.png")
    with open(picture, "wb") as f:
        f.write(data)
    status, _, err = desktop.run(converter, ["-s", str(side), picture, output], folder)
    assert status == 0, err
    return png_image(output)
