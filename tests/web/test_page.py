"""The page in a real headless Chromium: every layout in both colour modes
through ?open= and through the file chooser (canvas and F10's download
against the model), the keys (a held F10 is one snapshot, ESC back to the
console), the on-screen buttons, every command-line outcome's console text
(the same as the desktop's, when the desktop program is given), odd files,
and what ?open= does with errors, other origins and encoded names."""
import functools
import os
import random
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True  # keep the source folder clean
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from pykit import browser, command_lines, pngread  # noqa: E402
from pykit.browser import BANNER, MESSAGES, model, setUpModule, tearDownModule  # noqa: E402,F401
from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.support.ui import Select  # noqa: E402

NOT_FOUND = MESSAGES[model.FILE_NOT_FOUND]
USAGE = MESSAGES[model.USAGE]
BAD_LINE = MESSAGES[model.COMMAND_LINE_ERROR]
TOO_MANY = MESSAGES[model.TOO_MANY_PARAMETERS]
UNKNOWN_PARAMETER = MESSAGES[model.UNKNOWN_PARAMETER]
NAME_MISSING = MESSAGES[model.FILE_NAME_MISSING]
UNKNOWN_FORMAT = MESSAGES[model.UNKNOWN_GRAPHIC_FORMAT]

# A file whose load address no layout has ($3C00 with its bytes swapped).
NOT_A_PICTURE = bytes([0x3C, 0x00]) + bytes(100)


def noise(load_address, size, seed):
    """A picture file of seeded random bytes: every bit pair and nibble occurs."""
    return load_address.to_bytes(2, "little") + random.Random(seed).randbytes(size - 2)


with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "demo", "interlace.fp"), "rb") as f:
    INTERLACE = f.read()

PICTURES = {
    "noise.fli": noise(0x3C00, 17218, 1),
    "noise3b.fli": noise(0x3B00, 17474, 2),
    "noise.fp": noise(0x3FF0, 33594, 3),
    "short.fp": noise(0x3FF0, 20000, 4),   # frame 2 lies past the end: black there
    # The two-frame demo packed in both packers' styles: shown as the demo itself.
    "packed80.fp": model.pack(INTERLACE, 0x80),
    "packed01.fp": model.pack(INTERLACE, 0x01, b"\x1a" * 65),
    "packedcut.fp": model.pack(INTERLACE, 0x80)[:12000],    # the data ends early: black after it
}


def snapshot_name(picture):
    return picture.split(".")[0] + ".bmp"


# A name wider than a tile, with separators to wrap at.
LONG_NAME = "a_very_long-picture name.with_separators-inside.fli"

LAYOUT_WORDS = {0x3C00: "$3C00 FLI", 0x3B00: "$3B00 FLI", 0x3FF0: "$3FF0 two frames"}


def layout_words(data):
    """A picture's layout as the view's caption words it."""
    return "packed" if model.is_packed(data) else LAYOUT_WORDS[int.from_bytes(data[:2], "little")]


class Case(browser.PageCase):
    def check_shown(self, name, data, mixed):
        """The view shows `data` as the model says, titled and focused."""
        self.assertTrue(self.view_shown())
        self.assertEqual(self.driver.title, "Quillet - " + name)
        self.assertEqual(self.console(), BANNER)
        self.assertEqual(self.driver.execute_script("return document.activeElement.id"), "screen")
        self.assertTrue(self.canvas_rgba() == browser.expected_rgba(data, mixed), "canvas differs from the model")
        self.assertEqual(self.driver.find_element(browser.By.ID, "caption").text, name + " \u2014 " + layout_words(data))

    def check_snapshot(self, name, data, mixed, key="F10"):
        """F10 (or the Save button) offers the model's snapshot as a download."""
        before = self.status()[2]
        if key == "F10":
            self.tap("F10")
        else:
            self.driver.find_element(browser.By.ID, "save").click()
        self.assertEqual(self.status()[2], before + 1)
        self.assertTrue(self.download(snapshot_name(name)) == model.snapshot(data, mixed),
                        "snapshot differs from the model")
        self.clear_downloads()

    def tile_rgb(self, index):
        data = self.driver.execute_script("""
            const small = document.querySelectorAll('#tiles .tile')[arguments[0]].querySelector('canvas');
            const pixels = small.getContext('2d').getImageData(0, 0, small.width, small.height).data;
            let text = '';
            for (let i = 0; i < pixels.length; i += 4) text += String.fromCharCode(pixels[i], pixels[i + 1], pixels[i + 2]);
            return btoa(text);""", index)
        return browser.base64.b64decode(data)

    def status_value(self, key):
        return self.driver.execute_script("return document.body.dataset[arguments[0]]", key)

    def tiles(self):
        """Each tile's name, its words when it has no picture, and whether it has the focus."""
        return self.driver.execute_script("""
            return Array.from(document.querySelectorAll('#tiles .tile'), (tile) =>
              [tile.querySelector('.name').textContent, tile.dataset.odd || '', document.activeElement === tile]);""")

    def clear_downloads(self):
        for entry in os.listdir(browser.BROWSER.downloads):
            os.remove(os.path.join(browser.BROWSER.downloads, entry))

    def back(self):
        self.tap("Escape")
        self.wait(lambda: self.status()[0] == "console", "the console after ESC")
        self.assertFalse(self.view_shown())

    def view_each_picture(self, start, then=None):
        """Every picture of PICTURES in both colour modes: `start(name, mixed)`
        starts its run and checks how it began; then the screen and the F10
        snapshot against the model, ESC back to the console, and `then()`."""
        for name, data in PICTURES.items():
            for mixed in (False, True):
                with self.subTest(picture=name, mixed=mixed):
                    start(name, mixed)
                    self.check_shown(name, data, mixed)
                    self.check_snapshot(name, data, mixed)
                    self.back()
                    if then is not None:
                        then()

    def start_line(self, name, mixed):
        """Runs the command line of `name` (with -m when `mixed`) to its view."""
        self.assertEqual(self.run_line(("-m " if mixed else "") + name), "view")


class Pictures(Case):
    def test_every_layout_in_both_colour_modes_through_the_address(self):
        for name, data in PICTURES.items():
            self.site.put(name, data)

        def start(name, mixed):
            self.assertEqual(self.load("?open=" + name + ("&mixed=1" if mixed else "")), "view")
            self.assertEqual(self.field().get_attribute("value"), ("-m " if mixed else "") + name)

        self.view_each_picture(start)

    def test_every_layout_in_both_colour_modes_through_the_chooser(self):
        self.load()
        self.choose(PICTURES)
        # The first file chosen fills an empty command line.
        self.assertIn(self.field().get_attribute("value"), PICTURES)

        def console_again():
            self.assertEqual(self.driver.title, "Quillet")
            self.assertEqual(self.driver.execute_script("return document.activeElement.id"), "tail")

        self.view_each_picture(self.start_line, console_again)

    def test_whole_device_pixels_that_fit(self):
        name = "noise.fli"
        self.site.put(name, PICTURES[name])
        cases = [  # CSS pixels of the viewport, device pixels per CSS pixel
            (1000, 800, 1), (700, 500, 1), (1300, 400, 1), (300, 200, 1), (800, 600, 2), (900, 700, 1.5)]
        try:
            for width, height, ratio in cases:
                with self.subTest(width=width, height=height, ratio=ratio):
                    self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
                        "width": width, "height": height, "deviceScaleFactor": ratio, "mobile": False})
                    self.assertEqual(self.load("?open=" + name), "view")
                    css_width, css_height, bar, rendering = self.driver.execute_script("""
                        const canvas = document.getElementById('screen');
                        const box = canvas.getBoundingClientRect();
                        return [box.width, box.height, document.getElementById('bar').offsetHeight,
                                getComputedStyle(canvas).imageRendering];""")
                    # Layout rounds sizes to 1/64 CSS pixel; painting snaps them to device pixels.
                    scale = round(css_width * ratio / 320)
                    self.assertGreaterEqual(scale, 1)
                    self.assertAlmostEqual(css_width * ratio, 320 * scale, delta=ratio / 64)
                    self.assertAlmostEqual(css_height * ratio, 200 * scale, delta=ratio / 64)
                    fits = lambda s: 320 * s <= width * ratio and 200 * s <= (height - bar) * ratio  # noqa: E731
                    self.assertTrue(scale == 1 or fits(scale))
                    self.assertFalse(fits(scale + 1))
                    self.assertEqual(rendering, "pixelated")
                    self.back()
        finally:
            self.driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})


class Keys(Case):
    def setUp(self):
        super().setUp()
        self.name, self.data = "keys.fli", PICTURES["noise3b.fli"]
        self.site.put(self.name, self.data)
        self.assertEqual(self.load("?open=" + self.name), "view")
        self.snapshot = model.snapshot(self.data, False)

    def test_one_snapshot_per_press(self):
        self.tap("F10")
        self.assertEqual(self.status()[2], 1)
        # Held: the keyboard's auto-repeat events are not presses.
        self.key("down", "F10")
        for _ in range(8):
            self.key("down", "F10", repeat=True)
        self.assertEqual(self.status()[2], 2)
        self.key("up", "F10")
        self.tap("F10")
        self.assertEqual(self.status()[2], 3)
        names = self.downloaded(3)
        self.assertEqual(len(names), 3)
        for entry in names:
            with open(os.path.join(browser.BROWSER.downloads, entry), "rb") as f:
                self.assertTrue(f.read() == self.snapshot, "%s differs from the model" % entry)
        self.assertTrue(self.view_shown())

    def test_escape_returns_to_a_ready_console(self):
        self.back()
        self.assertEqual(self.driver.title, "Quillet")
        self.assertEqual(self.console(), BANNER)
        self.assertEqual(self.driver.execute_script("return document.activeElement.id"), "tail")
        # The next command line runs as the first did.
        other = "other.fp"
        self.site.put(other, PICTURES["noise.fp"])
        self.choose({other: PICTURES["noise.fp"]})
        self.assertEqual(self.run_line("-m " + other), "view")
        self.check_shown(other, PICTURES["noise.fp"], True)
        self.back()
        self.assertEqual(self.status()[2], 0)

    def test_escape_while_f10_is_held(self):
        self.key("down", "F10")
        self.key("down", "Escape")
        self.wait(lambda: self.status()[0] == "console", "the console after ESC")
        self.key("up", "Escape")
        self.key("up", "F10")
        self.assertEqual(self.status()[2], 1)
        self.assertTrue(self.download(snapshot_name(self.name)) == self.snapshot)

    def test_other_keys_do_nothing(self):
        for key, code in (("a", 65), ("F9", 120), ("Enter", 13), ("F11", 122)):
            for kind in ("rawKeyDown", "keyUp"):
                self.driver.execute_cdp_cmd("Input.dispatchKeyEvent", {
                    "type": kind, "key": key, "code": key, "windowsVirtualKeyCode": code})
        self.assertEqual(self.status()[0], "view")
        self.assertEqual(self.status()[2], 0)
        self.check_shown(self.name, self.data, False)

    def test_buttons(self):
        self.check_snapshot(self.name, self.data, False, key="Save")
        self.assertEqual(self.driver.execute_script("return document.activeElement.id"), "screen")
        self.driver.find_element(browser.By.ID, "back").click()
        self.wait(lambda: self.status()[0] == "console", "the console after Back")
        self.assertEqual(self.status()[2], 1)


class CommandLines(Case):
    # The table's files (tests/command_lines.txt), folders left out: the
    # page's files come from its file chooser.
    TABLE_FIXTURES, TABLE_ROWS = command_lines.load()
    FILES = {f.name.decode("utf-8"): command_lines.KINDS[f.kind] for f in TABLE_FIXTURES if f.kind != "folder"}

    def setUp(self):
        super().setUp()
        self.load()
        self.choose(self.FILES)

    def check(self, cases):
        """Each typed line gives the banner and its message in the console;
        the desktop, given the line as one argument, prints the same."""
        for line, message in cases:
            with self.subTest(line=line if len(line) < 40 else "%d characters" % len(line)):
                self.assertEqual(self.run_line(line), "console")
                self.assertEqual(self.console(), BANNER + message)
                self.assertEqual(self.driver.title, "Quillet")
                if browser.DESKTOP and "\0" not in line:
                    self.assertEqual(browser.console_text(self.desktop(line)), self.console())

    def desktop(self, line):
        """What the desktop program prints for the tail " " + line (no
        arguments for the empty line), run among the same files."""
        with tempfile.TemporaryDirectory() as folder:
            for name, data in self.FILES.items():
                with open(os.path.join(folder, name), "wb") as f:
                    f.write(data)
            env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
            done = subprocess.run([browser.DESKTOP] + ([line] if line else []), cwd=folder, env=env,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  timeout=browser.PAGE_WAIT)
            self.assertEqual(done.returncode, 1)
            return done.stdout

    def test_every_row_of_the_table(self):
        # A typed line is the tail without its first blank; the empty line is
        # the empty tail, so no line gives the tail of one blank.
        made = {name.encode("utf-8") for name in self.FILES}
        cases = []
        for row in self.TABLE_ROWS:
            if not (row.tail == b"" or (row.tail.startswith(b" ") and row.tail != b" ")):
                continue
            if command_lines.names_fixture_left_out(row, self.TABLE_FIXTURES, made):
                continue
            cases.append((row.tail[1:].decode("utf-8"), MESSAGES[row.message]))
        self.check(cases)

    def test_longest_name_and_tail(self):
        # Lengths count UTF-8 bytes: the longest name is 4,095 bytes, the
        # longest tail (one blank and the line) 8,192.
        self.check([
            ("\u00e4" * 2047 + "a", NOT_FOUND),
            ("\u00e4" * 2048, BAD_LINE),
            ("-m " + "a" * 4095, NOT_FOUND),
            (" " * (8191 - 3) + "PIC", UNKNOWN_FORMAT),
            (" " * (8192 - 3) + "PIC", BAD_LINE),
        ])


class Files(Case):
    MEGABYTE = noise(0x3C00, 1 << 20, 7)

    def test_empty_and_one_byte_files(self):
        cases = [("empty.fli", b""), ("one.fli", b"\x00"), ("onef0.fp", b"\xf0")]
        for name, data in cases:
            self.site.put(name, data)
            with self.subTest(name=name, given="address"):
                self.assertEqual(self.load("?open=" + name), "console")
                self.assertEqual(self.console(), BANNER + UNKNOWN_FORMAT)
        self.load()
        self.choose(dict(cases))
        for name, _ in cases:
            with self.subTest(name=name, given="chooser"):
                self.assertEqual(self.run_line(name), "console")
                self.assertEqual(self.console(), BANNER + UNKNOWN_FORMAT)

    def test_a_megabyte_file(self):
        # Only its first 34,999 bytes count.
        name = "mega.fli"
        self.site.put(name, self.MEGABYTE)
        self.assertEqual(self.load("?open=" + name), "view")
        self.check_shown(name, self.MEGABYTE, False)
        self.check_snapshot(name, self.MEGABYTE, False)
        self.back()
        self.choose({name: self.MEGABYTE})
        self.assertEqual(self.run_line(name), "view")
        self.check_shown(name, self.MEGABYTE, False)
        self.check_snapshot(name, self.MEGABYTE, False)

    def test_a_file_given_again_replaces_the_old_one(self):
        self.load()
        self.choose({"pic.fli": NOT_A_PICTURE})
        self.assertEqual(self.run_line("pic.fli"), "console")
        self.assertEqual(self.console(), BANNER + UNKNOWN_FORMAT)
        self.choose({"pic.fli": PICTURES["noise.fli"]})
        self.assertEqual(self.run_line("pic.fli"), "view")
        self.check_shown("pic.fli", PICTURES["noise.fli"], False)

    def test_a_picture_whose_snapshot_name_is_its_own(self):
        # x.bmp's snapshot would be x.bmp: F10 offers nothing, says why in the
        # browser's console, and the page's x.bmp is still the picture.
        name, data = "x.bmp", PICTURES["noise.fli"]
        self.load()
        self.choose({name: data})
        self.assertEqual(self.run_line(name), "view")
        self.driver.execute_script("""
            window.warned = [];
            const warn = console.warn;
            console.warn = (...parts) => { window.warned.push(parts.join(' ')); warn(...parts); };""")
        self.tap("F10")
        self.assertEqual(self.status()[2], 0)
        self.assertEqual(self.driver.execute_script("return window.warned"),
                         ["quillet: snapshot not saved: x.bmp: would replace the picture"])
        self.assertEqual(os.listdir(browser.BROWSER.downloads), [])
        self.assertTrue(self.view_shown())
        self.back()
        self.assertEqual(self.run_line(name), "view")
        self.check_shown(name, data, False)

    def test_dropped_files(self):
        self.load()
        data = PICTURES["noise.fp"]
        self.driver.execute_script("""
            const transfer = new DataTransfer();
            transfer.items.add(new File([Uint8Array.from(atob(arguments[0]), c => c.charCodeAt(0))], 'dropped.fp'));
            document.getElementById('console').dispatchEvent(
              new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));""",
                                   __import__("base64").b64encode(data).decode())
        self.wait(lambda: "dropped.fp" in self.given(), "the page to take the dropped file")
        self.assertEqual(self.field().get_attribute("value"), "dropped.fp")
        # One file dropped opens at once; its name runs again from the command line.
        self.assertEqual(self.wait_run(), "view")
        self.check_shown("dropped.fp", data, False)
        self.back()
        self.assertEqual(self.run_line("dropped.fp"), "view")
        self.check_shown("dropped.fp", data, False)
        self.back()

        # A disk image dropped lists its files: the pictures (as the files
        # themselves), then the others with their reason; Next goes over the
        # pictures only; Up shows the disk image itself.
        disk = model.DiskImage()
        on_disk = {"ROSE.FLI": PICTURES["noise3b.fli"], "NOTES": b"not a picture", "NOISE.FP": PICTURES["noise.fp"]}
        for name, content in on_disk.items():
            disk.add(name.encode("ascii"), content, "SEQ" if name == "NOTES" else "PRG")
        loop = disk.add(b"LOOP", bytes(600))
        disk.link(*loop[-1], *loop[0])  # a chain that comes back to its start
        self.drop({"pics.d64": disk.image()})
        self.wait(lambda: self.status_value("grid") == "4", "the disk image's grid")
        self.assertEqual(self.tiles(), [["NOISE.FP", "", True], ["ROSE.FLI", "", False], ["LOOP", "cannot be read", False],
                                        ["NOTES", "not a picture", False]])
        for index, name in enumerate(("NOISE.FP", "ROSE.FLI")):
            expected = thumbnail_by_converter(name, on_disk[name])
            if expected is not None:
                self.assertTrue(self.tile_rgb(index) == expected, "the tile of %s differs from the converter's" % name)
        runs = self.status()[1]
        self.driver.find_elements(browser.By.CSS_SELECTOR, "#tiles .tile")[0].click()
        self.assertEqual(self.wait_run(runs), "view")
        self.check_shown("NOISE.FP", on_disk["NOISE.FP"], False)
        self.driver.find_element(browser.By.ID, "next").click()
        self.assertEqual(self.wait_run(runs + 1), "view")
        self.check_shown("ROSE.FLI", on_disk["ROSE.FLI"], False)
        self.check_snapshot("ROSE.FLI", on_disk["ROSE.FLI"], False)
        self.assertFalse(self.driver.find_element(browser.By.ID, "next").is_enabled(), "NOTES is no picture")
        self.back()
        self.assertEqual(self.tiles()[1], ["ROSE.FLI", "", True])
        self.driver.find_element(browser.By.ID, "up").click()
        self.wait(lambda: self.status_value("grid") == "1", "the disk image's place")
        self.assertEqual(self.tiles(), [["pics.d64", "disk image", True]])
        self.assertFalse(self.driver.find_element(browser.By.ID, "up").is_displayed())

    def test_dropped_folders(self):
        # Dropped from outside the page: the one folder is the grid's top,
        # its subfolders folders; several folders are folders at the top.
        files = {"pics/b.fp": PICTURES["noise.fp"], "pics/a.fli": PICTURES["noise.fli"],
                 "pics/sub/c.fli": PICTURES["noise3b.fli"], "pics/readme.txt": b"text", "more/d.fli": PICTURES["noise.fli"]}
        for path, data in files.items():
            os.makedirs(os.path.dirname(os.path.join(self.local, path)), exist_ok=True)
            with open(os.path.join(self.local, path), "wb") as f:
                f.write(data)
        cases = [  # the folders dropped, the place shown, its tiles, the first folder's place and tiles
            (["pics"], "pics/", [["sub", "folder", True], ["a.fli", "", False], ["b.fp", "", False],
                                 ["readme.txt", "not a picture", False]], "pics/sub", [["c.fli", "", True]]),
            (["pics", "more"], "/", [["more", "folder", True], ["pics", "folder", False]], "/more", [["d.fli", "", True]]),
        ]
        place = lambda: self.driver.find_element(browser.By.ID, "place").text  # noqa: E731
        for dropped, top, tiles, inner, inner_tiles in cases:
            with self.subTest(dropped=dropped):
                self.load()
                for kind in ("dragEnter", "dragOver", "drop"):
                    self.driver.execute_cdp_cmd("Input.dispatchDragEvent", {
                        "type": kind, "x": 100, "y": 100, "data": {
                            "items": [], "files": [os.path.join(self.local, d) for d in dropped], "dragOperationsMask": 1}})
                self.wait(lambda: self.status_value("grid") == str(len(tiles)), "the dropped folders' grid")
                self.assertEqual((place(), self.tiles()), (top, tiles))
                self.driver.find_elements(browser.By.CSS_SELECTOR, "#tiles .tile")[0].click()
                self.wait(lambda: place() == inner, "the first folder")
                self.assertEqual(self.tiles(), inner_tiles)
                self.driver.find_element(browser.By.ID, "up").click()
                self.wait(lambda: place() == top, "the place above")
                self.assertEqual(self.tiles(), tiles)

    def drop(self, files):
        """Drops files {name: bytes} onto the page."""
        self.driver.execute_script("""
            const transfer = new DataTransfer();
            for (const [name, data] of Object.entries(arguments[0]))
              transfer.items.add(new File([Uint8Array.from(atob(data), c => c.charCodeAt(0))], name));
            document.getElementById('console').dispatchEvent(
              new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));""",
                                   {name: browser.base64.b64encode(data).decode() for name, data in files.items()})


class StallingHandler(browser.serve.Handler):
    """The site, except that a name starting with "stall" gets a length and
    two bytes, and then nothing until the page gives up (closes the
    connection) or the server stops."""
    quiet = True

    def closed_by_page(self):
        readable, _, _ = select.select([self.connection], [], [], 0)
        try:
            return bool(readable) and self.connection.recv(1, socket.MSG_PEEK) == b""
        except OSError:
            return True

    def do_GET(self):
        if os.path.basename(self.path.split("?")[0]).startswith("stall"):
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(len(PICTURES["noise.fli"])))
            self.end_headers()
            self.wfile.write(PICTURES["noise.fli"][:2])
            self.wfile.flush()
            with self.server.lock:
                self.server.stalled += 1
            while not self.server.stopped.wait(0.05) and not self.closed_by_page():
                pass
            with self.server.lock:
                self.server.stalled -= 1
            return
        super().do_GET()


class StallingSite:
    """The test site served again, on another port, by StallingHandler."""

    def __init__(self, folder):
        handler = functools.partial(StallingHandler, directory=folder)
        self.server = browser.serve.Server(("127.0.0.1", 0), handler)
        self.server.stopped = threading.Event()
        self.server.lock = threading.Lock()
        self.server.stalled = 0
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.url = "http://127.0.0.1:%d/" % self.server.server_address[1]

    def stalled(self):
        with self.server.lock:
            return self.server.stalled

    def close(self):
        self.server.stopped.set()
        self.server.shutdown()
        self.server.server_close()


class Addresses(Case):
    def test_files_that_do_not_open(self):
        self.site.put("pic.fli", PICTURES["noise.fli"])
        other = browser.serve.start(self.site.folder)
        stalling = StallingSite(self.site.folder)
        try:
            other_port = other.server_address[1]
            own_port = self.site.server.server_address[1]
            cases = [  # the address, and the page's own server
                ("missing.fli", self.site.url),                                  # HTTP 404
                ("http://127.0.0.1:%d/pic.fli" % other_port, self.site.url),     # another origin
                ("http://localhost:%d/pic.fli" % own_port, self.site.url),       # another host name
                ("http://[::1/pic.fli", self.site.url),                          # not an address at all
                ("stall.fli", stalling.url),      # a length, two bytes, then nothing: given up after 10 s
            ]
            for address, page in cases:
                with self.subTest(address=address):
                    self.driver.get(page + "index.html?open=" + address.replace("&", "%26"))
                    self.assertEqual(self.wait_run(), "console")
                    self.assertEqual(self.console(), BANNER + NOT_FOUND)
                    self.assertEqual(self.driver.title, "Quillet")
        finally:
            other.shutdown()
            other.server_close()
            stalling.close()

    def test_a_stalled_fetch_holds_up_no_later_run(self):
        # While ?open= waits on a server that sends nothing, a file chosen
        # opens at once; the stalled run, given up later, never starts.
        stalling = StallingSite(self.site.folder)
        try:
            self.driver.get(stalling.url + "index.html?open=stall.fli")
            self.wait(lambda: stalling.stalled() == 1, "the page to wait on the stalled file")
            self.wait(lambda: self.field().is_displayed(), "the command line while the fetch is stalled")
            name, data = "later.fli", PICTURES["noise3b.fli"]
            self.choose({name: data, "other.fp": PICTURES["noise.fp"]})
            self.assertEqual(self.run_line(name), "view")
            self.assertEqual(stalling.stalled(), 1, "the fetch is still stalled")
            self.check_shown(name, data, False)
            self.back()
            # A file chosen alone opens at once as well.
            self.choose({name: data}, back=False)
            self.assertEqual(stalling.stalled(), 1, "the fetch is still stalled")
            self.check_shown(name, data, False)
            self.wait(lambda: stalling.stalled() == 0, "the page to give up the stalled file")
            time.sleep(0.5)
            self.assertEqual(self.status()[:2], ["view", 2])
            self.check_shown(name, data, False)
            self.back()
            self.assertEqual(self.run_line(name), "view")
        finally:
            stalling.close()

    def test_names_from_addresses(self):
        # The command line is the address's last component, URL-decoded.
        data = PICTURES["noise.fli"]
        self.site.put("sub/my pic.fli", data)
        self.site.put("sub/100%.fli", data)
        cases = [
            ("sub/my%20pic.fli", "my pic.fli"),
            ("sub/my%2520pic.fli", "my pic.fli"),            # encoded in the address too
            ("%2Fsub%2Fmy+pic.fli", "my pic.fli"),           # the whole query value encoded
            ("sub/100%2525.fli", "100%.fli"),
        ]
        for address, name in cases:
            with self.subTest(address=address):
                self.assertEqual(self.load("?open=" + address), "view")
                self.check_shown(name, data, False)
                self.check_snapshot(name, data, False)

    def test_page_from_disk(self):
        self.driver.get("file://" + os.path.join(browser.SITE, "index.html"))
        self.wait(lambda: self.status()[0] == "no-http", "the page's notice")
        self.assertIn("must be served over HTTP", self.console())


def thumbnail_by_converter(name, data, options=()):
    """The converter's 160 x 100 thumbnail of a picture (with `options`), as
    RGB bytes; None when the converter is not beside the desktop program."""
    converter = browser.DESKTOP and os.path.join(os.path.dirname(browser.DESKTOP), "quillet-convert")
    if not converter or not os.path.exists(converter):
        return None
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
        subprocess.run([converter, *options, "-s", "160", name, "thumb.png"], cwd=folder, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=browser.PAGE_WAIT)
        with open(os.path.join(folder, "thumb.png"), "rb") as f:
            png = pngread.read(f.read())
    return b"".join(bytes(png.rgb(x, y)) for y in range(png.height) for x in range(png.width))


def png_by_converter(name, data, mixed):
    """The RGB bytes of the converter's PNG of a picture (with -m when
    `mixed`); None when the converter is not beside the desktop program."""
    converter = browser.DESKTOP and os.path.join(os.path.dirname(browser.DESKTOP), "quillet-convert")
    if not converter or not os.path.exists(converter):
        return None
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
        subprocess.run([converter] + (["-m"] if mixed else []) + [name, "out.png"], cwd=folder, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=browser.PAGE_WAIT)
        with open(os.path.join(folder, "out.png"), "rb") as f:
            png = pngread.read(f.read())
    return b"".join(bytes(png.rgb(x, y)) for y in range(png.height) for x in range(png.width))


DEMO = os.path.join(browser.ROOT, "demo", "demo.fli")


class Product(Case):
    """The page as a new user meets it: the arrival text and demo, files that
    open at once, the mixed switch, the grid and its Previous and Next, Save
    as PNG, quillet.html from disk, the keyboard alone, a narrow window."""

    def demo_bytes(self):
        with open(DEMO, "rb") as f:
            return f.read()

    def test_arrival_text_and_demo(self):
        self.load()
        intro = self.driver.execute_script("return document.getElementById('intro').textContent")
        for words in ("Commodore 64", "FLI", "$3C00", "$3B00", "$3FF0", "packed", "F10", "ESC", "PageDown"):
            self.assertIn(words, intro)
        link = self.driver.find_element(browser.By.ID, "offline")
        self.assertEqual(link.get_attribute("download"), "quillet.html")
        link.click()
        self.assertEqual(self.downloaded(1), ["quillet.html"])
        with open(os.path.join(browser.BROWSER.downloads, "quillet.html"), "rb") as got, \
                open(os.path.join(browser.SITE, "quillet.html"), "rb") as want:
            self.assertTrue(got.read() == want.read(), "the download is the site's quillet.html")
        self.clear_downloads()
        self.driver.find_element(browser.By.ID, "demo").click()
        self.assertEqual(self.wait_run(), "view")
        self.assertEqual(self.field().get_attribute("value"), "demo.fli")
        self.check_shown("demo.fli", self.demo_bytes(), False)
        self.check_snapshot("demo.fli", self.demo_bytes(), False)

    def test_one_file_opens_at_once(self):
        cases = [("noise.fli", PICTURES["noise.fli"]),
                 ("MonsterGDC--Rose.FLI", PICTURES["noise3b.fli"]),   # the name as the file list has it
                 ("my pic.fp", PICTURES["noise.fp"])]
        self.load()
        for name, data in cases:
            with self.subTest(name=name):
                self.choose({name: data}, back=False)
                self.assertEqual(self.field().get_attribute("value"), name)
                self.check_shown(name, data, False)
                self.back()
        # A name in another case is another name, as on the desktop.
        self.assertEqual(self.run_line("MONSTERGDC--ROSE.FLI"), "console")
        self.assertEqual(self.console(), BANNER + NOT_FOUND)

    def test_mixed_switch_is_kept_for_the_next_picture(self):
        self.load()
        switch = self.driver.find_element(browser.By.ID, "mixed")
        switch.click()
        for name in ("first.fp", "second.fp", "single.fli"):
            data = PICTURES["noise.fli" if name.endswith(".fli") else "noise.fp"]
            with self.subTest(name=name):
                self.choose({name: data}, back=False)
                self.assertEqual(self.field().get_attribute("value"), "-m " + name)
                self.check_shown(name, data, True)
                self.check_snapshot(name, data, True)
                self.back()
        switch.click()
        self.choose({"third.fp": PICTURES["noise.fp"]}, back=False)
        self.assertEqual(self.field().get_attribute("value"), "third.fp")
        self.check_shown("third.fp", PICTURES["noise.fp"], False)
        # In the view, M and the Mixed colours button draw the picture again
        # the other way and set the switch for the next picture.
        button = self.driver.find_element(browser.By.ID, "view-mixed")
        for how, mixed in (("M", True), ("button", False), ("button", True), ("M", False)):
            with self.subTest(view_switch=how, mixed=mixed):
                runs = self.status()[1]
                if how == "M":
                    for kind in ("rawKeyDown", "keyUp"):
                        self.driver.execute_cdp_cmd("Input.dispatchKeyEvent", {
                            "type": kind, "key": "m", "code": "KeyM", "windowsVirtualKeyCode": 77})
                else:
                    button.click()
                self.assertEqual(self.wait_run(runs), "view")
                self.check_shown("third.fp", PICTURES["noise.fp"], mixed)
                self.check_snapshot("third.fp", PICTURES["noise.fp"], mixed)
                self.assertEqual(button.get_attribute("aria-pressed"), "true" if mixed else "false")
                self.assertEqual(self.field().get_attribute("value"), ("-m " if mixed else "") + "third.fp")
        self.back()
        self.assertFalse(switch.is_selected())

    def test_several_files_show_a_grid_that_opens_and_pages(self):
        given = dict(PICTURES)
        given["readme.txt"] = b"not a picture at all"
        given["empty.fli"] = b""
        # Pictures first, then the other files, each group by name.
        names = sorted(PICTURES) + ["empty.fli", "readme.txt"]
        self.load()
        runs = self.status()[1]
        self.choose(given)
        self.wait(lambda: self.driver.execute_script("return document.body.dataset.grid") == str(len(names)),
                  "the grid")
        self.assertEqual(self.status()[1], runs, "several files open nothing by themselves")
        tiles = self.tiles()
        self.assertEqual([t[0] for t in tiles], names)
        self.assertEqual([t[1] for t in tiles], [""] * len(PICTURES) + ["not a picture", "not a picture"])
        self.assertTrue(tiles[0][2], "the first picture has the focus")
        for index, name in enumerate(names[:len(PICTURES)]):
            with self.subTest(thumbnail=name):
                expected = thumbnail_by_converter(name, PICTURES[name])
                if expected is not None:
                    self.assertTrue(self.tile_rgb(index) == expected, "the grid's thumbnail differs from the converter's")
        # A click opens one; Next, PageDown, PageUp and Previous go through the list.
        by_id = lambda i: self.driver.find_element(browser.By.ID, i)  # noqa: E731
        self.driver.find_elements(browser.By.CSS_SELECTOR, "#tiles .tile")[1].click()
        self.assertEqual(self.wait_run(runs), "view")
        self.check_shown(names[1], given[names[1]], False)
        last = len(PICTURES) - 1
        # The last steps start on the last picture: Next and PageDown never
        # go on to the files that are no pictures.
        steps = [("next", 2), ("PageDown", 3), ("PageUp", 2), ("previous", 1), ("previous", 0),
                 ("previous", 0), ("PageUp", 0), ("PageDown", 1), ("tile", last), ("next", last), ("PageDown", last)]
        at = 1
        for how, index in steps:
            with self.subTest(step=how, to=names[index]):
                if how == "tile":
                    by_id("back").click()
                    self.wait(lambda: self.status()[0] == "console", "the grid after Back")
                    before = self.status()[1]
                    self.driver.find_elements(browser.By.CSS_SELECTOR, "#tiles .tile")[index].click()
                    self.assertEqual(self.wait_run(before), "view")
                    self.check_shown(names[index], given[names[index]], False)
                    at = index
                    continue
                before = self.status()[1]
                if how in ("next", "previous"):
                    self.assertEqual(by_id(how).is_enabled(), index != at)
                    if index != at:
                        by_id(how).click()
                else:
                    code = 33 if how == "PageUp" else 34
                    for kind in ("rawKeyDown", "keyUp"):
                        self.driver.execute_cdp_cmd("Input.dispatchKeyEvent", {
                            "type": kind, "key": how, "code": how, "windowsVirtualKeyCode": code})
                if index != at:
                    self.assertEqual(self.wait_run(before), "view")
                self.assertEqual(self.status()[1], before + (index != at))
                self.check_shown(names[index], given[names[index]], False)
                self.assertEqual(self.field().get_attribute("value"), names[index])
                at = index
        # Back returns to the grid, on the picture's tile.
        by_id("back").click()
        self.wait(lambda: self.status()[0] == "console", "the grid after Back")
        self.assertTrue(self.tiles()[last][2], "Back returns to the picture's tile")
        self.assertTrue(by_id("grid").is_displayed())
        # A non-picture from the grid gives the console's message, as its command line does.
        before = self.status()[1]
        self.driver.find_elements(browser.By.CSS_SELECTOR, "#tiles .tile")[len(PICTURES)].click()
        self.assertEqual(self.wait_run(before), "console")
        self.assertEqual(self.console(), BANNER + UNKNOWN_FORMAT)
        self.assertEqual(self.field().get_attribute("value"), "empty.fli")
        self.assertTrue(self.tiles()[len(PICTURES)][2], "the focus is on the tile that ran")
        # Every tile carries its whole name for the pointer and for screen readers.
        labels = self.driver.execute_script("""
            return Array.from(document.querySelectorAll('#tiles .tile'), (t) => [t.title, t.getAttribute('aria-label')]);""")
        words = [layout_words(PICTURES[n]) for n in names[:len(PICTURES)]] + ["not a picture"] * 2
        self.assertEqual(labels, [[n, n + ", " + w] for n, w in zip(names, words)])

    def test_a_folder_shows_its_files_as_a_grid(self):
        # The folder chooser: every file under the folder, in path order.
        folder = os.path.join(self.local, "pictures")
        files = {"b.fli": PICTURES["noise.fli"], "a.fp": PICTURES["noise.fp"], "sub/c.fli": PICTURES["noise3b.fli"],
                 "notes.txt": b"text"}
        for path, data in files.items():
            os.makedirs(os.path.dirname(os.path.join(folder, path)), exist_ok=True)
            with open(os.path.join(folder, path), "wb") as f:
                f.write(data)
        self.load()
        runs = self.status()[1]
        self.driver.find_element(browser.By.ID, "folder").send_keys(folder)
        self.wait(lambda: self.status_value("grid") == "4", "the folder's grid")
        # Its subfolders as folders, first; then pictures; then the other files.
        self.assertEqual(self.tiles(), [["sub", "folder", True], ["a.fp", "", False], ["b.fli", "", False],
                                        ["notes.txt", "not a picture", False]])
        self.assertFalse(self.driver.find_element(browser.By.ID, "up").is_displayed())
        self.driver.find_elements(browser.By.CSS_SELECTOR, "#tiles .tile")[0].click()
        self.wait(lambda: self.status_value("grid") == "1", "the subfolder's grid")
        self.assertEqual(self.tiles(), [["c.fli", "", True]])
        self.keys(browser.Keys.BACKSPACE)
        self.wait(lambda: self.status_value("grid") == "4", "the folder's grid again")
        self.assertEqual(self.tiles()[0], ["sub", "folder", True])
        self.driver.find_elements(browser.By.CSS_SELECTOR, "#tiles .tile")[0].click()
        self.wait(lambda: self.status_value("grid") == "1", "the subfolder's grid")
        self.driver.find_elements(browser.By.CSS_SELECTOR, "#tiles .tile")[0].click()
        self.assertEqual(self.wait_run(runs), "view")
        self.check_shown("c.fli", PICTURES["noise3b.fli"], False)

    def test_a_picture_opened_while_tiles_are_drawn(self):
        # The tiles are drawn a slice at a time, on the view's screen: a
        # picture opened as soon as its tile is there is shown and saved
        # exactly, and the rest of the tiles are drawn once it is left.
        given = {"p%03d.fli" % i: noise(0x3C00, 200, 100 + i) for i in range(300)}
        self.load()
        runs = self.status()[1]
        self.driver.execute_script("""
            new MutationObserver((changes, observer) => {
              const first = document.querySelector('#tiles .tile');
              if (first) { observer.disconnect(); first.click(); }
            }).observe(document.getElementById('tiles'), { childList: true });""")
        self.choose(given)
        self.assertEqual(self.wait_run(runs), "view")
        self.assertEqual(self.status_value("grid"), "busy", "tiles are left to draw while the picture is shown")
        self.check_shown("p000.fli", given["p000.fli"], False)
        self.check_snapshot("p000.fli", given["p000.fli"], False)
        self.back()
        self.wait(lambda: self.status_value("grid") == str(len(given)), "the rest of the tiles")
        for index in (0, len(given) - 1):
            name = "p%03d.fli" % index
            expected = thumbnail_by_converter(name, given[name])
            if expected is not None:
                self.assertTrue(self.tile_rgb(index) == expected, "the tile of %s differs from the converter's" % name)

    def test_grid_as_wide_as_the_window(self):
        pictures = list(PICTURES.items())
        given = {"%d-%s" % (i, pictures[i % len(pictures)][0]): pictures[i % len(pictures)][1] for i in range(12)}
        given[LONG_NAME] = PICTURES["noise.fli"]
        try:
            for width in (1280, 1920):
                with self.subTest(width=width):
                    self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
                        "width": width, "height": 800, "deviceScaleFactor": 1, "mobile": False})
                    self.load()
                    self.choose(given)
                    self.wait(lambda: self.status_value("grid") == str(len(given)), "the grid")
                    tops, right, grid_right = self.driver.execute_script("""
                        const boxes = Array.from(document.querySelectorAll('#tiles .tile'), (t) => t.getBoundingClientRect());
                        const first = boxes.filter((b) => b.top === boxes[0].top);
                        return [first.length, first[first.length - 1].right,
                                document.getElementById('tiles').getBoundingClientRect().right];""")
                    self.assertGreater(tops, 4, "more than four tiles a row")
                    self.assertGreater(grid_right, width - 50, "the grid reaches across the window")
                    self.assertAlmostEqual(right, grid_right, delta=1)
                    # A long name wraps at its separators only: each piece between them on one line.
                    lines = self.driver.execute_script("""
                        const label = document.querySelector('#tiles .tile[title="' + arguments[0] + '"] .name');
                        return Array.from(label.childNodes).filter((n) => n.nodeType === Node.TEXT_NODE).map((n) => {
                          const range = document.createRange();
                          range.selectNodeContents(n);
                          return new Set(Array.from(range.getClientRects(), (r) => Math.round(r.top))).size;
                        });""", LONG_NAME)
                    self.assertEqual(lines, [1] * len(lines))
                    self.assertGreater(len(set(self.driver.execute_script("""
                        const label = document.querySelector('#tiles .tile[title="' + arguments[0] + '"] .name');
                        const range = document.createRange();
                        range.selectNodeContents(label);
                        return Array.from(range.getClientRects(), (r) => Math.round(r.top));""", LONG_NAME))), 1)
        finally:
            self.driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})

    def test_png_beside_the_bmp(self):
        for name, data in PICTURES.items():
            self.site.put(name, data)
            for mixed in (False, True):
                with self.subTest(picture=name, mixed=mixed):
                    self.assertEqual(self.load("?open=" + name + ("&mixed=1" if mixed else "")), "view")
                    png_name = name.split(".")[0] + ".png"
                    for press in (1, 2):
                        self.driver.find_element(browser.By.ID, "png").click()
                        self.wait(lambda: self.status_value("pngs") == str(press), "the PNG download")
                        self.downloaded(press)
                    self.assertEqual(self.driver.execute_script("return document.activeElement.id"), "screen")
                    downloads = sorted(os.listdir(browser.BROWSER.downloads))
                    self.assertEqual(len(downloads), 2, "one download per press")
                    self.assertIn(png_name, downloads)
                    with open(os.path.join(browser.BROWSER.downloads, png_name), "rb") as f:
                        png = pngread.read(f.read())
                    self.assertEqual((png.width, png.height), (320, 200))
                    got = b"".join(bytes(png.rgb(x, y)) for y in range(200) for x in range(320))
                    # The screen's colours of the snapshot's pixels.
                    self.clear_downloads()
                    self.tap("F10")
                    pixels, palette = model.snapshot_screen(self.download(snapshot_name(name)))
                    colours = [bytes(browser.show(c) for c in entry) for entry in palette]
                    want = b"".join(colours[p] for p in pixels)
                    self.assertTrue(got == want, "the PNG differs from the BMP snapshot")
                    converted = png_by_converter(name, data, mixed)
                    if converted is not None:
                        self.assertTrue(got == converted, "the PNG differs from the converter's")
                    self.clear_downloads()

    def test_quillet_html_from_disk_with_no_network(self):
        with open(os.path.join(browser.SITE, "quillet.html"), "rb") as f:
            page = f.read()
        self.assertLess(len(page), 64 * 1024)
        folder = tempfile.mkdtemp(prefix="quillet-disk-")
        try:
            path = os.path.join(folder, "quillet.html")
            shutil.copy(os.path.join(browser.SITE, "quillet.html"), path)
            self.driver.execute_cdp_cmd("Network.enable", {})
            self.driver.execute_cdp_cmd("Network.emulateNetworkConditions", {
                "offline": True, "latency": 0, "downloadThroughput": 0, "uploadThroughput": 0})
            self.driver.get("file://" + path)
            self.wait(lambda: self.status()[0] == "console", "quillet.html to start")
            self.assertFalse(self.driver.find_element(browser.By.ID, "offline").is_displayed())
            self.choose(PICTURES)
            self.view_each_picture(self.start_line)
            runs = self.status()[1]
            self.driver.find_element(browser.By.ID, "demo").click()
            self.assertEqual(self.wait_run(runs), "view")
            self.check_shown("demo.fli", self.demo_bytes(), False)
        finally:
            self.driver.execute_cdp_cmd("Network.emulateNetworkConditions", {
                "offline": False, "latency": 0, "downloadThroughput": -1, "uploadThroughput": -1})
            shutil.rmtree(folder, ignore_errors=True)

    def focused(self):
        return self.driver.execute_script("""
            const e = document.activeElement;
            if (e.classList.contains('tile')) return 'tile ' + e.dataset.index;
            return e.id || e.tagName;""")

    def keys(self, *keys):
        ActionChains(self.driver).send_keys(*keys).perform()

    def test_keyboard_only(self):
        self.load()
        # Every control is labelled and reached with Tab.
        unlabelled = self.driver.execute_script("""
            return Array.from(document.querySelectorAll('input, button, a, canvas'), (e) => {
              const label = (e.labels && e.labels.length ? e.labels[0].textContent : '') ||
                            e.getAttribute('aria-label') || e.textContent;
              return label.trim() ? null : e.id || e.outerHTML;
            }).filter(Boolean);""")
        self.assertEqual(unlabelled, [])
        self.driver.execute_script("document.activeElement.blur()")
        reached = []
        for _ in range(12):
            self.keys(browser.Keys.TAB)
            reached.append(self.focused())
        for control in ("demo", "offline", "files", "folder", "mixed", "palette", "palette-file", "pal", "tail", "run"):
            self.assertIn(control, reached)
        # The switch with Space, the demo with Enter.
        while self.focused() != "mixed":
            self.keys(browser.Keys.TAB)
        self.keys(browser.Keys.SPACE)
        self.assertTrue(self.driver.find_element(browser.By.ID, "mixed").is_selected())
        self.keys(browser.Keys.SPACE)
        while self.focused() != "demo":
            self.keys(browser.Keys.TAB)
        self.keys(browser.Keys.ENTER)
        self.assertEqual(self.wait_run(), "view")
        self.assertEqual(self.focused(), "screen")
        self.assertIn("demo.fli", self.driver.find_element(browser.By.ID, "screen").get_attribute("aria-label"))
        # In the view: Tab reaches the buttons; Enter on Save as PNG, then on Back.
        seen = []
        for _ in range(5):
            self.keys(browser.Keys.TAB)
            seen.append(self.focused())
        for control in ("save", "png", "back"):
            self.assertIn(control, seen)
        while self.focused() != "png":
            self.keys(browser.Keys.TAB)
        self.keys(browser.Keys.ENTER)
        self.wait(lambda: self.status_value("pngs") == "1", "the PNG download")
        while self.focused() != "back":
            self.keys(browser.Keys.TAB)
        self.keys(browser.Keys.ENTER)
        self.wait(lambda: self.status()[0] == "console", "the console after Back")
        self.assertEqual(self.focused(), "tail")
        # The command line with Enter; the grid with Tab, Enter, PageDown and ESC.
        runs = self.status()[1]
        self.keys("demo.fli", browser.Keys.ENTER)
        self.assertEqual(self.wait_run(runs), "view")
        self.keys(browser.Keys.ESCAPE)
        self.wait(lambda: self.status()[0] == "console", "the console after ESC")
        self.choose({"a.fli": PICTURES["noise.fli"], "b.fp": PICTURES["noise.fp"]})
        self.wait(lambda: self.status_value("grid") == "2", "the grid")
        self.assertEqual(self.focused(), "tile 0")
        self.keys(browser.Keys.TAB)
        self.assertEqual(self.focused(), "tile 1")
        runs = self.status()[1]
        self.keys(browser.Keys.ENTER)
        self.assertEqual(self.wait_run(runs), "view")
        self.check_shown("b.fp", PICTURES["noise.fp"], False)
        self.keys(browser.Keys.PAGE_UP)
        self.assertEqual(self.wait_run(runs + 1), "view")
        self.check_shown("a.fli", PICTURES["noise.fli"], False)
        self.keys(browser.Keys.ESCAPE)
        self.wait(lambda: self.status()[0] == "console", "the grid after ESC")
        self.assertEqual(self.focused(), "tile 0")

    def test_narrow_window_in_both_schemes(self):
        name = "noise.fp"
        self.site.put(name, PICTURES[name])
        backgrounds = {}
        try:
            for width, ratio in ((360, 1), (360, 2)):   # a phone; 720 device pixels at 200 % zoom
                for scheme in ("light", "dark"):
                    with self.subTest(width=width, ratio=ratio, scheme=scheme):
                        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
                            "width": width, "height": 640, "deviceScaleFactor": ratio, "mobile": False})
                        self.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {
                            "features": [{"name": "prefers-color-scheme", "value": scheme}]})
                        self.load()
                        self.assertEqual(self.driver.execute_script("return document.scrollingElement.scrollTop"), 0,
                                         "the page opens at its top")
                        self.choose({"a.fli": PICTURES["noise.fli"], "b.fp": PICTURES["noise.fp"]})
                        self.wait(lambda: self.status_value("grid") == "2", "the grid")
                        wide = self.driver.execute_script(
                            "return [document.documentElement.scrollWidth, document.documentElement.clientWidth]")
                        self.assertLessEqual(wide[0], wide[1], "nothing wider than the window")
                        backgrounds[scheme] = self.driver.execute_script(
                            "return getComputedStyle(document.body).backgroundColor")
                        self.assertEqual(self.load("?open=" + name), "view")
                        box = self.driver.execute_script("""
                            const r = document.getElementById('screen').getBoundingClientRect();
                            const bar = document.getElementById('bar').getBoundingClientRect();
                            return [r.left, r.top, r.right, r.bottom, innerWidth, innerHeight, bar.bottom];""")
                        left, top, right, bottom, inner_width, inner_height, bar_bottom = box
                        self.assertGreaterEqual(left, 0)
                        self.assertGreaterEqual(top, 0)
                        self.assertLessEqual(right, inner_width)
                        self.assertLessEqual(bar_bottom, inner_height)
                        self.check_shown(name, PICTURES[name], False)
            self.assertNotEqual(backgrounds["light"], backgrounds["dark"])
        finally:
            self.driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
            self.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"features": []})


class Palettes(Case):
    """The palette choice and the PAL aspect switch: the view, the tiles,
    Save as BMP and Save as PNG in the chosen palette (a named one or a VICE
    palette file), a bad file refused with its line, the viewer's own
    snapshot back with the default, both remembered for the next visit."""

    def palette_now(self):
        return self.driver.execute_script("return document.body.dataset.palette")

    def choose_palette(self, choice):
        """Chooses a named palette from the menu, or ("file", name, bytes) a
        palette file through its chooser; the fault text the page shows."""
        if isinstance(choice, str):
            Select(self.driver.find_element(browser.By.ID, "palette")).select_by_value(choice)
            self.wait(lambda: self.palette_now() == choice, "the palette " + choice)
        else:
            _, name, data = choice
            path = os.path.join(self.local, name)
            with open(path, "wb") as f:
                f.write(data)
            before = self.driver.execute_script("return document.getElementById('palette-fault').textContent")
            self.driver.find_element(browser.By.ID, "palette-file").send_keys(path)
            self.wait(lambda: self.palette_now() == name or self.driver.execute_script(
                "return document.getElementById('palette-fault').textContent") not in ("", before), "the palette file")
        return self.driver.execute_script("return document.getElementById('palette-fault').textContent")

    def check_in_palette(self, name, data, mixed, colours):
        """The view, Save as BMP and Save as PNG of `name` in `colours` (by
        colour index, 8 bits per component)."""
        self.choose({name: data}, back=False)
        pixels, _ = model.screen(data, mixed)
        want = b"".join(bytes(colours[p]) for p in pixels)
        rgba = self.canvas_rgba()
        self.assertTrue(b"".join(rgba[i:i + 3] for i in range(0, len(rgba), 4)) == want, "the view's colours")
        self.tap("F10")
        self.assertTrue(self.download(snapshot_name(name)) == model.palette_bmp(pixels, colours), "Save as BMP")
        self.clear_downloads()
        self.driver.find_element(browser.By.ID, "png").click()
        png_name = name.split(".")[0] + ".png"
        self.downloaded(1)
        with open(os.path.join(browser.BROWSER.downloads, png_name), "rb") as f:
            png = pngread.read(f.read())
        got = b"".join(bytes(png.rgb(x, y)) for y in range(200) for x in range(320))
        self.assertTrue(got == want, "Save as PNG")
        self.clear_downloads()
        self.back()

    def test_chosen_palette_shows_and_saves_its_colours_and_is_remembered(self):
        self.load()
        mixed_switch = self.driver.find_element(browser.By.ID, "mixed")
        pepto_file = ("file", "pepto.vpl", model.vpl("pepto"))
        cases = [("colodore", "colodore", "noise.fp", False), ("colodore", "colodore", "noise.fp", True),
                 ("pepto", "pepto", "noise.fli", False), (pepto_file, "pepto", "noise3b.fli", False),
                 (pepto_file, "pepto", "packed80.fp", True)]
        for choice, palette, name, mixed in cases:
            with self.subTest(palette=choice[:2] if isinstance(choice, tuple) else choice, picture=name, mixed=mixed):
                self.assertEqual(self.choose_palette(choice), "")
                if mixed_switch.is_selected() != mixed:
                    mixed_switch.click()
                self.check_in_palette(name, PICTURES[name], mixed, model.palette_colours(palette, mixed))
        if mixed_switch.is_selected():
            mixed_switch.click()

        # A bad file: its line at fault shown, the palette kept.
        good = model.vpl("colodore").split(b"\n")
        bad = [("short.vpl", b"\n".join(good[:20]), "short.vpl: line 20: fewer than 16 colours"),
               ("letters.vpl", b"\n".join(good[:10] + [b"8e 3g 97"] + good[11:]),
                "letters.vpl: line 11: a value that is not hexadecimal"),
               ("wide.vpl", b"\n".join(good[:10] + [b"8e 3c 97 0 0"] + good[11:]),
                "wide.vpl: line 11: more than four values")]
        for name, data, fault in bad:
            with self.subTest(bad=name):
                self.assertEqual(self.choose_palette(("file", name, data)), fault)
                self.assertEqual(self.palette_now(), "pepto.vpl")

        # The grid's tiles in the chosen palette, as the converter draws them.
        self.assertEqual(self.choose_palette("colodore"), "")
        given = {"a.fp": PICTURES["noise.fp"], "b.fli": PICTURES["noise.fli"]}
        self.choose(given)
        self.wait(lambda: self.driver.execute_script("return document.body.dataset.grid") == "2", "the grid")
        for index, name in enumerate(given):
            expected = thumbnail_by_converter(name, given[name], ["--palette", "colodore"])
            if expected is not None:
                self.assertTrue(self.tile_rgb(index) == expected, "tile %s in Colodore" % name)

        # Remembered for the next visit, with the PAL aspect switch; the
        # viewer's own palette gives the viewer's own snapshot.
        self.driver.find_element(browser.By.ID, "pal").click()
        self.load()
        self.assertEqual(self.palette_now(), "colodore")
        self.assertTrue(self.driver.find_element(browser.By.ID, "pal").is_selected())
        self.choose({"c.fli": PICTURES["noise3b.fli"]}, back=False)
        width, height = self.driver.execute_script(
            "const r = document.getElementById('screen').getBoundingClientRect(); return [r.width, r.height];")
        self.assertAlmostEqual(width / height, 320 * 0.9365 / 200, places=2)
        self.back()
        self.driver.find_element(browser.By.ID, "pal").click()
        self.assertEqual(self.choose_palette("quillet"), "")
        self.load()
        self.assertEqual(self.palette_now(), "quillet")
        self.assertFalse(self.driver.find_element(browser.By.ID, "pal").is_selected())
        self.choose({"d.fp": PICTURES["noise.fp"]}, back=False)
        width, height = self.driver.execute_script(
            "const r = document.getElementById('screen').getBoundingClientRect(); return [r.width, r.height];")
        self.assertAlmostEqual(width / height, 320 / 200, places=2)
        self.check_shown("d.fp", PICTURES["noise.fp"], False)
        self.check_snapshot("d.fp", PICTURES["noise.fp"], False)


if __name__ == "__main__":
    browser.main()
