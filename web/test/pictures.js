// Pictures for the page's tests: BMP files of every depth and coding the reader takes, PNG
// files of each colour type, and damaged PNG files, each made here from the class colours.
"use strict";

const zlib = require("zlib");

// The class colours and one outside the table.
const COLOURS = [[255, 255, 255], [0, 0, 0], [192, 192, 192], [0, 255, 0], [0, 0, 255],
  [64, 64, 64], [255, 0, 0], [255, 0, 255], [0, 128, 0], [255, 128, 64], [0, 255, 255],
  [13, 26, 10]];

// A small seeded generator, so that the pictures are the same at every run.
function random(seed) {
  let s = seed >>> 0 || 1;
  return (n) => {
    s ^= s << 13;
    s >>>= 0;
    s ^= s >>> 17;
    s ^= s << 5;
    s >>>= 0;
    return s % n;
  };
}

// Rows of colour indices: blocks of one colour, so the rules find shapes, and strays.
function grid(width, height, colours, seed) {
  const next = random(seed);
  const rows = [];
  for (let y = 0; y < height; ++y) {
    const row = [];
    for (let x = 0; x < width; ++x) row.push((((x / 4) | 0) + ((y / 3) | 0) + seed) % colours);
    rows.push(row);
  }
  for (let i = 0; i < (width * height) / 10; ++i) rows[next(height)][next(width)] = next(colours);
  return rows;
}

function le(bytes, at, value, size) {
  for (let i = 0; i < size; ++i) bytes[at + i] = (value >>> (8 * i)) & 255;
}

// A BMP of rows of palette indices (top row first) at a depth: 1, 4 and 8 bits through a
// palette (optionally RLE), 16 bits as 5-5-5 or 5-6-5 bit fields, 24 and 32 bits, and
// top-down when asked.
function bmp(rows, palette, depth, { rle = false, bitfields = null, topDown = false } = {}) {
  const height = rows.length, width = rows[0].length;
  const order = topDown ? rows : [...rows].reverse();
  let body = [];
  const stride = Math.floor((width * depth + 31) / 32) * 4;
  if (rle) {
    for (const row of order) {
      for (let x = 0; x < width; ) {
        let run = 1;
        while (x + run < width && row[x + run] === row[x] && run < 255) ++run;
        body.push(run, depth === 4 ? (row[x] << 4) | row[x] : row[x]);
        x += run;
      }
      body.push(0, 0);
    }
    body.push(0, 1);
  } else {
    for (const row of order) {
      const line = new Uint8Array(stride);
      row.forEach((index, x) => {
        const [r, g, b] = palette[index];
        if (depth === 1) line[x >> 3] |= index << (7 - (x & 7));
        else if (depth === 4) line[x >> 1] |= index << (x & 1 ? 0 : 4);
        else if (depth === 8) line[x] = index;
        else if (depth === 16) {
          const v = bitfields === "565"
            ? ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)
            : ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
          le(line, x * 2, v, 2);
        } else if (depth === 24) line.set([b, g, r], x * 3);
        else line.set([b, g, r, 0], x * 4);
      });
      body.push(...line);
    }
  }
  const masks = bitfields === "565" ? [0xf800, 0x07e0, 0x001f]
    : bitfields === "8888" ? [0xff0000, 0xff00, 0xff] : null;
  const colours = depth <= 8 ? palette.length : 0;
  const offset = 14 + 40 + (masks ? 12 : 0) + colours * 4;
  const file = new Uint8Array(offset + body.length);
  file.set([66, 77]);
  le(file, 2, file.length, 4);
  le(file, 10, offset, 4);
  le(file, 14, 40, 4);
  le(file, 18, width, 4);
  le(file, 22, topDown ? -height : height, 4);
  le(file, 26, 1, 2);
  le(file, 28, depth, 2);
  le(file, 30, rle ? (depth === 8 ? 1 : 2) : masks ? 3 : 0, 4);
  le(file, 34, body.length, 4);
  le(file, 46, colours, 4);
  let at = 54;
  if (masks) for (const m of masks) le(file, (at += 4) - 4, m, 4);
  for (let i = 0; i < colours; ++i) file.set([palette[i][2], palette[i][1], palette[i][0], 0], at + 4 * i);
  file.set(body, offset);
  return Buffer.from(file);
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 255] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(kind, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(kind, 4, "latin1");
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])) >>> 0, 0);
  return Buffer.concat([head, data, crc]);
}

// A PNG whose rows are already each row's stored bytes (filter None added here).
function png(width, height, depth, colourType, rows, { palette = null, trns = null, interlace = 0 } = {}) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr.set([depth, colourType, 0, 0, interlace], 8);
  const raw = Buffer.concat(rows.map((row) => Buffer.concat([Buffer.from([0]), Buffer.from(row)])));
  const parts = [Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk("IHDR", ihdr)];
  if (palette) parts.push(chunk("PLTE", Buffer.from(palette.flat())));
  if (trns) parts.push(chunk("tRNS", Buffer.from(trns)));
  parts.push(chunk("IDAT", zlib.deflateSync(raw)), chunk("IEND", Buffer.alloc(0)));
  return Buffer.concat(parts);
}

const ADAM7 = [[0, 0, 8, 8], [4, 0, 8, 8], [0, 4, 4, 8], [2, 0, 4, 4], [0, 2, 2, 4], [1, 0, 2, 2], [0, 1, 1, 2]];

// Every BMP depth and coding, and each PNG colour type the reader maps differently.
function goodPictures() {
  const made = {};
  const two = [COLOURS[0], COLOURS[1]];
  made["depth1.bmp"] = bmp(grid(29, 13, 2, 1), two, 1);
  const sixteen = COLOURS.slice(0, 12);
  made["depth4.bmp"] = bmp(grid(31, 17, 12, 2), sixteen, 4);
  made["depth4-rle.bmp"] = bmp(grid(31, 17, 12, 3), sixteen, 4, { rle: true });
  made["depth8.bmp"] = bmp(grid(40, 21, 12, 4), COLOURS, 8);
  made["depth8-rle.bmp"] = bmp(grid(40, 21, 12, 5), COLOURS, 8, { rle: true });
  // 5 bits a channel keep only colours whose low bits are clear: the table's, less a few.
  const fiveBit = [COLOURS[1], COLOURS[4], COLOURS[6], COLOURS[3], COLOURS[7]];
  made["depth16.bmp"] = bmp(grid(19, 23, 5, 6), fiveBit, 16);
  made["depth16-565.bmp"] = bmp(grid(19, 23, 5, 7), fiveBit, 16, { bitfields: "565" });
  made["depth24.bmp"] = bmp(grid(37, 25, 12, 8), COLOURS, 24);
  made["depth24-topdown.bmp"] = bmp(grid(37, 25, 12, 9), COLOURS, 24, { topDown: true });
  made["depth32.bmp"] = bmp(grid(26, 30, 12, 10), COLOURS, 32);
  made["depth32-fields.bmp"] = bmp(grid(26, 30, 12, 11), COLOURS, 32, { bitfields: "8888" });

  const width = 23, height = 17;
  const rows = grid(width, height, 6, 12).map((row) => row.map((i) => COLOURS[i]));
  const used = [...new Set(rows.flat().map((c) => c.join(",")))].sort();
  const index = Object.fromEntries(used.map((c, i) => [c, i]));
  made["palette.png"] = png(width, height, 8, 3, rows.map((row) => row.map((c) => index[c.join(",")])),
    { palette: used.map((c) => c.split(",").map(Number)), trns: [255, 128] });
  made["rgba.png"] = png(width, height, 8, 6,
    rows.map((row) => row.flatMap((c, x) => [...c, x % 7 ? 255 : 0])));
  made["exact16.png"] = png(width, height, 16, 2, rows.map((row) => row.flatMap((c) => c.flatMap((v) => [v, v]))));
  const passes = [];
  for (const [x0, y0, dx, dy] of ADAM7) {
    if (x0 >= width) continue;
    for (let y = y0; y < height; y += dy) {
      const line = [];
      for (let x = x0; x < width; x += dx) line.push(...rows[y][x]);
      passes.push(line);
    }
  }
  made["interlaced.png"] = png(width, height, 8, 2, passes, { interlace: 1 });
  const grey = [];
  for (let y = 0; y < height; ++y) {
    const line = [];
    for (let x = 0; x < width; x += 4) {
      let v = 0;
      for (let i = 0; i < 4; ++i) if (x + i < width) v |= ((((x + i) / 3) | 0) + y) % 4 << (6 - 2 * i);
      line.push(v);
    }
    grey.push(line);
  }
  made["grey2.png"] = png(width, height, 2, 0, grey, { trns: [0, 2] });
  return made;
}

// Files each with one fault, which the page must refuse in the program's words.
function damagedPictures(good) {
  const rgba = good["rgba.png"];
  const idat = rgba.indexOf("IDAT") - 4;
  const flip = (data, at) => {
    const copy = Buffer.from(data);
    copy[at] ^= 0x40;
    return copy;
  };
  const withIhdr = (data, patch) => {
    const copy = Buffer.from(data);
    patch(copy);
    copy.writeUInt32BE(crc32(copy.subarray(12, 29)) >>> 0, 29);
    return copy;
  };
  const n = rgba.length;
  return {
    "crc.png": flip(rgba, idat + 20),
    "cut.png": rgba.subarray(0, n - 30),
    "no-iend.png": rgba.subarray(0, n - 12),
    "wide.png": withIhdr(rgba, (d) => d.writeUInt32BE(300, 16)),
    "depth.png": withIhdr(rgba, (d) => (d[24] = 5)),
    "signature.png": Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0b]), rgba.subarray(8)]),
    "index.png": png(2, 1, 8, 3, [[0, 5]], { palette: [[0, 0, 0], [255, 255, 255]] }),
    "no-plte.png": png(2, 1, 8, 3, [[0, 0]]),
    "short.png": png(2, 3, 8, 0, [[0, 0]]),
    "empty.bmp": Buffer.alloc(0),
    "truncated.bmp": good["depth24.bmp"].subarray(0, 100),
    "depth7.bmp": (() => {
      const copy = Buffer.from(good["depth24.bmp"]);
      copy.writeUInt16LE(7, 28);
      return copy;
    })(),
  };
}

module.exports = { goodPictures, damagedPictures };
