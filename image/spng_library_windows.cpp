// The part of libspng's interface that the PNG readers and writers use, for Windows, where
// libspng has no build: the chunks are walked here with libspng's error codes for the
// faults it finds, stb_image decodes the samples, and the encoder writes filter-free rows
// through zlib. The files written decode to the same pixels, not to the same bytes.
#include "spng_library.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_NO_FAILURE_STRINGS
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#pragma GCC diagnostic ignored "-Wpedantic"
#endif
#include <stb/stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

// Serves both directions. Decoding: SetPngBuffer points it at the caller's bytes, which are not
// copied and must outlive it. Header caches the IHDR parse, and DecodeImage fills plte, trns and
// idat. Encoding: SetIhdr, SetPlte, SetTrns and SetText store what EncodeImage writes, and z holds
// the deflate state from then on.
struct spng_ctx {
    bool encoder = false;
    // Decoding.
    const std::uint8_t* png = nullptr;
    std::size_t size = 0;
    // These defaults equal PNG's own limit, so when no limits are set the user checks in
    // ReadHeader never fire ahead of the EWIDTH and EHEIGHT checks.
    std::uint32_t maxWidth = 0x7FFFFFFF, maxHeight = 0x7FFFFFFF;
    // headerError keeps the first result, so every later call to Header answers the same without
    // reading the bytes again.
    bool headerRead = false;
    int headerError = 0;
    spng_ihdr ihdr{};
    spng_plte plte{};
    spng_trns trns{};
    // When decoding, these flags record which chunks the walk found. When encoding, they record
    // which chunks EncodeImage must write.
    bool hasPlte = false, hasTrns = false;
    std::vector<std::uint8_t> text; // an encoded tEXt chunk's data: keyword, zero, text
    std::vector<std::uint8_t> idat; // the IDAT chunks' data, joined
    // Encoding.
    int level = Z_DEFAULT_COMPRESSION;
    spng_rw_fn* stream = nullptr;
    void* user = nullptr;
    std::vector<std::uint8_t> out;
    // z is only valid after deflateInit succeeds in EncodeImage. deflating records that success,
    // so that CtxFree knows to end the stream.
    z_stream z{};
    bool deflating = false;
    // Set to the height by EncodeImage. It reaches 0 after the last row, and from then on
    // EncodeRow answers SPNG_EOI.
    int rowsLeft = 0;
};

namespace korvane {

namespace {

// Reads a big-endian value, as PNG stores lengths and CRCs. For example, the bytes 00 00 00 0D
// give 13.
std::uint32_t U32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// Appends the high byte first, mirroring U32.
void Put32(std::vector<std::uint8_t>& v, std::uint32_t x) {
    for (int shift = 24; shift >= 0; shift -= 8) v.push_back(static_cast<std::uint8_t>(x >> shift));
}

// Compares exactly four bytes, so name must be a four-letter chunk type.
bool Is(const std::uint8_t* type, const char* name) { return std::memcmp(type, name, 4) == 0; }

// Grey and palette pictures take the default: one sample per pixel, the palette index.
int Channels(int colourType) {
    switch (colourType) {
    case SPNG_COLOR_TYPE_TRUECOLOR: return 3;
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA: return 2;
    case SPNG_COLOR_TYPE_TRUECOLOR_ALPHA: return 4;
    default: return 1;
    }
}

// The pairs PNG allows. Palette pictures stop at 8 bits, and the types with alpha or three colours
// start at 8. Any unknown type gives false.
bool DepthAllowed(int type, int depth) {
    switch (type) {
    case SPNG_COLOR_TYPE_GRAYSCALE:
        return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case SPNG_COLOR_TYPE_INDEXED: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case SPNG_COLOR_TYPE_TRUECOLOR:
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA:
    case SPNG_COLOR_TYPE_TRUECOLOR_ALPHA: return depth == 8 || depth == 16;
    default: return false;
    }
}

// The signature and IHDR, its fields checked before its CRC.
int ReadHeader(spng_ctx* c) {
    // Each length test comes before the bytes it guards are read: 8 for the signature, 16 for the
    // first chunk's length and type, and 33 (8 + 4 + 4 + 13 + 4) for IHDR's data and CRC.
    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (c->size < 8) return SPNG_IO_EOF;
    if (std::memcmp(c->png, kSignature, 8) != 0) return SPNG_ESIGNATURE;
    if (c->size < 16) return SPNG_IO_EOF;
    if (!Is(c->png + 12, "IHDR")) return SPNG_ENOIHDR;
    if (U32(c->png + 8) != 13) return SPNG_EIHDR_SIZE;
    if (c->size < 33) return SPNG_IO_EOF;
    const std::uint8_t* d = c->png + 16;
    spng_ihdr& h = c->ihdr;
    // The values go in the order of spng_ihdr's fields: width, height, bit depth, colour type,
    // compression, filter, interlace.
    h = {U32(d), U32(d + 4), d[8], d[9], d[10], d[11], d[12]};
    // 0x7FFFFFFF is PNG's upper bound, 2^31 − 1.
    if (h.width == 0 || h.width > 0x7FFFFFFF) return SPNG_EWIDTH;
    if (h.height == 0 || h.height > 0x7FFFFFFF) return SPNG_EHEIGHT;
    if (h.width > c->maxWidth) return SPNG_EUSER_WIDTH;
    if (h.height > c->maxHeight) return SPNG_EUSER_HEIGHT;
    // Only the colour types 0, 2, 3, 4 and 6 exist.
    if (h.color_type > 6 || h.color_type == 1 || h.color_type == 5) return SPNG_ECOLOR_TYPE;
    if (!DepthAllowed(h.color_type, h.bit_depth)) return SPNG_EBIT_DEPTH;
    if (h.compression_method != 0) return SPNG_ECOMPRESSION_METHOD;
    if (h.filter_method != 0) return SPNG_EFILTER_METHOD;
    if (h.interlace_method > 1) return SPNG_EINTERLACE_METHOD;
    // The CRC covers the 17 bytes of type and data from offset 12 and is stored at offset 29. It
    // is checked last, after the fields, the order that RefuseHeader in the reader expects.
    if (::crc32(0, c->png + 12, 17) != U32(c->png + 29)) return SPNG_ECHUNK_CRC;
    return 0;
}

int Header(spng_ctx* c) {
    if (!c->headerRead) {
        c->headerError = ReadHeader(c);
        c->headerRead = true;
    }
    return c->headerError;
}

// Declared ahead because WalkChunks needs it on a bad IDAT CRC.
int CheckStream(const spng_ctx* c);

// Every chunk after IHDR up to IEND: whole, its CRC right, the critical ones where they
// belong; PLTE and tRNS kept, the IDAT data joined.
int WalkChunks(spng_ctx* c) {
    // Set by the first IDAT. After it, PLTE and tRNS are out of place and IEND is allowed.
    bool data = false;
    // Starts just past IHDR's CRC. Header must have succeeded first, which guarantees size is at
    // least 33, so the subtractions below cannot wrap.
    for (std::size_t at = 33;;) {
        // Subtracting from size instead of adding to at keeps the test free of overflow.
        if (c->size - at < 8) return SPNG_IO_EOF;
        const std::uint32_t length = U32(c->png + at);
        if (length > 0x7FFFFFFF) return SPNG_ECHUNK_SIZE;
        // A chunk needs 8 bytes of length and type, its data and a 4-byte CRC. For example, length
        // 10 at offset 33 needs size ≥ 55. Since at only advances past a chunk that fits, it never
        // passes size.
        if (c->size - at - 8 < std::size_t{length} + 4) return SPNG_IO_EOF;
        const std::uint8_t* type = c->png + at + 4;
        const std::uint8_t* content = type + 4;
        const bool crc = ::crc32(0, type, length + 4) == U32(content + length);
        // The 12 is the length, type and CRC fields around the data.
        at += std::size_t{length} + 12;
        if (Is(type, "IDAT")) {
            // Image data ahead of any palette in a palette picture is reported as a missing
            // palette.
            if (c->ihdr.color_type == SPNG_COLOR_TYPE_INDEXED && !c->hasPlte) return SPNG_ENOPLTE;
            data = true;
            // The data is joined in file order into the one zlib stream that CheckStream and
            // DecodeRaw read.
            c->idat.insert(c->idat.end(), content, content + length);
            // The decoder inflates a chunk's data before it meets its CRC.
            if (!crc) return CheckStream(c) == SPNG_EZLIB ? SPNG_EZLIB : SPNG_ECHUNK_CRC;
            continue;
        }
        if (!crc) return SPNG_ECHUNK_CRC;
        if (Is(type, "IEND")) {
            // IEND ends the walk, and bytes after it are not read here. An IEND with no image data
            // before it is out of place.
            return data ? 0 : SPNG_ECHUNK_POS;
        } else if (Is(type, "PLTE")) {
            if (data) return SPNG_ECHUNK_POS;
            if (c->hasPlte) return SPNG_EDUP_PLTE;
            // A palette holds 1 to 256 entries of 3 bytes. Length 30 gives 10 entries, while 0, 31
            // or 771 are refused.
            if (length == 0 || length % 3 != 0 || length / 3 > 256) return SPNG_ECHUNK_SIZE;
            c->hasPlte = true;
            c->plte.n_entries = length / 3;
            for (std::uint32_t i = 0; i < c->plte.n_entries; ++i)
                c->plte.entries[i] = {content[3 * i], content[3 * i + 1], content[3 * i + 2], 255};
        } else if (Is(type, "tRNS")) {
            if (data) return SPNG_ECHUNK_POS;
            if (c->hasTrns) return SPNG_EDUP_TRNS;
            const int t = c->ihdr.color_type;
            // These types carry their own alpha channel, so a tRNS chunk is refused for them.
            if (t == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA || t == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA)
                return SPNG_ETRNS_COLOR_TYPE;
            // Before PLTE it is left to the chunk check, or to the missing palette.
            if (t == SPNG_COLOR_TYPE_INDEXED && !c->hasPlte) continue;
            c->hasTrns = true;
            // The grey key is two bytes, big-endian. A chunk too short for its type still marks
            // hasTrns, but sets no key.
            if (t == SPNG_COLOR_TYPE_GRAYSCALE && length >= 2) {
                c->trns.gray = static_cast<std::uint16_t>(content[0] << 8 | content[1]);
            } else if (t == SPNG_COLOR_TYPE_TRUECOLOR && length >= 6) {
                c->trns.red = static_cast<std::uint16_t>(content[0] << 8 | content[1]);
                c->trns.green = static_cast<std::uint16_t>(content[2] << 8 | content[3]);
                c->trns.blue = static_cast<std::uint16_t>(content[4] << 8 | content[5]);
            } else if (t == SPNG_COLOR_TYPE_INDEXED) {
                // One alpha byte per palette entry, with at most 256 copied. The reader counts
                // entries past n_type3_entries as opaque.
                c->trns.n_type3_entries = std::min<std::uint32_t>(length, 256);
                std::memcpy(c->trns.type3_alpha, content, c->trns.n_type3_entries);
            }
        } else if (!(type[0] & 0x20)) {
            // Bit 5 of the first type byte (a lower-case letter) marks an ancillary chunk, which
            // is skipped. Any other unknown type is critical and refused, and a second IHDR lands
            // here too.
            return SPNG_ECHUNK_UNKNOWN_CRITICAL;
        }
    }
}

// Bits per row rounded up to whole bytes, without the filter byte. A 5-pixel 1-bit grey row gives
// 1 byte; a 3-pixel 16-bit RGB row gives 144 bits, or 18 bytes.
std::size_t RowBytes(const spng_ihdr& h) {
    return (std::size_t{h.width} * Channels(h.color_type) * h.bit_depth + 7) / 8;
}

// The filtered rows the IDAT data must hold: per pass when interlaced.
std::size_t FilteredBytes(const spng_ihdr& h) {
    // Every row carries one filter-type byte ahead of its samples.
    if (h.interlace_method == 0) return (RowBytes(h) + 1) * h.height;
    // The Adam7 passes: the column and row of each pass's first pixel, and the steps between its
    // pixels.
    static constexpr int x0[7] = {0, 4, 0, 2, 0, 1, 0}, dx[7] = {8, 8, 4, 4, 2, 2, 1};
    static constexpr int y0[7] = {0, 0, 4, 0, 2, 0, 1}, dy[7] = {8, 8, 8, 4, 4, 2, 2};
    std::size_t total = 0;
    for (int p = 0; p < 7; ++p) {
        spng_ihdr pass = h;
        // Pass size is ceil((W − x0) / dx), or 0 when the picture ends before x0. For W = 5, pass
        // 1 (x0 4, dx 8) gets (5 − 4 + 7) / 8 = 1 column, while for W = 3 it gets 0 and adds no
        // bytes, not even filter bytes.
        pass.width = h.width > std::uint32_t(x0[p]) ? (h.width - x0[p] + dx[p] - 1) / dx[p] : 0;
        pass.height = h.height > std::uint32_t(y0[p]) ? (h.height - y0[p] + dy[p] - 1) / dy[p] : 0;
        if (pass.width > 0 && pass.height > 0) total += (RowBytes(pass) + 1) * pass.height;
    }
    return total;
}

// The zlib stream as the decoder meets it: broken, or too short for the rows. What
// follows the rows, the Adler-32 included, is left to the chunk check's own words.
int CheckStream(const spng_ctx* c) {
    // A fresh inflate over the joined data, separate from any later decode. It only reads c->idat.
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return SPNG_EZLIB_INIT;
    // The output is thrown away; only the byte count matters.
    std::vector<std::uint8_t> scratch(1 << 16);
    const std::size_t wanted = FilteredBytes(c->ihdr);
    z.next_in = const_cast<Bytef*>(c->idat.data());
    z.avail_in = static_cast<uInt>(c->idat.size());
    int error = 0;
    // Stops once the rows are out, so the trailing data and Adler-32 are never judged here.
    while (z.total_out < wanted) {
        z.next_out = scratch.data();
        // Capping the buffer at the remainder stops inflate from producing more than the rows.
        z.avail_out =
            static_cast<uInt>(std::min<std::size_t>(scratch.size(), wanted - z.total_out));
        const int result = inflate(&z, Z_NO_FLUSH);
        // If the stream ends, or the input runs out while rows are still owed, the data is too
        // short.
        if (result == Z_STREAM_END || (result == Z_BUF_ERROR && z.avail_in == 0)) {
            if (z.total_out < wanted) error = SPNG_EIDAT_TOO_SHORT;
            break;
        }
        // A data error that comes only after every row has been produced is ignored.
        if (result == Z_DATA_ERROR && z.total_out >= wanted) break;
        // Z_BUF_ERROR with input left only means no progress this round, and the loop goes on.
        if (result != Z_OK && result != Z_BUF_ERROR) {
            error = SPNG_EZLIB;
            break;
        }
    }
    // Reached on every path after a successful init, so the inflate state is always released.
    inflateEnd(&z);
    return error;
}

// Appends length, type, data and a CRC computed over the type and data just appended. data may be
// null when length is 0, as for IEND.
void AddChunk(std::vector<std::uint8_t>& v, const char* type, const std::uint8_t* data,
              std::size_t length) {
    Put32(v, static_cast<std::uint32_t>(length));
    const std::size_t start = v.size();
    v.insert(v.end(), type, type + 4);
    v.insert(v.end(), data, data + length);
    Put32(v, ::crc32(0, v.data() + start, static_cast<uInt>(length + 4)));
}

// The stored samples, unconverted: stb_image is given the file's IHDR and pixel data alone
// and, for a palette picture, a palette whose entry i has red i, so it returns indices.
int DecodeRaw(spng_ctx* c, std::uint8_t* out, std::size_t length) {
    const spng_ihdr& h = c->ihdr;
    // Keeps the signature and IHDR, 33 bytes, exactly as stored. No other chunk of the file
    // reaches stb_image, tRNS included.
    std::vector<std::uint8_t> bare(c->png, c->png + 33);
    const bool indexed = h.color_type == SPNG_COLOR_TYPE_INDEXED;
    if (indexed) {
        // Entry i is (i, 0, 0), so the red channel of stb_image's output is the stored index.
        std::uint8_t identity[768] = {};
        for (int i = 0; i < 256; ++i) identity[3 * i] = static_cast<std::uint8_t>(i);
        // All 256 entries are present, so stb_image finds every index in range. Indices past the
        // real palette are left for the reader to refuse.
        AddChunk(bare, "PLTE", identity, sizeof identity);
    }
    AddChunk(bare, "IDAT", c->idat.data(), c->idat.size());
    AddChunk(bare, "IEND", nullptr, 0);
    const int channels = Channels(h.color_type);
    // Palette pictures ask for 3 channels and keep red. The others ask for their own count, so
    // stb_image adds or drops no channel.
    const int wanted = indexed ? 3 : channels;
    int w = 0, hgt = 0, n = 0;
    const std::size_t count = std::size_t{h.width} * h.height;
    // One 16-bit value per sample, de-interlaced, top row first.
    std::vector<std::uint16_t> samples(count * channels);
    if (h.bit_depth == 16) {
        stbi_us* p = stbi_load_16_from_memory(bare.data(), static_cast<int>(bare.size()), &w, &hgt,
                                              &n, wanted);
        if (!p) return SPNG_EZLIB;
        std::copy(p, p + samples.size(), samples.begin());
        stbi_image_free(p);
    } else {
        stbi_uc* p =
            stbi_load_from_memory(bare.data(), static_cast<int>(bare.size()), &w, &hgt, &n, wanted);
        if (!p) return SPNG_EZLIB;
        // stb_image stretches grey below 8 bits to 0–255. The scale is 255, 85 or 17 for 1, 2 or 4
        // bits. Dividing restores the stored value, so a 2-bit 2 comes back from 170. At 8 bits
        // the scale is 1.
        const int scale = indexed ? 1 : 255 / ((1 << h.bit_depth) - 1); // grey is scaled up
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<std::uint16_t>(p[indexed ? 3 * i : i] / scale);
        stbi_image_free(p);
    }
    const std::size_t stride = RowBytes(h);
    if (length < stride * h.height) return SPNG_EBUFSIZ;
    // Cleared first because sub-byte samples are ORed into place below.
    std::memset(out, 0, stride * h.height);
    const std::size_t perRow = std::size_t{h.width} * channels;
    for (std::uint32_t y = 0; y < h.height; ++y) {
        std::uint8_t* row = out + y * stride;
        const std::uint16_t* s = samples.data() + y * perRow;
        for (std::size_t i = 0; i < perRow; ++i) {
            if (h.bit_depth == 16) {
                // 16-bit samples are written back big-endian, as PNG stores them.
                row[2 * i] = static_cast<std::uint8_t>(s[i] >> 8);
                row[2 * i + 1] = static_cast<std::uint8_t>(s[i]);
            } else if (h.bit_depth == 8) {
                row[i] = static_cast<std::uint8_t>(s[i]);
            } else {
                const std::size_t bit = i * h.bit_depth;
                // The first sample takes the high bits. At depth 2, sample 1 starts at bit 2 and
                // is shifted left 8 − 2 − 2 = 4.
                row[bit / 8] |= static_cast<std::uint8_t>(s[i] << (8 - h.bit_depth - bit % 8));
            }
        }
    }
    return 0;
}

int DecodeRgba(spng_ctx* c, std::uint8_t* out, std::size_t length) {
    int w = 0, h = 0, n = 0;
    // Passes the whole file, and stb_image converts it to 8-bit RGBA itself.
    stbi_uc* p = stbi_load_from_memory(c->png, static_cast<int>(c->size), &w, &h, &n, 4);
    if (!p) return SPNG_EZLIB;
    const std::size_t bytes = std::size_t(w) * h * 4;
    if (length < bytes) {
        stbi_image_free(p);
        return SPNG_EBUFSIZ;
    }
    std::memcpy(out, p, bytes);
    stbi_image_free(p);
    return 0;
}

spng_ctx* CtxNew(int flags) {
    // nothrow new, so a failed allocation returns null instead of throwing.
    auto* c = new (std::nothrow) spng_ctx;
    if (c) c->encoder = (flags & SPNG_CTX_ENCODER) != 0;
    return c;
}

void CtxFree(spng_ctx* c) {
    // deflateEnd is called only when EncodeImage's deflateInit succeeded.
    if (c && c->deflating) deflateEnd(&c->z);
    delete c;
}

int SetPngBuffer(spng_ctx* c, const void* buf, std::size_t size) {
    c->png = static_cast<const std::uint8_t*>(buf);
    c->size = size;
    return 0;
}

int SetImageLimits(spng_ctx* c, std::uint32_t width, std::uint32_t height) {
    c->maxWidth = width;
    c->maxHeight = height;
    return 0;
}

// Accepted and ignored: nothing is cached, and WalkChunks already treats every CRC mismatch as an
// error.
int SetChunkLimits(spng_ctx*, std::size_t, std::size_t) { return 0; }
int SetCrcAction(spng_ctx*, int, int) { return 0; }

int GetIhdr(spng_ctx* c, spng_ihdr* ihdr) {
    if (const int error = Header(c)) return error;
    *ihdr = c->ihdr;
    return 0;
}

int DecodedImageSize(spng_ctx* c, int fmt, std::size_t* length) {
    if (const int error = Header(c)) return error;
    // The raw size has no filter bytes. A 3×2 8-bit RGB picture gives 9 × 2 = 18.
    if (fmt == SPNG_FMT_RAW) *length = RowBytes(c->ihdr) * c->ihdr.height;
    else if (fmt == SPNG_FMT_RGBA8) *length = std::size_t{c->ihdr.width} * c->ihdr.height * 4;
    else return SPNG_EFMT;
    return 0;
}

int DecodeImage(spng_ctx* c, void* out, std::size_t length, int fmt, int) {
    if (int error = Header(c)) return error;
    // Cleared so that a second decode on the same context starts from nothing.
    c->idat.clear();
    c->hasPlte = c->hasTrns = false;
    if (int error = WalkChunks(c)) return error;
    // Runs for every file, not only on a bad IDAT CRC, so a stream that is broken or short is
    // reported before stb_image sees it.
    if (int error = CheckStream(c)) return error;
    auto* bytes = static_cast<std::uint8_t*>(out);
    if (fmt == SPNG_FMT_RAW) return DecodeRaw(c, bytes, length);
    if (fmt == SPNG_FMT_RGBA8) return DecodeRgba(c, bytes, length);
    return SPNG_EFMT;
}

int DecodeChunks(spng_ctx*) { return 0; } // the whole file was walked by DecodeImage

int GetPlte(spng_ctx* c, spng_plte* plte) {
    // Also answers SPNG_ECHUNKAVAIL when DecodeImage has not run.
    if (!c->hasPlte) return SPNG_ECHUNKAVAIL;
    *plte = c->plte;
    return 0;
}

int GetTrns(spng_ctx* c, spng_trns* trns) {
    if (!c->hasTrns) return SPNG_ECHUNKAVAIL;
    *trns = c->trns;
    return 0;
}

int SetOption(spng_ctx* c, spng_option option, int value) {
    // Every other option is accepted and has no effect.
    if (option == SPNG_IMG_COMPRESSION_LEVEL) c->level = value;
    return 0;
}

// EncodeImage uses only the width, height, depth and colour type, and always writes 0 for the
// three methods.
int SetIhdr(spng_ctx* c, spng_ihdr* ihdr) {
    c->ihdr = *ihdr;
    return 0;
}

int SetPlte(spng_ctx* c, spng_plte* plte) {
    c->plte = *plte;
    c->hasPlte = true;
    return 0;
}

int SetTrns(spng_ctx* c, spng_trns* trns) {
    c->trns = *trns;
    c->hasTrns = true;
    return 0;
}

int SetText(spng_ctx* c, spng_text* text, std::uint32_t count) {
    // Exactly one entry of plain tEXt is taken.
    if (count != 1 || text->type != SPNG_TEXT) return SPNG_EINVAL;
    const std::size_t keyword = std::strlen(text->keyword);
    // PNG keywords are 1 to 79 bytes.
    if (keyword == 0 || keyword > 79) return SPNG_EINVAL;
    // The keyword's terminating zero is kept as the separator between keyword and text.
    c->text.assign(text->keyword, text->keyword + keyword + 1);
    c->text.insert(c->text.end(), text->text, text->text + text->length);
    return 0;
}

int SetPngStream(spng_ctx* c, spng_rw_fn* rw, void* user) {
    c->stream = rw;
    c->user = user;
    return 0;
}

// Bytes made by the encoder: to the stream when there is one, kept otherwise.
int Emit(spng_ctx* c, std::vector<std::uint8_t>& bytes) {
    int error = 0;
    if (c->stream) {
        // A nonzero result from the stream callback is passed back unchanged. An empty buffer is
        // never sent.
        if (!bytes.empty()) error = c->stream(c, c->user, bytes.data(), bytes.size());
        // The bytes are cleared on both paths, so the caller's vector can be filled again.
        bytes.clear();
    } else {
        c->out.insert(c->out.end(), bytes.begin(), bytes.end());
        bytes.clear();
    }
    return error;
}

// Deflates data (flush Z_FINISH for the last row) into IDAT chunks.
int Deflate(spng_ctx* c, const std::uint8_t* data, std::size_t length, int flush) {
    std::vector<std::uint8_t> chunk, buffer(1 << 16);
    c->z.next_in = const_cast<Bytef*>(data);
    c->z.avail_in = static_cast<uInt>(length);
    int result = Z_OK;
    do {
        c->z.next_out = buffer.data();
        c->z.avail_out = static_cast<uInt>(buffer.size());
        result = deflate(&c->z, flush);
        if (result == Z_STREAM_ERROR) return SPNG_EZLIB;
        const std::size_t made = buffer.size() - c->z.avail_out;
        // Each buffer's worth of deflate output becomes its own IDAT chunk, so chunk sizes follow
        // the 64 KiB buffer.
        if (made > 0) AddChunk(chunk, "IDAT", buffer.data(), made);
        if (int error = Emit(c, chunk)) return error;
    } while (c->z.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
    return 0;
}

int EncodeRow(spng_ctx* c, const void* row, std::size_t length) {
    if (c->rowsLeft == 0) return SPNG_EOI;
    // Each row must be exactly RowBytes long, with no filter byte; the filter byte is added here.
    if (length != RowBytes(c->ihdr)) return SPNG_EBUFSIZ;
    const std::uint8_t none = 0; // filter type None
    const int last = c->rowsLeft == 1;
    // The filter byte and the row go in as two inputs. Only the row of the last row finishes the
    // stream.
    int error = Deflate(c, &none, 1, Z_NO_FLUSH);
    if (!error)
        error =
            Deflate(c, static_cast<const std::uint8_t*>(row), length, last ? Z_FINISH : Z_NO_FLUSH);
    if (error) return error;
    if (--c->rowsLeft > 0) return 0;
    std::vector<std::uint8_t> end;
    AddChunk(end, "IEND", nullptr, 0);
    if (int e = Emit(c, end)) return e;
    // After the last row, IEND is emitted and SPNG_EOI is returned, which EncodeImage treats as
    // success.
    return SPNG_EOI;
}

// Signature, IHDR, PLTE, tRNS and tEXt; then the rows, given here or one by one to EncodeRow.
int EncodeImage(spng_ctx* c, const void* img, std::size_t length, int, int flags) {
    const spng_ihdr& h = c->ihdr;
    // The header bytes are gathered and emitted together before any image data.
    std::vector<std::uint8_t> head = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const std::uint8_t ihdr[13] = {std::uint8_t(h.width >> 24),
                                   std::uint8_t(h.width >> 16),
                                   std::uint8_t(h.width >> 8),
                                   std::uint8_t(h.width),
                                   std::uint8_t(h.height >> 24),
                                   std::uint8_t(h.height >> 16),
                                   std::uint8_t(h.height >> 8),
                                   std::uint8_t(h.height),
                                   h.bit_depth,
                                   h.color_type,
                                   0,
                                   0,
                                   0};
    AddChunk(head, "IHDR", ihdr, sizeof ihdr);
    if (c->hasPlte) {
        std::vector<std::uint8_t> plte;
        for (std::uint32_t i = 0; i < c->plte.n_entries; ++i)
            plte.insert(plte.end(), {c->plte.entries[i].red, c->plte.entries[i].green,
                                     c->plte.entries[i].blue});
        AddChunk(head, "PLTE", plte.data(), plte.size());
    }
    // Only palette alphas are written as tRNS; grey or colour keys are not.
    if (c->hasTrns && c->trns.n_type3_entries > 0)
        AddChunk(head, "tRNS", c->trns.type3_alpha, c->trns.n_type3_entries);
    // Where libspng puts it.
    if (!c->text.empty()) AddChunk(head, "tEXt", c->text.data(), c->text.size());
    if (int error = Emit(c, head)) return error;
    // The deflate state is set up only after the header has gone out.
    if (deflateInit(&c->z, c->level) != Z_OK) return SPNG_EZLIB_INIT;
    c->deflating = true;
    c->rowsLeft = static_cast<int>(h.height);
    // With SPNG_ENCODE_PROGRESSIVE the caller gives the rows one by one to EncodeRow.
    if (flags & SPNG_ENCODE_PROGRESSIVE) return 0;
    const std::size_t stride = RowBytes(h);
    if (length < stride * h.height) return SPNG_EBUFSIZ;
    const auto* rows = static_cast<const std::uint8_t*>(img);
    for (std::uint32_t y = 0; y < h.height; ++y) {
        // The last row's SPNG_EOI is the expected end, not an error.
        const int error = EncodeRow(c, rows + y * stride, stride);
        if (error && error != SPNG_EOI) return error;
    }
    return 0;
}

void* GetPngBuffer(spng_ctx* c, std::size_t* length, int* error) {
    // A malloc'd copy of everything kept, for the caller to release with free. When a stream was
    // set, nothing was kept.
    void* buffer = std::malloc(c->out.size());
    if (!buffer) {
        *error = SPNG_EMEM;
        return nullptr;
    }
    std::memcpy(buffer, c->out.data(), c->out.size());
    *length = c->out.size();
    *error = 0;
    return buffer;
}

// English messages for the codes this file returns. Every other code gives "unknown error".
const char* StrError(int error) {
    switch (error) {
    case SPNG_ESIGNATURE: return "invalid signature";
    case SPNG_EWIDTH: return "invalid image width";
    case SPNG_EHEIGHT: return "invalid image height";
    case SPNG_EBIT_DEPTH: return "invalid bit depth";
    case SPNG_ECOLOR_TYPE: return "invalid color type";
    case SPNG_ECOMPRESSION_METHOD: return "invalid compression method";
    case SPNG_EFILTER_METHOD: return "invalid filter method";
    case SPNG_EINTERLACE_METHOD: return "invalid interlace method";
    case SPNG_EIHDR_SIZE: return "invalid IHDR chunk size";
    case SPNG_ENOIHDR: return "missing IHDR chunk";
    case SPNG_ECHUNK_POS: return "invalid chunk position";
    case SPNG_ECHUNK_SIZE: return "invalid chunk length";
    case SPNG_ECHUNK_CRC: return "invalid chunk checksum";
    case SPNG_ECHUNK_UNKNOWN_CRITICAL: return "unknown critical chunk";
    case SPNG_EDUP_PLTE: return "duplicate PLTE chunk";
    case SPNG_EDUP_TRNS: return "duplicate tRNS chunk";
    case SPNG_ETRNS_COLOR_TYPE: return "tRNS chunk with incompatible color type";
    case SPNG_ETRNS_NO_PLTE: return "missing palette (PLTE) for tRNS chunk";
    case SPNG_EIDAT_TOO_SHORT: return "IDAT stream too short";
    case SPNG_EZLIB: return "zlib error";
    case SPNG_EOI: return "reached end-of-image state";
    default: return "unknown error";
    }
}

} // namespace

const SpngLibrary& Spng() {
    // Filled by position, in the order of SpngLibrary's fields, so a field added or moved there
    // must be matched here. The zlib functions are linked directly.
    static const SpngLibrary library = {
        CtxFree,      CtxNew,      DecodeChunks,   DecodeImage,  DecodedImageSize, EncodeImage,
        EncodeRow,    GetIhdr,     GetPlte,        GetPngBuffer, GetTrns,          SetChunkLimits,
        SetCrcAction, SetIhdr,     SetImageLimits, SetOption,    SetPlte,          SetPngBuffer,
        SetPngStream, SetText,     SetTrns,        StrError,     ::crc32,          ::inflateInit_,
        ::inflate,    ::inflateEnd};
    return library;
}

} // namespace korvane
