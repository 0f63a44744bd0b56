"""End-to-end tests of quillet.exe in DOSBox: console output and exit status of
every command-line outcome, snapshots of every layout and colour mode, names,
and snapshots onto a read-only and a full disk.

    dos_tests.py --exe quillet.exe [--desktop quillet] CASE

The desktop binary, when given, must print the same bytes and write the same
snapshots."""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # keep the source folder clean
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.dirname(HERE)]
import fat  # noqa: E402
import fixtures  # noqa: E402
import harness  # noqa: E402
import model  # noqa: E402

BANNER = model.BANNER
MESSAGES = model.MESSAGES

# (tail after QUILLET.EXE, message). The DOSBox shell drops trailing blanks, so
# tails that end in blanks are left to the desktop and unit tests.
COMMAND_LINES = [
    ("", 3),
    (" -x PIC", 6),
    (" -M PIC", 6),
    (" - m PIC", 6),
    (" -", 4),
    (" -m", 4),
    (" -mx PIC", 4),
    (" -m\tPIC", 4),
    (" -m -m PIC", 5),
    (" -m -x PIC", 5),
    (" -m -", 5),
    (" NOFILE.FLI", 2),
    (" -m NOFILE.FLI", 2),
    (" FOLDER", 2),
    ("  -m  BAD.FLI", 2),  # the name is " BAD.FLI", its blank included
    (" BAD.FLI", 8),       # load address bytes in the wrong order
    (" EMPTY.FLI", 8),
    (" ONE.FLI", 8),       # one byte: 0x00
    ("   -m BAD.FLI", 8),
]

failures = []

OLD_SNAPSHOT = b"an older snapshot, to be replaced or to survive " * 30


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL: " + what)
    return condition


def show(data, limit=200):
    return repr(data if data is None or len(data) <= limit else data[:limit] + b"...")


def errorlevel_lines(tag):
    return ["IF ERRORLEVEL 1 ECHO E1>%sA.TXT" % tag, "IF ERRORLEVEL 2 ECHO E2>%sB.TXT" % tag]


def check_status(folder, tag, what):
    """ERRORLEVEL 1 holds and 2 does not: the status was exactly 1."""
    at_least_1 = (harness.read(folder, tag + "A.TXT") or b"").strip()
    at_least_2 = (harness.read(folder, tag + "B.TXT") or b"").strip()
    check(at_least_1 == b"E1" and at_least_2 == b"", "%s: status 1 (IF ERRORLEVEL 1: %r, 2: %r)" %
          (what, at_least_1, at_least_2))


def desktop_args(tail):
    """The desktop joins its arguments with single blanks behind one blank."""
    assert tail == "" or tail.startswith(" ")
    return [] if tail == "" else tail[1:].split(" ")


def write_command_line_fixtures(folder):
    with open(os.path.join(folder, "BAD.FLI"), "wb") as f:
        f.write(b"\x3c\x00" + fixtures.noise(3, 17216))
    open(os.path.join(folder, "EMPTY.FLI"), "wb").close()
    with open(os.path.join(folder, "ONE.FLI"), "wb") as f:
        f.write(b"\x00")
    os.mkdir(os.path.join(folder, "FOLDER"))


def case_command_line(args):
    with harness.Xvfb() as xvfb:
        folder = tempfile.mkdtemp(prefix="quillet-dos-cli-")
        try:
            shutil.copy(args.exe, os.path.join(folder, "QUILLET.EXE"))
            write_command_line_fixtures(folder)
            commands = []
            for n, (tail, _) in enumerate(COMMAND_LINES):
                commands.append("QUILLET.EXE%s>OUT%d.TXT" % (tail, n))
                commands += errorlevel_lines("L%d" % n)
            box = harness.DosBox(xvfb, {"C": folder}, commands)
            check(box.wait_exit(120) is not None, "DOSBox ran all command lines")
            box.cleanup()
            for n, (tail, message) in enumerate(COMMAND_LINES):
                expected = BANNER + MESSAGES[message]
                got = harness.read(folder, "OUT%d.TXT" % n)
                check(got == expected, "tail %r: output %s, expected message %d" % (tail, show(got), message))
                check_status(folder, "L%d" % n, "tail %r" % tail)
        finally:
            shutil.rmtree(folder, ignore_errors=True)
    if args.desktop:
        folder = tempfile.mkdtemp(prefix="quillet-desktop-cli-")
        try:
            write_command_line_fixtures(folder)
            env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
            for tail, message in COMMAND_LINES:
                run = subprocess.run([args.desktop] + desktop_args(tail), cwd=folder, env=env,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)
                check(run.stdout == BANNER + MESSAGES[message] and run.returncode == 1,
                      "desktop tail %r: output %s, status %d" % (tail, show(run.stdout), run.returncode))
        finally:
            shutil.rmtree(folder, ignore_errors=True)


# (the 128 bytes DOS puts at PSP:80h: length byte, text; message) for tails
# that only a program can hand over. The text after the length is padded
# with a carriage return and then bytes that must not count.
LAUNCHED = [
    (b"", 3),
    (b"   ", 4),
    (b" -m ", 4),
    (b" -m  ", 2),          # the name is one blank
    (b" \0PIC.FLI", 7),     # the name's first byte is 0
    (b"\0", 7),
    (b" " + b"N" * 126, 2),  # 127 bytes: a name of 126
    (b"  -m BAD.FLI", 8),
]
OVERLONG = [128, 255]  # length bytes above the 127 that DOS can hold: message 4


def tail_area(length, text):
    return bytes([length]) + (text + b"\r" + b"X" * 127)[:127]


def case_launched(args):
    runs = [(tail_area(len(text), text), message) for text, message in LAUNCHED]
    runs += [(tail_area(length, b" " + b"L" * 126), 4) for length in OVERLONG]
    with harness.Xvfb() as xvfb:
        folder = tempfile.mkdtemp(prefix="quillet-dos-launch-")
        try:
            shutil.copy(args.exe, os.path.join(folder, "QUILLET.EXE"))
            shutil.copy(args.launcher, os.path.join(folder, "LAUNCHER.EXE"))
            write_command_line_fixtures(folder)
            with open(os.path.join(folder, "TAILS.BIN"), "wb") as f:
                f.write(bytes([len(runs)]) + b"".join(area for area, _ in runs))
            box = harness.DosBox(xvfb, {"C": folder}, ["LAUNCHER.EXE"])
            check(box.wait_exit(120) is not None, "DOSBox ran the launcher")
            box.cleanup()
            results = harness.read(folder, "RESULTS.BIN") or b""
            check(len(results) == 2 * len(runs), "launcher: a result per run (%d bytes)" % len(results))
            for n, (area, message) in enumerate(runs):
                got = harness.read(folder, "OUT%02d.TXT" % n)
                what = "launched tail %r (length %d)" % (area[1:1 + min(area[0], 127)], area[0])
                check(got == BANNER + MESSAGES[message], "%s: output %s, expected message %d" %
                      (what, show(got), message))
                check(results[2 * n:2 * n + 2] == b"\x01\x00", "%s: status 1, ended normally (%r)" %
                      (what, results[2 * n:2 * n + 2]))
        finally:
            shutil.rmtree(folder, ignore_errors=True)
    if args.desktop:
        folder = tempfile.mkdtemp(prefix="quillet-desktop-launch-")
        try:
            write_command_line_fixtures(folder)
            env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
            for text, message in LAUNCHED:
                if b"\0" in text or not (text == b"" or text.startswith(b" ")):
                    continue  # no argument vector can carry it
                argv = [] if text == b"" else text[1:].split(b" ")
                run = subprocess.run([args.desktop.encode()] + argv, cwd=folder, env=env,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)
                check(run.stdout == BANNER + MESSAGES[message] and run.returncode == 1,
                      "desktop tail %r: output %s, status %d" % (text, show(run.stdout), run.returncode))
        finally:
            shutil.rmtree(folder, ignore_errors=True)


def snapshot_until(box, folder, name, old=None, timeout=60):
    """Taps F10 until the snapshot `name` appears in `folder` with other bytes
    than `old` (the picture may still be drawn at the first taps, whose
    presses are then gone)."""
    def written():
        return harness.read(folder, name) not in (None, old)

    end = time.monotonic() + timeout
    while time.monotonic() < end:
        box.key("F10", 0.2)
        if harness.wait_for(written, 1.0):
            return True
    return False


def check_display(box, data, layout, mixed, what):
    """The window shows the picture in the registers' colours: a 6-bit value v
    appears as about 4 v (DOSBox's exact 8-bit scaling is its own)."""
    width, height, rgb = box.window_pixels()
    if not check((width, height) == (320, 200) and len(rgb) == 3 * 64000,
                 "%s: a 320 x 200 window to look at (%dx%d)" % (what, width, height)):
        return
    indices, registers = model.screen(data, mixed)
    wrong = [n for n in range(64000)
             if any(abs(rgb[3 * n + c] - 4 * registers[indices[n]][c]) > 3 for c in range(3))]
    check(not wrong, "%s: the screen shows the picture in its colours (%d pixels differ, first at %s)" %
          (what, len(wrong), wrong[:1]))


def view(box, folder, snapshot, what, tag, old=None, hold=0, display=None):
    """One run of the viewer inside `box` (its lines from viewer_lines with
    `tag`): graphics mode, F10 until `snapshot` appears in `folder` with other
    bytes than `old` (None: F10 once, nothing expected), F10 held for `hold`
    seconds, ESC, text mode again while the PAUSE after it waits, then keys for
    the PAUSE until the line after it has run."""
    if not check(box.wait_graphics(60), "%s: the graphics mode is set" % what):
        if os.environ.get("QUILLET_DOS_SHOTS"):
            box.screenshot(os.path.join(os.environ["QUILLET_DOS_SHOTS"], "failed-%d.png" % len(failures)))
        return
    if snapshot:
        check(snapshot_until(box, folder, snapshot, old), "%s: F10 writes %s" % (what, snapshot))
        if display:
            display()
        if hold:
            box.key("F10", hold)
            time.sleep(0.5)
    else:
        time.sleep(0.5)
        box.key("F10", 0.2)
        time.sleep(1.5)
    box.key("Escape")
    pausing = harness.wait_for(lambda: harness.host_file(box.drive_c, tag + "W.TXT"), 30)
    text = pausing and harness.wait_for(lambda: box.window_size() == box.text_size, 10)
    check(text, "%s: ESC ends the program and restores the text mode (window %s, at start %s)" %
          (what, box.window_size(), box.text_size))
    end = time.monotonic() + 30
    while time.monotonic() < end and not harness.host_file(box.drive_c, tag + "G.TXT"):
        box.key("space")
        harness.wait_for(lambda: harness.host_file(box.drive_c, tag + "G.TXT"), 1.0)


def viewer_lines(tail, tag):
    """Runs the viewer, records its status, then waits in PAUSE (marked by
    files before and after it) so the test can look at the text screen."""
    return (["QUILLET.EXE%s>%s.TXT" % (tail, tag)] + errorlevel_lines(tag) +
            ["ECHO WAIT>%sW.TXT" % tag, "PAUSE", "ECHO GO>%sG.TXT" % tag])


def check_run(folder, tag, what):
    got = harness.read(folder, tag + ".TXT")
    check(got == BANNER, "%s: output is the banner alone, got %s" % (what, show(got)))
    check_status(folder, tag, what)


def desktop_snapshot(args, folder, picture, mixed, snapshot):
    """Runs the desktop viewer on `picture` under its own Xvfb, F10 then ESC;
    returns the snapshot bytes (None if it did not appear)."""
    with harness.Xvfb() as xvfb:
        env = dict(os.environ, DISPLAY=xvfb.display, SDL_AUDIODRIVER="dummy")
        process = subprocess.Popen([args.desktop] + (["-m"] if mixed else []) + [picture], cwd=folder, env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            window = harness.wait_for(lambda: (harness.xdotool(xvfb.display, "search", "--onlyvisible", "--pid",
                                                               str(process.pid)) or "").split("\n")[-1], 30)
            if not window:
                return None
            harness.xdotool(xvfb.display, "windowfocus", "--sync", window)
            end = time.monotonic() + 30
            while time.monotonic() < end and not os.path.exists(os.path.join(folder, snapshot)):
                harness.xdotool(xvfb.display, "keydown", "F10")
                time.sleep(0.1)
                harness.xdotool(xvfb.display, "keyup", "F10")
                harness.wait_for(lambda: os.path.exists(os.path.join(folder, snapshot)), 1.0)
            harness.xdotool(xvfb.display, "key", "Escape")
            process.wait(30)
        except subprocess.TimeoutExpired:
            pass
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
    return harness.read(folder, snapshot)


def case_picture(args, layout, mixed):
    what = "layout $%s%s" % (layout.upper(), " -m" if mixed else "")
    data = fixtures.fixture(layout, seed=int(layout, 16) + mixed)
    expected = model.snapshot(data, mixed)
    tail = (" -m" if mixed else "") + " PIC.FLI"
    with harness.Xvfb() as xvfb:
        folder = tempfile.mkdtemp(prefix="quillet-dos-pic-")
        try:
            shutil.copy(args.exe, os.path.join(folder, "QUILLET.EXE"))
            with open(os.path.join(folder, "PIC.FLI"), "wb") as f:
                f.write(data)
            # An older snapshot is replaced; a held F10 writes the file again and again.
            with open(os.path.join(folder, "PIC.BMP"), "wb") as f:
                f.write(OLD_SNAPSHOT)
            box = harness.DosBox(xvfb, {"C": folder}, viewer_lines(tail, "RUN") + ["ECHO AFTER>AFTER.TXT"])
            box.find_window()
            view(box, folder, "PIC.bmp", what, "RUN", old=OLD_SNAPSHOT, hold=1.0,
                 display=lambda: check_display(box, data, layout, mixed, what))
            check(box.wait_exit(60) is not None, what + ": DOSBox ends")
            box.cleanup()
            got = harness.read(folder, "PIC.bmp")
            check(got == expected, "%s: snapshot matches the model (%s bytes)" % (what, len(got or b"")))
            check_run(folder, "RUN", what)
            check(harness.read(folder, "AFTER.TXT") is not None, what + ": the DOS prompt runs commands afterwards")
            check(harness.host_file(folder, "PIC.$$$") is None, what + ": no temporary file left")
        finally:
            shutil.rmtree(folder, ignore_errors=True)
    if args.desktop:
        folder = tempfile.mkdtemp(prefix="quillet-desktop-pic-")
        try:
            with open(os.path.join(folder, "PIC.FLI"), "wb") as f:
                f.write(data)
            got = desktop_snapshot(args, folder, "PIC.FLI", mixed, "PIC.bmp")
            check(got == expected, "%s: the desktop snapshot is the same (%s bytes)" % (what, len(got or b"")))
        finally:
            shutil.rmtree(folder, ignore_errors=True)


def case_names(args):
    """Folders, a name longer than 8.3 in all, a name without extension, and a
    file longer than the picture buffer, in one DOSBox run."""
    pictures = [
        # (DOS name, host path, snapshot host path, data, layout)
        ("C:\\PICS\\A.FLI", "PICS/A.FLI", "PICS/A.bmp", fixtures.fixture("3c00", 7), "3c00"),
        ("PICS\\DEEPER\\LONGNAME.FP", "PICS/DEEPER/LONGNAME.FP", "PICS/DEEPER/LONGNAME.bmp",
         fixtures.fixture("3ff0", 8), "3ff0"),
        ("NOEXT", "NOEXT", "NOEXT.bmp", fixtures.fixture("3b00", 9), "3b00"),
        ("BIG.FP", "BIG.FP", "BIG.bmp", fixtures.fixture("3ff0", 10, length=40000), "3ff0"),
    ]
    with harness.Xvfb() as xvfb:
        folder = tempfile.mkdtemp(prefix="quillet-dos-names-")
        try:
            shutil.copy(args.exe, os.path.join(folder, "QUILLET.EXE"))
            commands = []
            for n, (name, path, _, data, _) in enumerate(pictures):
                os.makedirs(os.path.dirname(os.path.join(folder, path)), exist_ok=True)
                with open(os.path.join(folder, path), "wb") as f:
                    f.write(data)
                commands += viewer_lines(" " + name, "RUN%d" % n)
            box = harness.DosBox(xvfb, {"C": folder}, commands)
            box.find_window()
            for n, (name, path, snapshot, data, layout) in enumerate(pictures):
                where = os.path.join(folder, os.path.dirname(snapshot))
                view(box, where, os.path.basename(snapshot), name, "RUN%d" % n)
            check(box.wait_exit(60) is not None, "names: DOSBox ends")
            box.cleanup()
            for n, (name, path, snapshot, data, layout) in enumerate(pictures):
                where = os.path.join(folder, os.path.dirname(snapshot))
                got = harness.read(where, os.path.basename(snapshot))
                check(got == model.snapshot(data, False), "%s: snapshot %s matches the model" % (name, snapshot))
                check_run(folder, "RUN%d" % n, name)
        finally:
            shutil.rmtree(folder, ignore_errors=True)


def case_read_only(args):
    """The picture on a read-only drive (a folder mounted as CD-ROM): F10 cannot
    create the file; the old snapshot stays, the viewer goes on to ESC."""
    data = fixtures.fixture("3c00", 11)
    with harness.Xvfb() as xvfb:
        folder = tempfile.mkdtemp(prefix="quillet-dos-ro-")
        cdrom = tempfile.mkdtemp(prefix="quillet-dos-cdrom-")
        try:
            shutil.copy(args.exe, os.path.join(folder, "QUILLET.EXE"))
            with open(os.path.join(cdrom, "PIC.FLI"), "wb") as f:
                f.write(data)
            with open(os.path.join(cdrom, "PIC.BMP"), "wb") as f:
                f.write(OLD_SNAPSHOT)
            commands = viewer_lines(" D:\\PIC.FLI", "RUN") + ["COPY D:\\PIC.BMP C:\\OLD.BMP", "DIR D:\\ >DIRD.TXT"]
            box = harness.DosBox(xvfb, {"C": folder, "D": cdrom + " -t cdrom"}, commands)
            box.find_window()
            view(box, folder, None, "read-only drive", "RUN")
            check(box.wait_exit(60) is not None, "read-only drive: DOSBox ends")
            box.cleanup()
            check(harness.read(folder, "OLD.BMP") == OLD_SNAPSHOT, "read-only drive: the old snapshot is intact")
            check(b"$$$" not in (harness.read(folder, "DIRD.TXT") or b"$$$"), "read-only drive: no temporary file")
            check_run(folder, "RUN", "read-only drive")
        finally:
            shutil.rmtree(folder, ignore_errors=True)
            shutil.rmtree(cdrom, ignore_errors=True)


def case_full_disk(args):
    """The picture on a floppy image with room for part of a snapshot only:
    the writes fail, the partial file goes, the old snapshot stays."""
    data = fixtures.fixture("3ff0", 12)
    files = [("PIC.FP", data), ("PIC.BMP", OLD_SNAPSHOT), ("FILLER.DAT", b"\xAA" * 270000)]
    free = fat.free_bytes(files)
    assert 1078 < free < 65078, free
    with harness.Xvfb() as xvfb:
        folder = tempfile.mkdtemp(prefix="quillet-dos-full-")
        try:
            shutil.copy(args.exe, os.path.join(folder, "QUILLET.EXE"))
            image = os.path.join(folder, "floppy.img")
            with open(image, "wb") as f:
                f.write(fat.make_image(files))
            commands = viewer_lines(" -m A:\\PIC.FP", "RUN") + ["DIR A:\\ >DIRA.TXT"]
            box = harness.DosBox(xvfb, {"C": folder, "A": ("imgmount", "%s -t floppy" % image)}, commands)
            box.find_window()
            view(box, folder, None, "full disk", "RUN")
            check(box.wait_exit(60) is not None, "full disk: DOSBox ends")
            box.cleanup()
            with open(image, "rb") as f:
                after = fat.list_files(f.read())
            check(after.get("PIC.BMP") == OLD_SNAPSHOT, "full disk: the old snapshot is intact")
            check(after.get("PIC.FP") == data, "full disk: the picture is intact")
            check(not any(name.endswith(".$$$") for name in after), "full disk: no temporary file, got %s" %
                  sorted(after))
            check(b"PIC" in (harness.read(folder, "DIRA.TXT") or b""), "full disk: the drive was readable")
            check_run(folder, "RUN", "full disk")
        finally:
            shutil.rmtree(folder, ignore_errors=True)


def case_own_name(args):
    """Pictures whose snapshot name reaches the picture itself, in DOS's way of reading names (letter case,
    the extension cut to three letters): F10 writes nothing, the picture stays, the viewer goes on."""
    pictures = [("pic.bmp", "PIC.BMP", fixtures.fixture("3c00", 21)),      # (typed, host name, bytes)
                ("OTHER.BMPX", "OTHER.BMP", fixtures.fixture("3b00", 22))]
    with harness.Xvfb() as xvfb:
        folder = tempfile.mkdtemp(prefix="quillet-dos-own-")
        try:
            shutil.copy(args.exe, os.path.join(folder, "QUILLET.EXE"))
            commands = []
            for n, (typed, host, data) in enumerate(pictures):
                with open(os.path.join(folder, host), "wb") as f:
                    f.write(data)
                commands += viewer_lines(" " + typed, "RUN%d" % n)
            box = harness.DosBox(xvfb, {"C": folder}, commands)
            box.find_window()
            for n, (typed, _, _) in enumerate(pictures):
                view(box, folder, None, typed, "RUN%d" % n)
            check(box.wait_exit(60) is not None, "own name: DOSBox ends")
            box.cleanup()
            for n, (typed, host, data) in enumerate(pictures):
                check(harness.read(folder, host) == data, "%s: the picture is intact" % typed)
                check_run(folder, "RUN%d" % n, typed)
            left = sorted(name for name in os.listdir(folder) if "$$" in name)
            check(not left, "own name: no temporary file, got %s" % left)
        finally:
            shutil.rmtree(folder, ignore_errors=True)


def case_temporary_taken(args):
    """Files at the temporary names are never truncated: the spare name serves when the first is taken
    (by a file of the user's, or by the picture itself); with both taken nothing is written."""
    runs = [
        # (picture, files there before: {name: bytes}, snapshot written)
        ("A.FLI", {"A.$$$": b"a file of the user's"}, True),
        ("B.$$$", {}, True),  # the picture itself holds the first name
        ("C.FLI", {"C.$$$": b"one of the user's", "C.$$_": b"and another", "C.BMP": OLD_SNAPSHOT}, False),
    ]
    data = {name: fixtures.fixture("3c00", 30 + n) for n, (name, _, _) in enumerate(runs)}
    with harness.Xvfb() as xvfb:
        folder = tempfile.mkdtemp(prefix="quillet-dos-taken-")
        try:
            shutil.copy(args.exe, os.path.join(folder, "QUILLET.EXE"))
            commands = []
            for n, (picture, present, _) in enumerate(runs):
                with open(os.path.join(folder, picture), "wb") as f:
                    f.write(data[picture])
                for name, content in present.items():
                    with open(os.path.join(folder, name), "wb") as f:
                        f.write(content)
                commands += viewer_lines(" " + picture, "RUN%d" % n)
            box = harness.DosBox(xvfb, {"C": folder}, commands)
            box.find_window()
            for n, (picture, _, written) in enumerate(runs):
                snapshot = picture.split(".")[0] + ".bmp"
                view(box, folder, snapshot if written else None, picture, "RUN%d" % n,
                     old=harness.read(folder, snapshot))
            check(box.wait_exit(60) is not None, "temporary names taken: DOSBox ends")
            box.cleanup()
            for n, (picture, present, written) in enumerate(runs):
                stem = picture.split(".")[0]
                check(harness.read(folder, picture) == data[picture], "%s: the picture is intact" % picture)
                for name, content in present.items():
                    check(harness.read(folder, name) == content, "%s: %s is intact" % (picture, name))
                got = harness.read(folder, stem + ".bmp")
                if written:
                    check(got == model.snapshot(data[picture], False), "%s: the snapshot matches the model" % picture)
                ours = [stem + ".$$$", stem + ".$$_"]
                left = [name for name in ours if name not in present and name != picture
                        and harness.host_file(folder, name)]
                check(not left, "%s: no temporary file left, got %s" % (picture, left))
                check_run(folder, "RUN%d" % n, picture)
        finally:
            shutil.rmtree(folder, ignore_errors=True)


def case_read_only_snapshot(args):
    """An old snapshot with the read-only attribute (on a floppy image, where DOS keeps attributes):
    it stays, nothing else is written, the viewer goes on."""
    data = fixtures.fixture("3c00", 13)
    files = [("PIC.FLI", data), ("PIC.BMP", OLD_SNAPSHOT, fat.READ_ONLY | fat.ARCHIVE)]
    with harness.Xvfb() as xvfb:
        folder = tempfile.mkdtemp(prefix="quillet-dos-rosnap-")
        try:
            shutil.copy(args.exe, os.path.join(folder, "QUILLET.EXE"))
            image = os.path.join(folder, "floppy.img")
            with open(image, "wb") as f:
                f.write(fat.make_image(files))
            commands = viewer_lines(" A:\\PIC.FLI", "RUN") + ["DIR A:\\ >DIRA.TXT"]
            box = harness.DosBox(xvfb, {"C": folder, "A": ("imgmount", "%s -t floppy" % image)}, commands)
            box.find_window()
            view(box, folder, None, "read-only snapshot", "RUN")
            check(box.wait_exit(60) is not None, "read-only snapshot: DOSBox ends")
            box.cleanup()
            attributes = {}
            with open(image, "rb") as f:
                after = fat.list_files(f.read(), attributes)
            check(after.get("PIC.BMP") == OLD_SNAPSHOT, "read-only snapshot: the old snapshot is intact")
            check(attributes.get("PIC.BMP", 0) & fat.READ_ONLY, "read-only snapshot: still read-only")
            check(after.get("PIC.FLI") == data, "read-only snapshot: the picture is intact")
            check(sorted(after) == ["PIC.BMP", "PIC.FLI"], "read-only snapshot: no other file, got %s" % sorted(after))
            check(b"PIC" in (harness.read(folder, "DIRA.TXT") or b""), "read-only snapshot: the drive was readable")
            check_run(folder, "RUN", "read-only snapshot")
        finally:
            shutil.rmtree(folder, ignore_errors=True)


DEMO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "demo")


def case_demo(args):
    """The committed demo pictures, each layout and both ways of showing the
    two-frame one, in one DOSBox run: snapshots against the model and, where
    built, the desktop."""
    shows = [("demo.fli", "DEMO.FLI", False, "3c00"), ("demo3b.fli", "DEMO3B.FLI", False, "3b00"),
             ("interlace.fp", "LACE.FP", False, "3ff0"), ("interlace.fp", "LACEMIX.FP", True, "3ff0")]
    shows = [show for show in shows if os.path.exists(os.path.join(DEMO, show[0]))]
    if not shows:
        print("demo: no demo pictures to show")
        return
    with harness.Xvfb() as xvfb:
        folder = tempfile.mkdtemp(prefix="quillet-dos-demo-")
        try:
            shutil.copy(args.exe, os.path.join(folder, "QUILLET.EXE"))
            commands = []
            for n, (source, name, mixed, _) in enumerate(shows):
                shutil.copy(os.path.join(DEMO, source), os.path.join(folder, name))
                commands += viewer_lines((" -m " if mixed else " ") + name, "RUN%d" % n)
            box = harness.DosBox(xvfb, {"C": folder}, commands)
            box.find_window()
            for n, (source, name, mixed, layout) in enumerate(shows):
                view(box, folder, name.split(".")[0] + ".bmp", name, "RUN%d" % n)
            check(box.wait_exit(60) is not None, "demo: DOSBox ends")
            box.cleanup()
            for n, (source, name, mixed, layout) in enumerate(shows):
                with open(os.path.join(folder, name), "rb") as f:
                    expected = model.snapshot(f.read(), mixed)
                got = harness.read(folder, name.split(".")[0] + ".bmp")
                check(got == expected, "%s: snapshot matches the model" % name)
                check_run(folder, "RUN%d" % n, name)
                if args.desktop:
                    desktop_folder = tempfile.mkdtemp(prefix="quillet-desktop-demo-")
                    try:
                        shutil.copy(os.path.join(folder, name), desktop_folder)
                        got = desktop_snapshot(args, desktop_folder, name, mixed, name.split(".")[0] + ".bmp")
                        check(got == expected, "%s: the desktop snapshot is the same" % name)
                    finally:
                        shutil.rmtree(desktop_folder, ignore_errors=True)
        finally:
            shutil.rmtree(folder, ignore_errors=True)


CASES = {
    "command-line": case_command_line,
    "names": case_names,
    "read-only": case_read_only,
    "full-disk": case_full_disk,
    "own-name": case_own_name,
    "temporary-taken": case_temporary_taken,
    "read-only-snapshot": case_read_only_snapshot,
    "demo": case_demo,
    "launched": case_launched,
}
for _layout in ("3b00", "3c00", "3ff0"):
    for _mixed in (False, True):
        CASES["picture-%s%s" % (_layout, "-m" if _mixed else "")] = \
            (lambda layout, mixed: lambda args: case_picture(args, layout, mixed))(_layout, _mixed)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--desktop")
    parser.add_argument("--launcher", help="launcher.exe, for the case launched")
    parser.add_argument("case", choices=sorted(CASES))
    args = parser.parse_args()
    args.exe = os.path.abspath(args.exe)
    if args.desktop:
        args.desktop = os.path.abspath(args.desktop)
    if args.launcher:
        args.launcher = os.path.abspath(args.launcher)
    CASES[args.case](args)
    print("%s: %s" % (args.case, "FAILED (%d)" % len(failures) if failures else "passed"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
