"""The command-line table, tests/command_lines.txt, as Python data: the files
the runs start among (`Fixture`) and the runs (`Row`). Every platform's test
runs the rows it can express; `make_fixtures` makes the files in a folder.

    fixtures, rows = command_lines.load()
"""
import collections
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import model  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
TABLE = os.path.join(os.path.dirname(HERE), "command_lines.txt")

# The table's message words and their numbers (tests/model.py: MESSAGES).
MESSAGE_NUMBERS = {
    "file-not-found": model.FILE_NOT_FOUND,
    "usage": model.USAGE,
    "command-line-error": model.COMMAND_LINE_ERROR,
    "too-many-parameters": model.TOO_MANY_PARAMETERS,
    "unknown-parameter": model.UNKNOWN_PARAMETER,
    "file-name-missing": model.FILE_NAME_MISSING,
    "unknown-graphic-format": model.UNKNOWN_GRAPHIC_FORMAT,
}

# What each kind of file holds; a folder holds no bytes.
NOT_A_PICTURE = b"\x3c\x00" + bytes(100)


def disk_image():
    """A 35-track disk image whose one file is a $3C00 picture: the image begins with that file's
    first sector, whose link is no load address."""
    disk = model.DiskImage(name=b"PICTURES")
    disk.add(b"PIC.FLI", model.LOAD_ADDRESS["3C00"] + bytes(range(256)) * 67)
    return disk.image()


KINDS = {"not-a-picture": NOT_A_PICTURE, "empty": b"", "one-zero-byte": b"\x00", "folder": None,
         "disk-image": disk_image()}

Fixture = collections.namedtuple("Fixture", "name kind exact")
# tail: bytes; message: its number; mixed: True/False when the parser takes the tail (None when it
# refuses it); name: the picture name up to its first 0 byte (None when refused); exact: see the table.
Row = collections.namedtuple("Row", "tail message mixed name exact line")

ESCAPES = {"\\": b"\\", '"': b'"', "t": b"\t", "r": b"\r", "n": b"\n", "0": b"\0"}


def words(line, number):
    """The words of one line: bare words as str, quoted words as bytes."""
    out, at = [], 0
    while at < len(line):
        if line[at] == " ":
            at += 1
            continue
        if line[at] != '"':
            end = line.find(" ", at)
            end = len(line) if end < 0 else end
            out.append(line[at:end])
            at = end
            continue
        value, at = bytearray(), at + 1
        while True:
            if at >= len(line):
                raise ValueError("%s:%d: unterminated quoted word" % (TABLE, number))
            c = line[at]
            if c == '"':
                at += 1
                break
            if c == "\\":
                e = line[at + 1]
                if e == "x":
                    value.append(int(line[at + 2:at + 4], 16))
                    at += 4
                    continue
                if e not in ESCAPES:
                    raise ValueError("%s:%d: unknown escape \\%s" % (TABLE, number, e))
                value += ESCAPES[e]
                at += 2
                continue
            value += c.encode("utf-8")
            at += 1
        out.append(bytes(value))
    return out


def load():
    """The table's fixtures and rows, in the table's order."""
    fixtures, rows = [], []
    with open(TABLE, encoding="utf-8") as f:
        for number, text in enumerate(f, start=1):
            text = text.rstrip("\n")
            if not text.strip() or text.lstrip().startswith("#"):
                continue
            w = words(text, number)
            exact = w[-1] == "exact"
            if exact:
                w = w[:-1]
            if w[0] == "file" and len(w) == 3 and w[2] in KINDS:
                fixtures.append(Fixture(w[1], w[2], exact))
            elif w[0] == "run" and len(w) in (3, 5) and w[2] in MESSAGE_NUMBERS:
                mixed = None if len(w) == 3 else {"plain": False, "mixed": True}[w[3]]
                rows.append(Row(w[1], MESSAGE_NUMBERS[w[2]], mixed, w[4] if len(w) == 5 else None, exact, number))
            else:
                raise ValueError("%s:%d: not a row: %r" % (TABLE, number, text))
    return fixtures, rows


def make_fixtures(folder, fixtures, exact=True):
    """Makes the fixtures in `folder` (with exact=False, only those every
    platform names alike); returns the names made."""
    made = set()
    for fixture in fixtures:
        if fixture.exact and not exact:
            continue
        path = os.path.join(os.fsencode(folder), fixture.name)
        data = KINDS[fixture.kind]
        if data is None:
            os.mkdir(path)
        else:
            with open(path, "wb") as f:
                f.write(data)
        made.add(fixture.name)
    return made


def names_fixture_left_out(row, fixtures, made):
    """True when `row` names a fixture that was not made."""
    return row.name is not None and any(f.name == row.name and f.name not in made for f in fixtures)
