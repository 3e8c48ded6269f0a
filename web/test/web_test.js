// The page in Debian's headless Chromium, driven by puppeteer-core, against korvane-convert:
// the example and generated pictures of every BMP depth and PNG kind at two seeds give the
// same .bin, .tmx, .tmj and report bytes and the same lines, previews and tilesets the same
// pixels; damaged files are refused in the same words; a picture chosen while the module
// loads is converted once it is ready; a download; the hover text; the page as one file
// opened from disk; no page errors. Serves the page itself on 127.0.0.1.
"use strict";

const assert = require("assert");
const childProcess = require("child_process");
const fs = require("fs");
const http = require("http");
const path = require("path");
const zlib = require("zlib");
const puppeteer = require("puppeteer-core");
const { goodPictures, damagedPictures } = require("./pictures");

const options = {};
for (let i = 2; i < process.argv.length; i += 2) options[process.argv[i].replace(/^--/, "")] = process.argv[i + 1];
for (const name of ["site", "single", "convert", "example", "work"])
  if (!options[name]) throw new Error("usage: web_test.js --site DIR --single FILE --convert PROGRAM --example BMP --work DIR [--chromium PROGRAM] [--screenshot PNG] [--figures JSON]");
const SEEDS = [1, 4000000000];

let failures = 0, checks = 0;
function check(what, test) {
  ++checks;
  try {
    test();
  } catch (fault) {
    ++failures;
    console.log("FAILED: " + what + "\n  " + String(fault.message).split("\n").slice(0, 12).join("\n  "));
  }
}

// ---- korvane-convert on the bare file name, the tileset beside the map.

function native(name, bytes, seed, extra = {}) {
  const folder = path.join(options.work, "native", `${name}-${seed}`);
  fs.rmSync(folder, { recursive: true, force: true });
  fs.mkdirSync(folder, { recursive: true });
  fs.writeFileSync(path.join(folder, name), bytes);
  const args = ["--seed", String(seed), "--preview", "--tmx", "--tmj", "--report", stem(name) + ".report.json"];
  for (const [file, data] of Object.entries(extra.files || {})) fs.writeFileSync(path.join(folder, file), data);
  args.push(...(extra.args || []), "--", name);
  const run = childProcess.spawnSync(path.resolve(options.convert), args, { cwd: folder });
  const files = {};
  for (const file of fs.readdirSync(folder))
    if (file !== name && !(file in (extra.files || {}))) files[file] = fs.readFileSync(path.join(folder, file));
  return { status: run.status, out: run.stdout.toString(), err: run.stderr.toString(), files };
}

function stem(name) {
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(0, dot) : name;
}

// A PNG's pixels as RGBA: the 8-bit palette and RGBA kinds without interlacing that the
// programs write.
function pixels(png) {
  let at = 8, idat = [], ihdr, plte, trns = Buffer.alloc(0);
  while (at < png.length) {
    const length = png.readUInt32BE(at), kind = png.toString("latin1", at + 4, at + 8);
    const body = png.subarray(at + 8, at + 8 + length);
    if (kind === "IHDR") ihdr = body;
    else if (kind === "PLTE") plte = body;
    else if (kind === "tRNS") trns = body;
    else if (kind === "IDAT") idat.push(body);
    at += 12 + length;
  }
  const width = ihdr.readUInt32BE(0), height = ihdr.readUInt32BE(4), type = ihdr[9];
  assert(ihdr[8] === 8 && ihdr[12] === 0 && (type === 3 || type === 6), "a PNG of a kind not written");
  const channels = type === 3 ? 1 : 4, stride = width * channels;
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const out = Buffer.alloc(width * height * 4);
  let prior = Buffer.alloc(stride);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = Buffer.from(raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)));
    for (let i = 0; i < stride; ++i) {
      const a = i >= channels ? line[i - channels] : 0, b = prior[i], c = i >= channels ? prior[i - channels] : 0;
      const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
      const predictor = [0, a, b, (a + b) >> 1, pa <= pb && pa <= pc ? a : pb <= pc ? b : c][filter];
      line[i] = (line[i] + predictor) & 255;
    }
    for (let x = 0; x < width; ++x) {
      const o = (y * width + x) * 4;
      if (type === 6) line.copy(out, o, x * 4, x * 4 + 4);
      else {
        const i = line[x];
        out[o] = plte[3 * i], out[o + 1] = plte[3 * i + 1], out[o + 2] = plte[3 * i + 2];
        out[o + 3] = i < trns.length ? trns[i] : 255;
      }
    }
    prior = line;
  }
  return { width, height, rgba: out };
}

// The page's result against korvane-convert's: the bytes, the pixels, the lines.
function compare(what, page, want) {
  check(what + ": exit status", () => assert.strictEqual(page.status, want.status));
  check(what + ": standard output", () => assert.strictEqual(page.out, want.out));
  check(what + ": standard error", () => assert.strictEqual(page.err, want.err));
  check(what + ": the files written", () =>
    assert.deepStrictEqual(Object.keys(page.files).sort(), Object.keys(want.files).sort()));
  for (const [name, bytes] of Object.entries(want.files)) {
    if (!page.files[name]) continue;
    if (name.endsWith(".png")) {
      check(`${what}: ${name} has the same pixels`, () => {
        const a = pixels(page.files[name]), b = pixels(bytes);
        assert.deepStrictEqual([a.width, a.height], [b.width, b.height]);
        assert(a.rgba.equals(b.rgba), "the pixels differ");
      });
    } else {
      check(`${what}: ${name} has the same bytes`, () => assert(page.files[name].equals(bytes), "the bytes differ"));
    }
  }
}

// ---- The page.

// Serves root on 127.0.0.1; while hold is a promise, the module's .wasm waits for it.
const serving = { hold: null };
function serve(root) {
  const types = { ".html": "text/html", ".js": "text/javascript", ".wasm": "application/wasm" };
  const server = http.createServer(async (request, response) => {
    if (request.url.endsWith(".wasm") && serving.hold) await serving.hold;
    let file = decodeURIComponent(new URL(request.url, "http://127.0.0.1").pathname);
    if (file.endsWith("/")) file += "index.html";
    const full = path.join(root, path.normalize(file));
    fs.readFile(full, (error, data) => {
      if (error || !full.startsWith(root)) {
        response.writeHead(404);
        response.end();
        return;
      }
      response.writeHead(200, { "content-type": types[path.extname(full)] || "application/octet-stream" });
      response.end(data);
    });
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

// The result the page shows, its files as bytes.
async function shownResult(page, id) {
  try {
    await page.waitForFunction((n) => state.result && state.result.id === n, { timeout: 60000 }, id);
  } catch (fault) {
    const seen = await page.evaluate(() => [state.calls, state.result && state.result.id,
      document.getElementById("status").textContent, document.getElementById("error").textContent]);
    throw new Error(`no result of call ${id}: calls, shown, status, error: ${JSON.stringify(seen)}`);
  }
  const result = await page.evaluate(() => {
    const encode = (bytes) => {
      let text = "";
      for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
      return btoa(text);
    };
    const r = state.result;
    const files = {};
    for (const [name, bytes] of Object.entries(r.files)) files[name] = encode(bytes);
    return { status: r.status, out: r.out, err: r.err, files, time: r.time,
      error: document.getElementById("error").hidden ? "" : document.getElementById("error").textContent,
      downloads: [...document.querySelectorAll("#downloads a")].map((a) => a.getAttribute("download")) };
  });
  for (const name of Object.keys(result.files)) result.files[name] = Buffer.from(result.files[name], "base64");
  return result;
}

async function choose(page, file) {
  const calls = await page.evaluate(() => state.calls);
  const input = await page.$("#picture");
  await input.uploadFile(file);
  return calls + 1;
}

async function setSeed(page, seed) {
  const calls = await page.evaluate(() => state.calls);
  await page.$eval("#seed", (field, value) => {
    field.value = value;
    field.dispatchEvent(new Event("change"));
  }, String(seed));
  return calls + 1;
}

function watchErrors(page, errors) {
  page.on("pageerror", (error) => errors.push("page error: " + error.message));
  page.on("console", (message) => {
    if (message.type() === "error") errors.push("console error: " + message.text());
  });
  page.on("requestfailed", (request) => errors.push("request failed: " + request.url()));
}

async function main() {
  fs.mkdirSync(options.work, { recursive: true });
  const pictures = path.join(options.work, "pictures");
  fs.mkdirSync(pictures, { recursive: true });
  const good = goodPictures();
  const damaged = damagedPictures(good);
  const all = { "town.bmp": fs.readFileSync(options.example), ...good };
  for (const [name, bytes] of Object.entries({ ...all, ...damaged })) fs.writeFileSync(path.join(pictures, name), bytes);

  const server = await serve(path.resolve(options.site));
  const url = `http://127.0.0.1:${server.address().port}/`;
  const browser = await puppeteer.launch({
    executablePath: options.chromium || "/usr/bin/chromium",
    args: ["--no-sandbox", "--disable-gpu", "--allow-file-access-from-files"],
    headless: true,
  });
  const errors = [];
  const figures = {};
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: 1100, height: 900 });
    watchErrors(page, errors);

    // A picture chosen while the module is still on its way is converted once it is ready.
    let release;
    serving.hold = new Promise((resolve) => (release = resolve));
    await page.goto(url + "?seed=" + SEEDS[0]);
    let id = await choose(page, path.join(pictures, "town.bmp"));
    await page.waitForFunction(() => document.getElementById("status").textContent.includes("town.bmp"));
    const loading = await page.$eval("#status", (e) => e.textContent);
    check("the page says it is loading", () => assert.match(loading, /^Loading Korvane… town\.bmp is converted once it is ready\.$/));
    serving.hold = null;
    release();
    let shown = await shownResult(page, id);
    compare("town.bmp chosen while loading", shown, native("town.bmp", all["town.bmp"], SEEDS[0]));

    // A fresh page: how soon it is ready, and the first conversion after load.
    const timed = await browser.newPage();
    watchErrors(timed, errors);
    fs.writeFileSync(path.join(pictures, "large.bmp"), largePicture());
    await timed.goto(url + "?seed=9");
    await timed.waitForFunction(() => window.korvaneReady, { timeout: 60000 });
    figures.readyMs = await timed.evaluate(() => window.korvaneReady);
    await timed.waitForFunction(() => window.korvaneWarmUp, { timeout: 60000 });
    figures.warmUpMs = await timed.evaluate(() => window.korvaneWarmUp);
    id = await choose(timed, path.join(pictures, "large.bmp"));
    figures.firstConversionMs = (await shownResult(timed, id)).time;
    const warmTimes = [];
    for (let i = 0; i < 5; ++i) {
      id = await setSeed(timed, 10 + i);
      warmTimes.push((await shownResult(timed, id)).time);
    }
    warmTimes.sort((a, b) => a - b);
    figures.warmConversionMs = warmTimes[2];
    await timed.close();

    // No seed in the address: one drawn, shown and put in the address.
    const fresh = await browser.newPage();
    watchErrors(fresh, errors);
    await fresh.goto(url);
    const drawn = await fresh.$eval("#seed", (e) => e.value);
    const address = await fresh.evaluate(() => location.search);
    check("a fresh seed is drawn and shown", () => assert.match(drawn, /^\d+$/));
    check("the drawn seed is in the address", () => assert.strictEqual(address, "?seed=" + drawn));
    await fresh.close();

    // Every picture at both seeds.
    for (const [name] of Object.entries(all)) {
      id = await choose(page, path.join(pictures, name));
      for (const [i, seed] of SEEDS.entries()) {
        if (i > 0) id = await setSeed(page, seed);
        else if ((await page.$eval("#seed", (e) => e.value)) !== String(seed)) {
          await shownResult(page, id);
          id = await setSeed(page, seed);
        }
        shown = await shownResult(page, id);
        compare(`${name} at seed ${seed}`, shown, native(name, all[name], seed));
      }
    }
    const search = await page.evaluate(() => location.search);
    check("the seed is in the address", () => assert.strictEqual(search, "?seed=" + SEEDS[1]));

    // The variants chosen in the address, as --variants local chooses them.
    const local = await browser.newPage();
    watchErrors(local, errors);
    await local.goto(url + "?seed=" + SEEDS[0] + "&variants=local");
    const chosen = await local.$eval("#variants", (e) => e.value);
    check("the address chooses the local variants", () => assert.strictEqual(chosen, "local"));
    for (const name of ["town.bmp", "depth24.bmp"]) {
      id = await choose(local, path.join(pictures, name));
      compare(`${name} with --variants local`, await shownResult(local, id),
        native(name, all[name], SEEDS[0], { args: ["--variants", "local"] }));
    }
    await local.close();

    // Damaged files: refused in the program's words, shown on the page.
    for (const name of Object.keys(damaged)) {
      id = await choose(page, path.join(pictures, name));
      shown = await shownResult(page, id);
      const want = native(name, damaged[name], SEEDS[1]);
      compare(name, shown, want);
      check(`${name}: the page shows the error`, () => assert.strictEqual(shown.error, want.err.replace(/\n$/, "")));
    }

    // The numbered tileset and a tileset file of the user's, with its tile size.
    id = await choose(page, path.join(pictures, "town.bmp"));
    await shownResult(page, id);
    const calls = await page.evaluate(() => state.calls);
    await page.select("#tileset", "numbered");
    shown = await shownResult(page, calls + 1);
    compare("town.bmp with the numbered tileset", shown,
      native("town.bmp", all["town.bmp"], SEEDS[1], { args: ["--numbered-tileset"] }));
    const sheet = fs.readFileSync(path.join(path.dirname(options.example), "tileset.png"));
    fs.writeFileSync(path.join(pictures, "sheet.png"), sheet);
    await page.select("#tileset", "file");
    let next = (await page.evaluate(() => state.calls)) + 1;
    await (await page.$("#tileset-file")).uploadFile(path.join(pictures, "sheet.png"));
    shown = await shownResult(page, next);
    compare("town.bmp with a tileset file", shown, native("town.bmp", all["town.bmp"], SEEDS[1],
      { files: { "sheet.png": sheet }, args: ["--tileset", "sheet.png", "--tile-size", "16x16"] }));
    next = (await page.evaluate(() => state.calls)) + 1;
    await page.$eval("#tile-width", (e) => {
      e.value = "8";
      e.dispatchEvent(new Event("change"));
    });
    shown = await shownResult(page, next);
    compare("town.bmp with 8 × 16 tiles", shown, native("town.bmp", all["town.bmp"], SEEDS[1],
      { files: { "sheet.png": sheet }, args: ["--tileset", "sheet.png", "--tile-size", "8x16"] }));
    await page.select("#tileset", "template");
    shown = await shownResult(page, (await page.evaluate(() => state.calls)));

    // Hovering names the cell in the window's words; the log is the window's.
    const hoverAt = async (view, x, y) => {
      await page.$eval(view === "picture" ? "#view-picture" : "#view-map", (b) => b.click());
      await page.$eval("#zoom-fit", (b) => b.click());
      const box = await (await page.$("#view")).boundingBox();
      const size = await page.evaluate((v) => {
        const image = state.images[v];
        return [image.bitmap.width / image.cells[0], image.bitmap.height / image.cells[1],
          Zoom.drawn(v, state.zoom[v].step)];
      }, view);
      const scale = (px) => (size[2] > 0 ? px * size[2] : px / (1 << -size[2]));
      const before = await page.evaluate(() => state.hoverId || 0);
      await page.mouse.move(box.x + scale((x + 0.5) * size[0]), box.y + scale((y + 0.5) * size[1]));
      await page.waitForFunction((n) => (state.hoverId || 0) > n && !document.getElementById("cell-words").textContent.startsWith("Zoom"), {}, before);
      return page.$eval("#cell-words", (e) => e.textContent);
    };
    const unknown = await hoverAt("picture", 60, 46);
    check("hovering an unknown colour in the Picture view", () =>
      assert.match(unknown, /^\(60, 46\) class 0: 12,34,56 matches no class, nearest dark grey; tile \d+: .+$/));
    const mapWords = await hoverAt("map", 48, 14);
    check("hovering the Map view names the cell, its class, tile and rule", () =>
      assert.match(mapWords, /^\(48, 14\) class 8 tile \d+: .+$/));
    const windowLog = await page.$eval("#log", (e) => e.textContent);
    check("the log is the window's", () => {
      assert.match(windowLog, /^File opened : town\.bmp\nSize : Y=48 X=64\n/);
      assert.match(windowLog, /\nWarning : 1 pixel in 1 colour matches no class and counts as white: 12,34,56/);
    });
    const marks = await page.evaluate(() => {
      const p = state.result.picture;
      return [p.unknownMarks && p.unknownMarks[46 * 64 + 60], p.shapeMarks && p.shapeMarks[14 * 64 + 48]];
    });
    check("the unknown colour and the shape finding are marked", () => assert.deepStrictEqual(marks, [1, 1]));

    // A download: the map's link saves the map's bytes.
    const downloads = path.join(options.work, "downloads");
    fs.rmSync(downloads, { recursive: true, force: true });
    fs.mkdirSync(downloads, { recursive: true });
    const cdp = await page.createCDPSession();
    await cdp.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads, eventsEnabled: true });
    const done = new Promise((resolve) => cdp.on("Browser.downloadProgress", (e) => e.state !== "inProgress" && resolve(e.state)));
    check("the downloads are offered", () => assert.deepStrictEqual(shown.downloads,
      ["town.bin", "town.preview.png", "town.tmx", "town.tmj", "korvane-tileset.png", "town.report.json"]));
    await page.click('#downloads a[download="town.bin"]');
    const state = await done;
    check("the map downloads", () => {
      assert.strictEqual(state, "completed");
      assert(fs.readFileSync(path.join(downloads, "town.bin")).equals(shown.files["town.bin"]));
    });

    if (options.screenshot) {
      await page.$eval("#view-picture", (b) => b.click());
      await page.evaluate(() => window.scrollTo(0, 0));
      await page.mouse.move(0, 0);
      await page.screenshot({ path: options.screenshot, fullPage: true });
    }

    // The page as one file, opened from disk.
    const single = await browser.newPage();
    watchErrors(single, errors);
    await single.goto("file://" + path.resolve(options.single) + "?seed=" + SEEDS[0]);
    await single.waitForFunction(() => window.korvaneReady, { timeout: 60000 });
    id = await choose(single, path.join(pictures, "depth8.bmp"));
    compare("the page as one file", await shownResult(single, id), native("depth8.bmp", all["depth8.bmp"], SEEDS[0]));
    await single.close();
  } finally {
    await browser.close();
    server.close();
  }
  check("no page errors", () => assert.deepStrictEqual(errors, []));
  console.log(`ready ${figures.readyMs.toFixed(0)} ms; 255 × 255 with preview: first ${figures.firstConversionMs.toFixed(1)} ms, warm ${figures.warmConversionMs.toFixed(1)} ms`);
  if (options.figures) fs.writeFileSync(options.figures, JSON.stringify(figures, null, 2) + "\n");
  console.log(`${checks - failures} passed, ${failures} failed`);
  process.exitCode = failures ? 1 : 0;
}

// A 255 × 255 picture of class colour blocks, as the benchmarks' largest map.
function largePicture() {
  const colours = [[255, 255, 255], [0, 0, 0], [192, 192, 192], [0, 255, 0], [0, 0, 255], [255, 0, 0]];
  const size = 255, stride = (size * 3 + 3) & ~3;
  const file = Buffer.alloc(54 + stride * size);
  file.write("BM", 0, "latin1");
  file.writeUInt32LE(file.length, 2);
  file.writeUInt32LE(54, 10);
  file.writeUInt32LE(40, 14);
  file.writeInt32LE(size, 18);
  file.writeInt32LE(size, 22);
  file.writeUInt16LE(1, 26);
  file.writeUInt16LE(24, 28);
  for (let y = 0; y < size; ++y)
    for (let x = 0; x < size; ++x) {
      const [r, g, b] = colours[(((x / 7) | 0) * 3 + ((y / 5) | 0)) % colours.length];
      file.set([b, g, r], 54 + y * stride + x * 3);
    }
  return file;
}

main().catch((fault) => {
  console.log("FAILED: " + (fault.stack || fault));
  process.exitCode = 1;
});
