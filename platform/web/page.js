// The page around the viewer: console, command line, the files given to the
// page and their grid, the canvas, keys, sound and downloads. Emscripten puts
// this in front of its own code in quillet.js (--pre-js, after demo.js, which
// sets DemoPicture); the platform's C++ reaches it as `Page`, and it calls the
// module's exported functions (_webStartRun, ...). In quillet.html the module
// comes with the page (Module.wasmBinary) and nothing is loaded.

var Page = (() => {
  // The viewer reads no more of a picture file than this (its picture
  // buffer), so no more of a file is kept.
  const KeptBytes = 34999;

  // A fetch that brings nothing for this long is given up: the file is not
  // there, as for any other failed read.
  const StalledFetchMs = 10000;

  // A page opened with ?open= keeps its text out of the way until the run
  // ends without a picture, or for this long at most.
  const OpeningTextMs = 1000;

  // The name the demo picture has in the page's folder.
  const DemoName = 'demo.fli';

  // What webThumbnail answers, and the size of its pictures.
  const TileDrawn = 0;
  const TileNotAPicture = 1;
  // The gallery's numbers: a listed name's kind (gallery::Listed), an
  // entry's group (gallery::Group), what opening an entry did (gallery::Opened).
  const ListedFolder = 0;
  const ListedFile = 1;
  const GroupPlace = 0;
  const GroupPicture = 1;
  const OpenedPlace = 0;
  const TileWidth = 160;
  const TileHeight = 100;
  // How long tiles are drawn at a stretch before the page takes events again.
  const TileSliceMs = 12;

  // A screen pixel's width on a PAL C64 for its height 1 (the pixel clock's
  // figures), for the PAL aspect switch.
  const PalPixelWidth = 0.9365;

  // The keyboard port's scan codes, the key byte of ESC, and what the view's
  // steps answer (ViewNext).
  const F10Code = 0x44;
  const EscapeCode = 0x01;
  const ReleaseBit = 0x80;
  const EscapeByte = 27;
  const Poll = 0;
  const End = 2;

  const byId = (id) => document.getElementById(id);
  const textScreen = byId('text');
  const consoleBox = byId('console');
  const lineForm = byId('line');
  const tailField = byId('tail');
  const chooser = byId('files');
  const folderChooser = byId('folder');
  const mixedSwitch = byId('mixed');
  const paletteMenu = byId('palette');
  const paletteChooser = byId('palette-file');
  const paletteFault = byId('palette-fault');
  const palSwitch = byId('pal');
  const gridBox = byId('grid');
  const upButton = byId('up');
  const placeText = byId('place');
  const caption = byId('caption');
  const mixedButton = byId('view-mixed');
  const tiles = byId('tiles');
  const previousButton = byId('previous');
  const nextButton = byId('next');
  const givenList = byId('given');
  const view = byId('view');
  const canvas = byId('screen');
  const bar = byId('bar');
  const status = document.body.dataset;  // mode, runs, snapshots: for people and programs watching

  const decoder = new TextDecoder();
  const encoder = new TextEncoder();

  const bundled = Boolean(Module.wasmPacked);  // quillet.html
  if (bundled) byId('take').hidden = true;

  // The served page opened from disk cannot load its WebAssembly: say so,
  // and keep the module from trying.
  if (location.protocol === 'file:' && !bundled) {
    consoleBox.textContent = 'Quillet must be served over HTTP: open it from a web server ' +
      '(bash scripts/web serves it on http://127.0.0.1:8000/), or use quillet.html, ' +
      'the page as one file that works from disk.';
    lineForm.hidden = true;
    byId('open').hidden = true;
    byId('demo').hidden = true;
    document.documentElement.classList.remove('opening');
    status.mode = 'no-http';
    Module.instantiateWasm = () => ({});
    return {};
  }

  const ready = new Promise((resolve) => { Module.onRuntimeInitialized = resolve; });

  // A zero-terminated UTF-8 string in the module's memory.
  function name(pointer) {
    return decoder.decode(HEAPU8.subarray(pointer, HEAPU8.indexOf(0, pointer)));
  }

  function join(parts) {
    const whole = new Uint8Array(parts.reduce((sum, part) => sum + part.length, 0));
    let at = 0;
    for (const part of parts) {
      whole.set(part, at);
      at += part.length;
    }
    return whole;
  }

  // --- Console: what a run prints; each line break (LF then CR) is one line.
  let printed = '';

  function print(bytes) {
    printed += decoder.decode(bytes);
    consoleBox.textContent = printed.replace(/\n\r/g, '\n');
  }

  // --- Files: the page's folder holds the files given to it (the first
  // KeptBytes of each) and the files the viewer writes. `size` is the whole
  // file's length, Infinity when only its first bytes were fetched.
  const folder = new Map();  // name -> { bytes: Uint8Array, or null when unreadable, size }
  const given = new Set();
  const handles = [];        // open files: { file, at } to read, { parts } being written
  let snapshots = 0;

  function handleFor(item) {
    let handle = handles.indexOf(null);
    if (handle < 0) handle = handles.length;
    handles[handle] = item;
    return handle;
  }

  function offer(fileName, blob) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = fileName;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
  }

  function offerDownload(fileName, bytes) {
    offer(fileName, new Blob([bytes], { type: 'image/bmp' }));
    status.snapshots = ++snapshots;
  }

  // The file of the tile that runs, read through the gallery (on a disk
  // image, from the image): its name reaches it rather than the folder's.
  let shownFile = null;  // { name, entry }

  const files = {
    openRead(fileName) {
      const file = shownFile && shownFile.name === fileName ? shownFile.entry : folder.get(fileName);
      return file ? handleFor({ file, at: 0 }) : -1;
    },
    read(handle, buffer, count) {
      const open = handles[handle];
      if (!open || !open.file || !open.file.bytes) return -1;
      const end = Math.min(open.at + count, open.file.size);
      if (end > open.file.bytes.length) return -1;  // beyond what the page kept
      HEAPU8.set(open.file.bytes.subarray(open.at, end), buffer);
      const got = end - open.at;
      open.at = end;
      return got;
    },
    close(handle) {
      const open = handles[handle];
      if (!open || !open.file) return 0;
      handles[handle] = null;
      return 1;
    },
    // A file being written collects its bytes apart from the folder: no
    // file there changes until it is committed.
    createTemporary() {
      return handleFor({ parts: [] });
    },
    write(handle, bytes) {
      const open = handles[handle];
      if (!open || !open.parts) return 0;
      open.parts.push(bytes);
      return 1;
    },
    // The collected bytes take the name whole, in one step, and are offered
    // as a download of that name.
    commit(handle, fileName) {
      const open = handles[handle];
      if (!open || !open.parts) return 0;
      handles[handle] = null;
      const bytes = join(open.parts);
      folder.set(fileName, { bytes, size: bytes.length });
      if (given.delete(fileName)) showGiven();
      offerDownload(fileName, bytes);
      return 1;
    },
    discard(handle) {
      const open = handles[handle];
      if (open && open.parts) handles[handle] = null;
    },
  };

  let reading = Promise.resolve();  // files given but not read yet

  function showGiven() {
    givenList.textContent = given.size === 0 ? 'none yet' : Array.from(given).join(', ');
  }

  function keep(fileName, entry) {
    folder.set(fileName, entry);
    given.add(fileName);
    showGiven();
  }

  // The tree of the files given together, as the gallery lists and reads
  // it: "/" its root, a folder a Map of names, a file its kept bytes.
  let root = new Map();
  let rootName = '';  // the one folder given, whose files the root holds
  let listing = [];

  function nodeAt(path) {
    let node = root;
    for (const part of path.split('/').filter(Boolean)) {
      node = node instanceof Map ? node.get(part) : undefined;
    }
    return node;
  }

  const tree = {
    list(path) {
      const node = nodeAt(path);
      if (!(node instanceof Map)) return -1;
      listing = Array.from(node, ([part, child]) => [encoder.encode(part), child instanceof Map ? ListedFolder : ListedFile]);
      return listing.length;
    },
    listed(index, pointer, room) {
      const bytes = listing[index][0];
      if (bytes.length > room) return -1;
      HEAPU8.set(bytes, pointer);
      return bytes.length;
    },
    kind(index) {
      return listing[index][1];
    },
    read(path, buffer, count) {
      const node = nodeAt(path);
      if (!node || node instanceof Map || !node.bytes) return -1;
      const got = Math.min(count, node.bytes.length);
      HEAPU8.set(node.bytes.subarray(0, got), buffer);
      return got;
    },
  };

  const isDisk = (fileName) => /\.d64$/i.test(fileName);

  // Files given through a chooser or dropped, each { file, path } (its path
  // under what was given, "/" between parts): one file opens at once (a disk
  // image as its pictures), several show as the grid, folders as folders;
  // the one folder given is the grid's top. Each is known by its own name as
  // well (of two files of one name the later is kept).
  function addFiles(list) {
    const chosen = Array.from(list);
    if (chosen.length === 0) return;
    const paths = chosen.map((item) => item.path.split('/'));
    const top = paths[0][0];
    const one = paths.every((parts) => parts.length > 1 && parts[0] === top);  // one folder given
    if (one) paths.forEach((parts) => parts.shift());
    const reads = chosen.map(({ file }) => (isDisk(file.name) ? ready.then(_webDiskRoom) : Promise.resolve(KeptBytes))
      .then((room) => file.slice(0, room).arrayBuffer()).then(
        (buffer) => ({ bytes: new Uint8Array(buffer), size: file.size }),
        () => ({ bytes: null, size: 0 }),  // a folder, say: it opens, but does not read
      ));
    // Kept in the order given, whichever read ends first.
    const made = Promise.all(reads).then((entries) => {
      const given = new Map();  // the root of what was given
      entries.forEach((entry, i) => {
        keep(chosen[i].file.name, entry);
        let node = given;
        for (const part of paths[i].slice(0, -1)) {
          if (!(node.get(part) instanceof Map)) node.set(part, new Map());
          node = node.get(part);
        }
        node.set(paths[i][paths[i].length - 1], entry);
      });
      return given;
    });
    reading = Promise.all([reading, made]);
    const names = Array.from(new Set(paths.map((parts) => parts.join('/'))));
    if (names.length === 1 && paths[0].length === 1 && !isDisk(names[0])) {
      openPicture(names[0], -1);
      return;
    }
    if (tailField.value === '') tailField.value = chosen[0].file.name;
    showPlace(made, names.length === 1 && paths[0].length === 1 ? '/' + names[0] : '/', one ? top : '');
  }

  // The files of what was dropped, with their paths, each folder's in name
  // order; null when nothing dropped is a folder (the browser's list is then
  // the whole story).
  function droppedFolders(transfer) {
    const entries = Array.from(transfer.items || [], (item) => item.webkitGetAsEntry && item.webkitGetAsEntry());
    if (!entries.some((entry) => entry && entry.isDirectory)) return null;
    const filesOf = (entry) => {
      if (!entry) return Promise.resolve([]);
      const path = entry.fullPath.replace(/^\//, '');
      if (entry.isFile) return new Promise((resolve) => entry.file((file) => resolve([{ file, path }]), () => resolve([])));
      const reader = entry.createReader();
      const all = [];
      return new Promise((resolve) => {
        const more = () => reader.readEntries((batch) => {
          if (batch.length === 0) {
            all.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
            Promise.all(all.map(filesOf)).then((lists) => resolve(lists.flat()));
            return;
          }
          all.push(...batch);
          more();
        }, () => resolve([]));
        more();
      });
    };
    return Promise.all(entries.map(filesOf)).then((lists) => lists.flat());
  }

  // The bundled demo picture, unpacked into the page's folder (where the
  // browser cannot unpack it, it is not there).
  async function keepDemo() {
    try {
      const packed = Uint8Array.from(atob(DemoPicture), (c) => c.charCodeAt(0));
      const stream = new Blob([packed]).stream().pipeThrough(new DecompressionStream('gzip'));
      const bytes = new Uint8Array(await new Response(stream).arrayBuffer());
      keep(DemoName, { bytes, size: bytes.length });
    } catch (error) {
      console.warn('quillet: the demo picture cannot be unpacked here');
    }
  }

  // The last path component of an address, URL-decoded.
  function baseName(address) {
    let path = address;
    try {
      path = new URL(address, location.href).pathname;
    } catch (error) {
      // not an address: its own last component
    }
    const last = path.slice(path.lastIndexOf('/') + 1);
    try {
      return decodeURIComponent(last);
    } catch (error) {
      return last;
    }
  }

  // The first KeptBytes of a file at an address of this page's origin; null
  // when it cannot be had (another origin, an HTTP error, no connection, or
  // StalledFetchMs without a byte).
  async function fetchPicture(address) {
    const stop = new AbortController();
    let timer = 0;
    const progress = () => {
      clearTimeout(timer);
      timer = setTimeout(() => stop.abort(), StalledFetchMs);
    };
    try {
      const url = new URL(address, location.href);
      if (url.origin !== location.origin) return null;
      progress();
      const response = await fetch(url, { mode: 'same-origin', credentials: 'same-origin', signal: stop.signal });
      progress();
      if (!response.ok) return null;
      if (!response.body) {
        const bytes = new Uint8Array(await response.arrayBuffer());
        return { bytes: bytes.slice(0, KeptBytes), size: bytes.length };
      }
      const reader = response.body.getReader();
      const parts = [];
      let kept = 0;
      for (;;) {
        if (kept >= KeptBytes) {
          reader.cancel().catch(() => {});
          return { bytes: join(parts), size: Infinity };
        }
        const { done, value } = await reader.read();
        if (done) return { bytes: join(parts), size: kept };
        progress();
        parts.push(value);
        kept += value.length;
      }
    } catch (error) {
      stop.abort();
      return null;
    } finally {
      clearTimeout(timer);
    }
  }

  // --- The screen.
  const context = canvas.getContext('2d', { alpha: false });
  let drawn = false;

  // The largest whole number of device pixels per screen pixel that fits
  // above the buttons.
  function fit() {
    if (view.hidden) return;
    const ratio = window.devicePixelRatio || 1;
    const width = view.clientWidth * ratio;
    const height = (view.clientHeight - bar.offsetHeight) * ratio;
    const across = palSwitch.checked ? PalPixelWidth : 1;
    const scale = Math.max(1, Math.floor(Math.min(width / (320 * across), height / 200)));
    canvas.style.width = 320 * across * scale / ratio + 'px';
    canvas.style.height = 200 * scale / ratio + 'px';
  }

  function showView() {
    textScreen.hidden = true;
    view.hidden = false;
    previousButton.hidden = nextButton.hidden = current < 0;
    previousButton.disabled = neighbour(-1) < 0;
    nextButton.disabled = neighbour(1) < 0;
    mixedButton.setAttribute('aria-pressed', String(_webShownMixed() === 1));
    fit();
    canvas.focus();
  }

  function showConsole() {
    document.documentElement.classList.remove('opening');
    view.hidden = true;
    textScreen.hidden = false;
    document.title = 'Quillet';
    canvas.setAttribute('aria-label', 'picture');
  }

  // The view's title and caption: the name, and the layout as the gallery words it.
  function title(text) {
    document.title = 'Quillet - ' + text;
    caption.textContent = text + ' \u2014 ' + name(_webShownLayout());
    canvas.setAttribute('aria-label', 'The picture ' + text);
  }

  function present(pixels) {
    context.putImageData(new ImageData(new Uint8ClampedArray(HEAPU8.buffer, pixels, 320 * 200 * 4), 320, 200), 0, 0);
    if (!drawn) {
      drawn = true;
      performance.mark('picture');
    }
  }

  // --- The tone: a square wave through Web Audio, stopped no sooner than
  // its shortest time (scheduled: the page does not wait).
  const tone = (() => {
    let audio = null;
    let oscillator = null;
    let started = 0;
    return {
      on(hz) {
        try {
          audio = audio || new AudioContext();
          if (audio.state === 'suspended') audio.resume();
          const gain = audio.createGain();
          gain.gain.value = 0.08;
          oscillator = audio.createOscillator();
          oscillator.type = 'square';
          oscillator.frequency.value = hz;
          oscillator.connect(gain).connect(audio.destination);
          started = audio.currentTime;
          oscillator.start(started);
        } catch (error) {
          oscillator = null;  // no sound on this machine
        }
      },
      off(shortestMs) {
        if (!oscillator) return;
        oscillator.stop(Math.max(audio.currentTime, started + shortestMs / 1000));
        oscillator = null;
      },
    };
  })();

  function snapshotFailed(fileName, reason) {
    console.warn('quillet: snapshot not saved: ' + fileName + (reason ? ': ' + reason : ''));
  }

  // --- The grid: the place the gallery lists, each picture drawn by the core.
  let grid = [];     // its entries in the order shown: { name, group, detail }
  let current = -1;  // which of them the view shows, -1 for a picture not from the grid
  let gridWanted = false;  // the grid is to be drawn once no picture is shown
  let gridTicket = 0;

  function tileFor(entry, index) {
    const item = document.createElement('li');
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'tile';
    button.dataset.index = index;
    button.title = entry.name;
    button.setAttribute('aria-label', entry.name + ', ' + entry.detail);
    const small = document.createElement('canvas');
    small.width = TileWidth;
    small.height = TileHeight;
    small.setAttribute('aria-hidden', 'true');
    button.append(small);
    if (entry.group === GroupPicture) undrawn.push([index, small]);
    else showWords(small, entry.detail);
    // The name may wrap after each separator.
    const label = document.createElement('span');
    label.className = 'name';
    for (const part of entry.name.split(/(?<=[-._ ])/)) label.append(part, document.createElement('wbr'));
    button.append(label);
    button.addEventListener('click', () => openEntry(index));
    item.append(button);
    return item;
  }

  // A tile that shows words in place of its picture.
  function showWords(small, words) {
    const none = document.createElement('span');
    none.className = 'none';
    none.textContent = words;
    small.replaceWith(none);
    none.parentNode.dataset.odd = words;
  }

  // The pictures' tiles not drawn yet, in the order shown: [index, canvas].
  let undrawn = [];
  let tileTimer = 0;

  // Draws tiles for TileSliceMs at a time, so that keys and clicks are taken
  // in between, and only while no picture is shown (a tile is drawn on the
  // view's screen); the grid counts as drawn once every tile is.
  function drawTiles() {
    const until = performance.now() + TileSliceMs;
    while (undrawn.length > 0 && !viewing && performance.now() < until) {
      const [index, small] = undrawn.shift();
      const answer = _webThumbnail(index);
      if (answer === TileDrawn) {
        small.getContext('2d').putImageData(new ImageData(
          new Uint8ClampedArray(HEAPU8.buffer, _webGridPixels(), TileWidth * TileHeight * 4), TileWidth, TileHeight), 0, 0);
      } else {
        showWords(small, answer === TileNotAPicture ? 'not a picture' : 'cannot be read');
      }
    }
    if (undrawn.length === 0) {
      status.grid = grid.length;
      performance.mark('grid');
    } else if (!viewing) {
      tileTimer = setTimeout(drawTiles, 0);
    }
  }

  // Goes on drawing the tiles left, once no picture is shown.
  function moreTiles() {
    clearTimeout(tileTimer);
    if (undrawn.length > 0) drawTiles();
  }

  function drawGrid(focus = true) {
    gridWanted = false;
    clearTimeout(tileTimer);
    undrawn = [];
    status.grid = 'busy';
    grid = Array.from({ length: _webGalleryCount() }, (_, i) => (
      { name: name(_webGalleryName(i)), group: _webGalleryGroup(i), detail: name(_webGalleryDetail(i)) }));
    tiles.replaceChildren(...grid.map(tileFor));
    const place = name(_webGalleryPlace());
    placeText.textContent = rootName + place;
    upButton.hidden = place === '/';
    gridBox.hidden = false;
    const first = tile(_webGallerySelected());
    if (first && focus && !textScreen.hidden) first.focus();
    drawTiles();
  }

  // Shows the place `path` of the tree `making` makes (the files of the
  // folder `top`, or of none) once it and the files given before it are read.
  async function showPlace(making, path, top) {
    const mine = ++gridTicket;
    current = -1;
    status.grid = 'busy';
    await ready;
    const made = await making;
    await reading;
    if (mine !== gridTicket) return;
    root = made;
    rootName = top;
    // A disk image that cannot be read shows as itself, among what was given.
    for (const place of [path, '/']) {
      const bytes = encoder.encode(place + '\0');
      if (bytes.length > _webGalleryPathRoom()) continue;
      HEAPU8.set(bytes, _webGalleryPath());
      if (_webGalleryOpen() === 1) break;
    }
    if (viewing) gridWanted = true;  // the screen is the view's: the grid waits for its end
    else drawGrid();
  }

  // Opens entry `index`: a folder or disk image is listed, a file runs as
  // its command line would, reading the file the gallery reads.
  function openEntry(index) {
    const entry = grid[index];
    if (entry.group === GroupPlace) {
      if (_webGalleryOpenEntry(index) === OpenedPlace) drawGrid();
      return;
    }
    const length = _webGalleryFile(index);
    const bytes = length < 0 ? null : HEAPU8.slice(_webGalleryFileBytes(), _webGalleryFileBytes() + length);
    openPicture(entry.name, index, { name: entry.name, entry: { bytes, size: length < 0 ? 0 : length } });
  }

  function goUp() {
    if (!viewing && _webGalleryUp() === 1) drawGrid();
  }

  function tile(index) {
    return tiles.querySelector('button[data-index="' + index + '"]');
  }

  // --- Runs and the view.
  let viewing = false;
  let ticket = 0;  // the latest run asked for: an older one still waiting never starts
  const keyQueue = [];

  function leaveView() {
    viewing = false;
    keyQueue.length = 0;
    _webEndRun();
  }

  // Back to the page, where the run came from: its tile, or the command line.
  function endView() {
    leaveView();
    status.mode = 'console';
    if (gridWanted) drawGrid();
    else moreTiles();
    if (!focusOrigin()) tailField.select();
  }

  // The focus goes back to the tile the run came from, or else to the
  // command line; true for a tile.
  function focusOrigin() {
    const from = current >= 0 && tile(current);
    if (from) {
      from.focus();
      from.scrollIntoView({ block: 'nearest' });
      return true;
    }
    tailField.focus();
    return false;
  }

  // Opens a file of the page's folder as the command line would: the line is
  // its name (after -m with the mixed switch on), shown and run.
  function openPicture(fileName, index, file = null) {
    current = index;
    shownFile = file;
    const line = (mixedSwitch.checked ? '-m ' : '') + fileName;
    tailField.value = line;
    run(line);
  }

  // The nearest picture of the grid before (-1) or after (+1) the one
  // shown, over pictures only; -1 when there is none.
  function neighbour(by) {
    for (let at = current < 0 ? -1 : current + by; at >= 0 && at < grid.length; at += by) {
      if (grid[at].group === GroupPicture) return at;
    }
    return -1;
  }

  // The grid's previous (-1) or next (+1) picture, from the view.
  function step(by) {
    const to = neighbour(by);
    if (viewing && to >= 0) openEntry(to);
  }

  // The view's mixed switch: the picture drawn again the other way, and the
  // switch kept for the next picture.
  function switchMixed() {
    if (!viewing) return;
    mixedSwitch.checked = _webShownMixed() !== 1;
    openPicture(name(_webPictureName()), current, shownFile);
  }

  function savePng() {
    if (!viewing) return;
    const fileName = name(_webPngName());
    canvas.toBlob((blob) => {
      if (!blob) return;
      offer(fileName, blob);
      status.pngs = Number(status.pngs || 0) + 1;
    }, 'image/png');
  }

  // Drives the view until it waits for a key event. A snapshot answers Poll
  // while the port still reads the F10 press; the next look waits for the
  // next key event (the release at the latest), so a press gives one snapshot.
  function pump() {
    while (viewing) {
      if (_webViewPoll() === Poll) return;
      if (keyQueue.length === 0) return;
      if (_webViewKey(keyQueue.shift()) === End) endView();
    }
  }

  function press(scanCode, keyBytes) {
    _webSetKeyboardPort(scanCode);
    keyQueue.push(...keyBytes);
    pump();
  }

  function release(scanCode) {
    _webSetKeyboardPort(scanCode | ReleaseBit);
    pump();
  }

  const keys = {
    F10: { code: F10Code, bytes: [0, F10Code] },
    Escape: { code: EscapeCode, bytes: [EscapeByte] },
  };

  function keyOf(event) {
    return keys[event.key] || keys[event.code] || null;
  }

  // Runs `line` once the module is ready and `files` (the files given so far)
  // are read. A newer run makes this one give up where it waits.
  async function run(line, files = reading) {
    const mine = ++ticket;
    if (viewing) leaveView();
    status.mode = 'busy';
    await ready;
    await files;
    if (mine !== ticket) return;
    printed = '';
    consoleBox.textContent = '';
    const tail = encoder.encode(line === '' ? '' : ' ' + line);
    const length = Math.min(tail.length, _webTailRoom());  // one byte over the limit: overlong
    HEAPU8.set(tail.subarray(0, length), _webTailText());
    keyQueue.length = 0;
    _webSetKeyboardPort(0);
    drawn = false;
    viewing = _webStartRun(length) === 1;
    status.runs = Number(status.runs || 0) + 1;
    if (viewing) {
      status.mode = 'view';
      pump();
    } else {
      document.documentElement.classList.remove('opening');
      status.mode = 'console';
      if (gridWanted) drawGrid();
    else moreTiles();
      focusOrigin();
    }
  }

  // --- The palette and the PAL aspect, kept for the next visit. A palette
  // file is kept as its name and bytes (base64).
  const remembered = (() => {
    try {
      return window.localStorage;
    } catch (error) {
      return null;  // no storage here: the choice lasts for this visit
    }
  })();
  let palette = { choice: 'quillet' };

  function remember(key, value) {
    try {
      if (remembered) remembered.setItem(key, JSON.stringify(value));
    } catch (error) {
      // full or refused: the choice lasts for this visit
    }
  }

  // Hands a palette to the module: '' when chosen, else why not. The grid is
  // drawn again in it (once no picture is shown).
  function choosePalette(chosen) {
    const room = _webPaletteTextRoom();
    const bytes = chosen.choice === 'file' ? Uint8Array.from(atob(chosen.bytes), (c) => c.charCodeAt(0))
      : encoder.encode(chosen.choice + '\0');
    let fault = '';
    if (bytes.length > room) fault = chosen.name + ': longer than 64 KiB, no palette file';
    else {
      HEAPU8.set(bytes, _webPaletteText());
      if (chosen.choice !== 'file') {
        if (_webChooseNamedPalette() !== 1) fault = 'no palette ' + chosen.choice;
      } else if (_webChoosePaletteFile(bytes.length) !== 0) {
        fault = chosen.name + ': line ' + _webPaletteLine() + ': ' + name(_webPaletteFaultText());
      }
    }
    paletteFault.textContent = fault;
    if (fault) {
      paletteMenu.value = palette.choice;
      return fault;
    }
    palette = chosen;
    if (chosen.choice === 'file') {
      paletteFile = chosen;
      const entry = byId('palette-file-name');
      entry.textContent = chosen.name;
      entry.hidden = false;
    }
    paletteMenu.value = chosen.choice;
    status.palette = chosen.choice === 'file' ? chosen.name : chosen.choice;
    if (grid.length > 0 && !gridBox.hidden) {
      if (viewing) gridWanted = true;
      else drawGrid(false);
    }
    return '';
  }

  // The menu's last entry is the palette file chosen last.
  let paletteFile = null;
  paletteMenu.addEventListener('change', async () => {
    const chosen = paletteMenu.value === 'file' ? paletteFile : { choice: paletteMenu.value };
    await ready;
    if (!choosePalette(chosen)) remember('quillet.palette', palette);
  });
  paletteChooser.addEventListener('change', async () => {
    const file = paletteChooser.files[0];
    paletteChooser.value = '';
    if (!file) return;
    const bytes = new Uint8Array(await file.slice(0, _webPaletteTextRoom() + 1).arrayBuffer());
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    await ready;
    if (!choosePalette({ choice: 'file', name: file.name, bytes: btoa(text) })) remember('quillet.palette', palette);
  });
  palSwitch.addEventListener('change', () => {
    remember('quillet.pal', palSwitch.checked);
    fit();
  });

  // --- Events.
  lineForm.addEventListener('submit', (event) => {
    event.preventDefault();
    current = -1;
    shownFile = null;
    run(tailField.value);
  });

  for (const input of [chooser, folderChooser]) {
    input.addEventListener('change', () => {
      addFiles(Array.from(input.files, (file) => ({ file, path: file.webkitRelativePath || file.name })));
      input.value = '';
    });
  }

  byId('demo').addEventListener('click', () => {
    reading = Promise.all([reading, keepDemo()]);
    openPicture(DemoName, -1);
  });

  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    event.dataTransfer.dropEffect = 'copy';
  });
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    const folders = droppedFolders(event.dataTransfer);
    if (folders) folders.then(addFiles);
    else addFiles(Array.from(event.dataTransfer.files, (file) => ({ file, path: file.name })));
  });

  // Auto-repeat events are not presses: a held key is one press.
  // PageUp and PageDown, which the viewer ignores, go through the grid.
  const steps = { PageUp: -1, PageDown: 1 };
  document.addEventListener('keydown', (event) => {
    const plain = !event.ctrlKey && !event.altKey && !event.metaKey;
    if (viewing && (event.key in steps || (plain && (event.key === 'm' || event.key === 'M')))) {
      event.preventDefault();
      if (!event.repeat) event.key in steps ? step(steps[event.key]) : switchMixed();
      return;
    }
    if (event.key === 'Backspace' && event.target.classList.contains('tile')) {
      event.preventDefault();
      goUp();
      return;
    }
    const key = viewing && keyOf(event);
    if (!key) return;
    event.preventDefault();
    if (!event.repeat) press(key.code, key.bytes);
  });
  document.addEventListener('keyup', (event) => {
    const key = viewing && keyOf(event);
    if (!key) return;
    event.preventDefault();
    release(key.code);
  });

  // The on-screen keys, for phones and tablets: a press and its release.
  function tap(key) {
    if (!viewing) return;
    press(key.code, key.bytes);
    release(key.code);
    if (viewing) canvas.focus();
  }
  byId('save').addEventListener('click', () => tap(keys.F10));
  byId('back').addEventListener('click', () => tap(keys.Escape));
  byId('png').addEventListener('click', () => {
    savePng();
    canvas.focus();
  });
  mixedButton.addEventListener('click', switchMixed);
  upButton.addEventListener('click', goUp);
  previousButton.addEventListener('click', () => step(-1));
  nextButton.addEventListener('click', () => step(1));

  window.addEventListener('resize', fit);

  status.mode = 'starting';
  status.runs = 0;
  status.snapshots = 0;
  status.pngs = 0;
  showGiven();
  status.palette = 'quillet';
  try {
    palSwitch.checked = Boolean(remembered && JSON.parse(remembered.getItem('quillet.pal')));
  } catch (error) {
    palSwitch.checked = false;
  }
  ready.then(() => {
    // The palette of the last visit, before any run.
    try {
      const kept = remembered && JSON.parse(remembered.getItem('quillet.palette'));
      if (kept && kept.choice) choosePalette(kept);
    } catch (error) {
      // nothing kept, or not readable: the viewer's own palette
    }
    if (status.mode === 'starting') status.mode = 'console';
  });

  // index.html?open=URL[&mixed=1]: fetch the file and show it.
  const query = new URLSearchParams(location.search);
  if (query.has('open')) {
    const address = query.get('open');
    const fileName = baseName(address);
    const line = (query.get('mixed') === '1' ? '-m ' : '') + fileName;
    tailField.value = line;
    // Only this run waits for the fetch: a later one runs at once.
    const fetched = fetchPicture(address).then((entry) => {
      if (entry) keep(fileName, entry);
    });
    run(line, Promise.all([reading, fetched]));
    setTimeout(() => {
      if (status.mode !== 'view') document.documentElement.classList.remove('opening');
    }, OpeningTextMs);
  } else if (tailField.getBoundingClientRect().bottom <= window.innerHeight) {
    tailField.focus();  // where it would scroll the page (a phone), the page opens at its top
  }

  return { print, name, files, tree, showView, showConsole, title, present, tone, snapshotFailed };
})();
