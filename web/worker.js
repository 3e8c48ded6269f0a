// The page's worker: korvane-convert's conversion in the module, on its in-memory files,
// so that the page never waits for it. The page puts the module's script after this one,
// or sets korvaneModuleUrl for it to be imported from there.
/* global FS, importScripts, korvaneModuleUrl */
"use strict";

var Module = {
  print() {},
  printErr() {},
  locateFile(path) {
    return typeof korvaneModuleUrl === "string" ? new URL(path, korvaneModuleUrl).href : path;
  },
  // Ready once instantiated; the warm-up runs at once after, ahead of any picture sent.
  onRuntimeInitialized() {
    postMessage({ type: "ready" });
    const started = performance.now();
    try {
      korvaneWarmUp();
    } catch (fault) {
      postMessage({ type: "fault", message: korvaneFault(fault) });
      return;
    }
    postMessage({ type: "warm", time: performance.now() - started });
  },
};

let korvaneCalls = 0;

// A JavaScript fault in the program's style: the file system's own carry an errno.
function korvaneFault(fault) {
  return fault && fault.errno !== undefined ? "file system error " + fault.errno : String(fault);
}

// Runs korvane-convert on the picture in a folder of its own holding the given files (the
// picture, a tileset); returns the exit status, what it said and every file it wrote there.
function korvaneRun(files, call) {
  const folder = "/call" + ++korvaneCalls;
  FS.mkdir(folder);
  try {
    for (const [name, bytes] of Object.entries(files)) FS.writeFile(folder + "/" + name, bytes);
    FS.chdir(folder);
    const status = Module.ccall(
      "korvane_convert",
      "number",
      ["string", "number", "string", "string", "string", "number", "number", "number"],
      [call.picture, call.seed, call.variants || "scan", call.report, call.tileset || "", call.tileWidth || 16,
        call.tileHeight || 16, call.numbered ? 1 : 0],
    );
    const written = {};
    for (const name of FS.readdir(folder)) {
      if (name === "." || name === ".." || name in files) continue;
      const path = folder + "/" + name;
      if (FS.isFile(FS.stat(path).mode)) written[name] = FS.readFile(path);
    }
    return {
      status,
      out: Module.UTF8ToString(Module.ccall("korvane_out", "number", [], [])),
      err: Module.UTF8ToString(Module.ccall("korvane_err", "number", [], [])),
      files: written,
      windowLog: Module.UTF8ToString(Module.ccall("korvane_window_log", "number", [], [])),
      picture: korvanePictureView(),
    };
  } finally {
    FS.chdir("/");
    korvaneRemove(folder);
  }
}

// The Picture view as the window shows it: the picture's pixels, its cells, the cells of
// unknown colours and those of shape findings.
function korvanePictureView() {
  const at = Module.ccall("korvane_show", "number", ["number", "number", "number"], [0, 1, 1]) >> 2;
  const [width, height, cellsWidth, cellsHeight, rgba, marks, shapeMarks] = Module.HEAP32.subarray(at, at + 7);
  if (!width) return null;
  const cells = cellsWidth * cellsHeight;
  const copy = (ptr, length) => (ptr ? Module.HEAPU8.slice(ptr, ptr + length) : null);
  return {
    width, height, cells: [cellsWidth, cellsHeight], rgba: copy(rgba, width * height * 4),
    unknownMarks: copy(marks, cells), shapeMarks: copy(shapeMarks, cells),
  };
}

function korvaneRemove(path) {
  if (!FS.isDir(FS.lstat(path).mode)) {
    FS.unlink(path);
    return;
  }
  for (const name of FS.readdir(path)) if (name !== "." && name !== "..") korvaneRemove(path + "/" + name);
  FS.rmdir(path);
}

// A 24-bit BMP of a few blocks of class colours, so that the first picture the user drops
// runs code already compiled and memory already grown.
function korvaneWarmUpPicture(size) {
  const colours = [[255, 255, 255], [0, 0, 0], [192, 192, 192], [0, 255, 0], [0, 0, 255]];
  const stride = (size * 3 + 3) & ~3;
  const bytes = new Uint8Array(54 + stride * size);
  const view = new DataView(bytes.buffer);
  bytes.set([66, 77]);
  view.setUint32(2, bytes.length, true);
  view.setUint32(10, 54, true);
  view.setUint32(14, 40, true);
  view.setInt32(18, size, true);
  view.setInt32(22, size, true);
  view.setUint16(26, 1, true);
  view.setUint16(28, 24, true);
  for (let y = 0; y < size; ++y)
    for (let x = 0; x < size; ++x) {
      const [r, g, b] = colours[(((x / 6) | 0) + ((y / 5) | 0)) % colours.length];
      bytes.set([b, g, r], 54 + y * stride + x * 3);
    }
  return bytes;
}

// Twice: the engine compiles the hot code again, optimised, while the first one runs.
function korvaneWarmUp() {
  const picture = korvaneWarmUpPicture(255);
  for (let i = 0; i < 2; ++i)
    korvaneRun({ "warm.bmp": picture }, { picture: "warm.bmp", seed: 1, report: "warm.report.json" });
}

onmessage = (event) => {
  if (event.data.type === "words") {
    const { id, view, inside, x, y, step } = event.data;
    const words = Module.UTF8ToString(Module.ccall("korvane_status", "number",
      ["number", "number", "number", "number", "number"], [view === "picture" ? 0 : 1, inside ? 1 : 0, x, y, step]));
    postMessage({ type: "words", id, words });
    return;
  }
  const { id, files, call } = event.data;
  const started = performance.now();
  let result;
  try {
    result = korvaneRun(files, call);
  } catch (fault) {
    result = { status: 1, out: "", err: "korvane-convert: " + korvaneFault(fault) + "\n", files: {} };
  }
  result.id = id;
  result.time = performance.now() - started;
  const transfer = Object.values(result.files).map((bytes) => bytes.buffer);
  if (result.picture) transfer.push(result.picture.rgba.buffer);
  postMessage({ type: "result", ...result }, transfer);
};

if (typeof korvaneModuleUrl === "string") importScripts(korvaneModuleUrl);
