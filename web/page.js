// The page: a picture dropped or chosen is converted by korvane-convert's own code in a
// worker at the seed of the address (?seed=N&variants=local), and its files offered as
// downloads; the map shown with the window's zoom.
"use strict";

const $ = (id) => document.getElementById(id);

const state = {
  ready: false,
  worker: null,
  pending: null, // the picture chosen before the module was ready
  picture: null, // { name, bytes }
  tileset: null, // { name, bytes } of a tileset file chosen
  calls: 0,
  shown: 0, // the call whose result is shown
  urls: [],
  result: null,
  view: "map",
  images: {}, // per view: { bitmap, cells: [w, h] }
  zoom: { picture: { step: 1, fit: true }, map: { step: 1, fit: true } },
};

// ---- The seed and the variants, in the address so that a link makes the same map again.

function parseSeed(text) {
  return /^\s*\d+\s*$/.test(text) && Number(text) <= 0xffffffff ? String(Number(text)) : null;
}

function freshSeed() {
  return String(crypto.getRandomValues(new Uint32Array(1))[0]);
}

function writeAddress() {
  const params = new URLSearchParams(location.search);
  params.set("seed", $("seed").value);
  if ($("variants").value === "scan") params.delete("variants");
  else params.set("variants", $("variants").value);
  history.replaceState(null, "", "?" + params.toString() + location.hash);
}

function readAddress() {
  const params = new URLSearchParams(location.search);
  $("seed").value = parseSeed(params.get("seed") || "") || freshSeed();
  const variants = params.get("variants");
  if (variants && [...$("variants").options].some((o) => o.value === variants))
    $("variants").value = variants;
  try {
    writeAddress();
  } catch {
    // a page opened from disk may not rewrite its address
  }
}

// ---- The worker, made from a Blob URL: Chromium runs no worker script from file://.

function startWorker() {
  const parts = [$("korvane-worker").textContent];
  const inline = $("korvane-module").textContent;
  if (inline.trim()) parts.push("\n", inline);
  else
    parts.unshift(
      "var korvaneModuleUrl = " + JSON.stringify(new URL("korvane.js", location.href).href) + ";\n",
    );
  const url = URL.createObjectURL(new Blob(parts, { type: "text/javascript" }));
  const worker = new Worker(url);
  worker.onmessage = (event) => received(event.data);
  worker.onerror = (event) => {
    event.preventDefault();
    showError("Korvane could not start in this browser: " + (event.message || "no WebAssembly"));
    setStatus("");
  };
  state.worker = worker;
}

function received(message) {
  if (message.type === "ready") {
    state.ready = true;
    window.korvaneReady = performance.now();
    setStatus(state.pending ? "" : "Ready: drop a picture or choose one.");
    if (state.pending) {
      state.pending = null;
      convert();
    }
  } else if (message.type === "warm") {
    window.korvaneWarmUp = message.time;
  } else if (message.type === "fault") {
    showError("Korvane could not start: " + message.message);
    setStatus("");
  } else if (message.type === "result") {
    if (message.id !== state.calls) return; // a later call was made since
    shown(message);
  } else if (message.type === "words") {
    if (message.id === state.hoverId) $("cell-words").textContent = message.words;
  }
}

// ---- The conversion.

function stemOf(name) {
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(0, dot) : name;
}

// What korvane-convert is asked for the picture: as "--seed SEED --variants VARIANTS
// --preview --tmx --tmj --report STEM.report.json", with the tileset chosen.
function callFor(picture) {
  const call = { picture: picture.name, seed: Number($("seed").value), variants: $("variants").value,
    report: stemOf(picture.name) + ".report.json" };
  const tileset = $("tileset").value;
  if (tileset === "numbered") call.numbered = true;
  if (tileset === "file" && state.tileset) {
    call.tileset = state.tileset.name;
    call.tileWidth = Number($("tile-width").value);
    call.tileHeight = Number($("tile-height").value);
  }
  return call;
}

function convert() {
  const picture = state.picture;
  if (!picture) return;
  if (!state.ready) {
    state.pending = picture;
    setStatus("Loading Korvane… " + picture.name + " is converted once it is ready.");
    return;
  }
  const files = { [picture.name]: picture.bytes };
  if ($("tileset").value === "file" && state.tileset) files[state.tileset.name] = state.tileset.bytes;
  const id = ++state.calls;
  const call = callFor(picture);
  state.lastTile = call.tileset ? [call.tileWidth, call.tileHeight] : [16, 16];
  setStatus("Converting " + picture.name + "…");
  state.worker.postMessage({ type: "convert", id, files, call });
}

function setStatus(text) {
  $("status").textContent = text;
}

function showError(text) {
  const box = $("error");
  box.textContent = text;
  box.hidden = !text;
}

function kindOf(name) {
  if (name.endsWith(".preview.png")) return "Preview";
  if (name.endsWith(".bin")) return "Map";
  if (name.endsWith(".tmx")) return "Tiled map (XML)";
  if (name.endsWith(".tmj")) return "Tiled map (JSON)";
  if (name.endsWith(".report.json")) return "Report";
  if (name.endsWith(".png")) return "Tileset";
  return "File";
}

const downloadOrder = ["Map", "Preview", "Tiled map (XML)", "Tiled map (JSON)", "Tileset", "Report"];

function shown(result) {
  for (const url of state.urls) URL.revokeObjectURL(url);
  state.urls = [];
  state.result = result;
  result.tile = state.lastTile;
  $("log").textContent = result.windowLog.replace(/\n$/, "");
  showError(result.status === 0 ? "" : result.err.replace(/\n$/, ""));
  setStatus(
    result.status === 0
      ? state.picture.name + " converted at seed " + $("seed").value + "."
      : state.picture.name + " was not converted.",
  );
  const list = $("downloads");
  list.replaceChildren();
  const names = Object.keys(result.files).sort(
    (a, b) => downloadOrder.indexOf(kindOf(a)) - downloadOrder.indexOf(kindOf(b)) || (a < b ? -1 : 1),
  );
  for (const name of names) {
    const url = URL.createObjectURL(new Blob([result.files[name]]));
    state.urls.push(url);
    const link = document.createElement("a");
    link.href = url;
    link.download = name;
    link.textContent = name;
    const item = document.createElement("li");
    item.append(kindOf(name) + ": ", link);
    list.append(item);
  }
  $("result").hidden = false;
  $("seed-words").textContent = result.status === 0 ? "Seed " + $("seed").value : "";
  showViews(result);
}

// ---- The views, as the window shows them: the picture (a pixel a cell, drawn as large as
// the map's tiles at the same zoom) and the map; whole steps and halves, never smoothed.

async function showViews(result) {
  const previewName = Object.keys(result.files).find((n) => n.endsWith(".preview.png"));
  state.images = {};
  if (previewName) {
    const bitmap = await createImageBitmap(new Blob([result.files[previewName]]));
    state.images.map = { bitmap, cells: [bitmap.width / result.tile[0], bitmap.height / result.tile[1]] };
  }
  if (result.picture) {
    const { width, height, rgba, cells } = result.picture;
    const data = new ImageData(new Uint8ClampedArray(rgba.buffer, rgba.byteOffset, rgba.length), width, height);
    state.images.picture = { bitmap: await createImageBitmap(data), cells };
  }
  draw();
}

// app/zoom's steps: n × for n of 1 to 32, and 1/2 to 1/32 (step -k is 1/2^k).
const Zoom = {
  in: (s) => (s >= 1 ? Math.min(s + 1, 32) : s === -1 ? 1 : s + 1),
  out: (s) => (s > 1 ? s - 1 : s === 1 ? -1 : Math.max(s - 1, -5)),
  scaled: (s, px) => (s > 0 ? px * s : px >> -s),
  unscaled: (s, px) => (s > 0 ? Math.floor(px / s) : px << -s),
  text: (s) => (s > 0 ? s : "1/" + (1 << -s)) + " ×",
  // app::CellZoom: the Picture view's drawn zoom, a cell as large as a tile at the map's.
  cell(map, tileWidth) {
    tileWidth = Math.max(1, tileWidth);
    if (Zoom.scaled(map, 1) >= 1) return Math.max(1, Zoom.scaled(map, tileWidth));
    const k = Zoom.unscaled(map, 1);
    if (tileWidth >= k) return Math.max(1, Math.floor((2 * tileWidth + k) / (2 * k)));
    let j = 1;
    while (k >> j > tileWidth) ++j;
    return -j;
  },
  drawn: (view, step) => (view === "picture" ? Zoom.cell(step, state.result.tile[0]) : step),
  // app::FitView: the largest step whose drawn image fits into the room.
  fit(view, width, height, roomWidth, roomHeight) {
    let s = 32;
    for (;;) {
      const d = Zoom.drawn(view, s);
      if ((Zoom.scaled(d, width) <= roomWidth && Zoom.scaled(d, height) <= roomHeight) || Zoom.out(s) === s) return s;
      s = Zoom.out(s);
    }
  },
};

function currentImage() {
  return state.images[state.view] || null;
}

function idleWords() {
  return "Zoom " + Zoom.text(state.zoom[state.view].step);
}

function draw() {
  const canvas = $("view");
  const image = currentImage();
  const zoom = state.zoom[state.view];
  $("view-picture").setAttribute("aria-selected", String(state.view === "picture"));
  $("view-map").setAttribute("aria-selected", String(state.view === "map"));
  if (!image) {
    canvas.width = canvas.height = 0;
    $("cell-words").textContent = state.view === "map" ? "Nothing has been saved yet" : "No picture is open";
    return;
  }
  const room = $("viewport");
  if (zoom.fit) zoom.step = Zoom.fit(state.view, image.bitmap.width, image.bitmap.height, room.clientWidth - 2, room.clientHeight - 2);
  const drawn = Zoom.drawn(state.view, zoom.step);
  canvas.width = Math.max(1, Zoom.scaled(drawn, image.bitmap.width));
  canvas.height = Math.max(1, Zoom.scaled(drawn, image.bitmap.height));
  const g = canvas.getContext("2d");
  g.imageSmoothingEnabled = false;
  g.drawImage(image.bitmap, 0, 0, canvas.width, canvas.height);
  drawMarks(g, image, drawn);
  $("cell-words").textContent = idleWords();
}

// The window's marks on the Picture view: a frame round each cell of an unknown colour,
// another round each cell of a shape finding.
function drawMarks(g, image, drawn) {
  const picture = state.result && state.result.picture;
  if (!picture || state.view !== "picture") return;
  const [cw, ch] = image.cells;
  const mark = (cells, colour) => {
    if (!cells) return;
    g.strokeStyle = colour;
    g.lineWidth = 1;
    const size = Math.max(1, Zoom.scaled(drawn, 1));
    for (let y = 0; y < ch; ++y)
      for (let x = 0; x < cw; ++x)
        if (cells[y * cw + x]) g.strokeRect(Zoom.scaled(drawn, x) + 0.5, Zoom.scaled(drawn, y) + 0.5, Math.max(0, size - 1), Math.max(0, size - 1));
  };
  if ($("mark-unknown").checked) mark(picture.unknownMarks, "#ff00ff");
  if ($("mark-shapes").checked) mark(picture.shapeMarks, "#ff8000");
}

function setZoom(step) {
  const zoom = state.zoom[state.view];
  zoom.fit = step === null;
  if (step !== null) zoom.step = step;
  draw();
}

// The status line for the cell under the pointer, in the window's words (the module's).
function hover(event) {
  if (!currentImage() || !state.result) return;
  const rect = $("view").getBoundingClientRect();
  const x = Math.floor(event.clientX - rect.left), y = Math.floor(event.clientY - rect.top);
  state.hoverId = (state.hoverId || 0) + 1;
  state.worker.postMessage({ type: "words", id: state.hoverId, view: state.view, inside: true, x, y,
    step: state.zoom[state.view].step });
}

// ---- Wiring.

function choosePicture(file) {
  if (!file) return;
  file.arrayBuffer().then((buffer) => {
    state.picture = { name: file.name, bytes: new Uint8Array(buffer) };
    convert();
  });
}

function wire() {
  // Emptied once read, so that choosing the same file again (painted since) reads it again.
  $("picture").addEventListener("change", (e) => {
    choosePicture(e.target.files[0]);
    e.target.value = "";
  });
  const drop = $("drop");
  drop.addEventListener("dragover", (e) => {
    e.preventDefault();
    drop.classList.add("over");
  });
  drop.addEventListener("dragleave", () => drop.classList.remove("over"));
  drop.addEventListener("drop", (e) => {
    e.preventDefault();
    drop.classList.remove("over");
    choosePicture(e.dataTransfer.files[0]);
  });
  $("seed").addEventListener("change", () => {
    const seed = parseSeed($("seed").value);
    $("seed").value = seed || freshSeed();
    try {
      writeAddress();
    } catch {}
    convert();
  });
  $("variants").addEventListener("change", () => {
    try {
      writeAddress();
    } catch {}
    convert();
  });
  $("tileset").addEventListener("change", () => {
    $("tileset-file-options").hidden = $("tileset").value !== "file";
    if ($("tileset").value !== "file" || state.tileset) convert();
  });
  $("tileset-file").addEventListener("change", (e) => {
    const file = e.target.files[0];
    e.target.value = "";
    if (!file) return;
    file.arrayBuffer().then((buffer) => {
      state.tileset = { name: file.name, bytes: new Uint8Array(buffer) };
      convert();
    });
  });
  for (const id of ["tile-width", "tile-height"])
    $(id).addEventListener("change", () => {
      const size = Math.round(Number($(id).value));
      $(id).value = Number.isFinite(size) ? Math.min(256, Math.max(1, size)) : 16;
      convert();
    });
  $("view-picture").addEventListener("click", () => {
    state.view = "picture";
    draw();
  });
  $("view-map").addEventListener("click", () => {
    state.view = "map";
    draw();
  });
  $("zoom-in").addEventListener("click", () => setZoom(Zoom.in(state.zoom[state.view].step)));
  $("zoom-out").addEventListener("click", () => setZoom(Zoom.out(state.zoom[state.view].step)));
  $("zoom-fit").addEventListener("click", () => setZoom(null));
  $("mark-unknown").addEventListener("change", draw);
  $("mark-shapes").addEventListener("change", draw);
  $("viewport").addEventListener(
    "wheel",
    (e) => {
      if (!e.ctrlKey || e.deltaY === 0) return;
      e.preventDefault();
      const step = state.zoom[state.view].step;
      setZoom(e.deltaY < 0 ? Zoom.in(step) : Zoom.out(step));
    },
    { passive: false },
  );
  $("view").addEventListener("mousemove", hover);
  $("view").addEventListener("mouseleave", () => {
    state.hoverId = (state.hoverId || 0) + 1;
    if (currentImage()) $("cell-words").textContent = idleWords();
  });
  window.addEventListener("resize", () => {
    if (state.zoom[state.view].fit) draw();
  });
}

readAddress();
wire();
startWorker();
