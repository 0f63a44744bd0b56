// The page around the viewer: console, command line, the files given to the
// page, the canvas, keys, sound and downloads. Emscripten puts this in front
// of its own code in quillet.js (--pre-js); web_platform.cpp reaches it as
// `Page`, and it calls the module's exported functions (_webStartRun, ...).

var Page = (() => {
  // The viewer reads no more of a picture file than this (its picture
  // buffer), so no more of a file is kept.
  const KeptBytes = 34999;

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
  const givenList = byId('given');
  const view = byId('view');
  const canvas = byId('screen');
  const bar = byId('bar');
  const status = document.body.dataset;  // mode, runs, snapshots: for people and programs watching

  const decoder = new TextDecoder();
  const encoder = new TextEncoder();

  // A page opened from disk cannot load its WebAssembly: say so, and keep
  // the module from trying.
  if (location.protocol === 'file:') {
    consoleBox.textContent = 'Quillet must be served over HTTP: open it from a web server ' +
      '(bash scripts/web serves it on http://127.0.0.1:8000/).';
    lineForm.hidden = true;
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

  function offerDownload(fileName, bytes) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([bytes], { type: 'image/bmp' }));
    link.download = fileName;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
    status.snapshots = ++snapshots;
  }

  const files = {
    openRead(fileName) {
      const file = folder.get(fileName);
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

  function addFiles(list) {
    const chosen = Array.from(list);
    if (chosen.length === 0) return;
    const reads = chosen.map((file) => file.slice(0, KeptBytes).arrayBuffer().then(
      (buffer) => ({ bytes: new Uint8Array(buffer), size: file.size }),
      () => ({ bytes: null, size: 0 }),  // a folder, say: it opens, but does not read
    ).then((entry) => keep(file.name, entry)));
    reading = Promise.all([reading, ...reads]);
    if (tailField.value === '') tailField.value = chosen[0].name;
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
  // when it cannot be had (another origin, an HTTP error, no connection).
  async function fetchPicture(address) {
    try {
      const url = new URL(address, location.href);
      if (url.origin !== location.origin) return null;
      const response = await fetch(url, { mode: 'same-origin', credentials: 'same-origin' });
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
        parts.push(value);
        kept += value.length;
      }
    } catch (error) {
      return null;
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
    const scale = Math.max(1, Math.floor(Math.min(width / 320, height / 200)));
    canvas.style.width = 320 * scale / ratio + 'px';
    canvas.style.height = 200 * scale / ratio + 'px';
  }

  function showView() {
    textScreen.hidden = true;
    view.hidden = false;
    fit();
    canvas.focus();
  }

  function showConsole() {
    view.hidden = true;
    textScreen.hidden = false;
    document.title = 'Quillet';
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

  // --- Runs and the view.
  let running = false;  // from the command line to the end of the view
  let viewing = false;
  const keyQueue = [];

  function endView() {
    viewing = false;
    running = false;
    keyQueue.length = 0;
    _webEndRun();
    status.mode = 'console';
    tailField.focus();
    tailField.select();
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

  async function run(line) {
    if (running) return;
    running = true;
    status.mode = 'busy';
    await ready;
    await reading;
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
      running = false;
      status.mode = 'console';
      tailField.focus();
    }
  }

  // --- Events.
  lineForm.addEventListener('submit', (event) => {
    event.preventDefault();
    run(tailField.value);
  });

  chooser.addEventListener('change', () => {
    addFiles(chooser.files);
    chooser.value = '';
  });

  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    event.dataTransfer.dropEffect = 'copy';
  });
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    addFiles(event.dataTransfer.files);
  });

  // Auto-repeat events are not presses: a held key is one press.
  document.addEventListener('keydown', (event) => {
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

  window.addEventListener('resize', fit);

  status.mode = 'starting';
  status.runs = 0;
  status.snapshots = 0;
  showGiven();
  ready.then(() => {
    if (status.mode === 'starting') status.mode = 'console';
  });

  // index.html?open=URL[&mixed=1]: fetch the file and show it.
  const query = new URLSearchParams(location.search);
  if (query.has('open')) {
    const address = query.get('open');
    const fileName = baseName(address);
    const line = (query.get('mixed') === '1' ? '-m ' : '') + fileName;
    tailField.value = line;
    const fetched = fetchPicture(address).then((entry) => {
      if (entry) keep(fileName, entry);
    });
    reading = Promise.all([reading, fetched]);
    run(line);
  } else {
    tailField.focus();
  }

  return { print, name, files, showView, showConsole, title: (text) => { document.title = 'Quillet - ' + text; },
    present, tone, snapshotFailed };
})();
