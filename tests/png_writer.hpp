/*
 * Builds PNG inputs for tests. PngFile holds a picture's header fields, an optional palette,
 * optional transparency and its samples as plain numbers, and Encode packs those samples into rows
 * for libspng and returns the encoded file. SplitChunks and JoinChunks take an encoded file apart
 * into typed chunks and put it back together with CRCs computed afresh, so a test can edit, drop,
 * reorder or corrupt chunks between the two calls. PngFixtures pairs PngFiles in grey, RGB, RGBA,
 * grey+alpha and palette types at several depths, some interlaced, with the 0xRRGGBB pixels a
 * reader should give and a count of pixels that are not fully opaque.
 */
#pragma once

// Writes PNG files with libspng, and takes them apart chunk by chunk, so tests can make
// each colour type and depth and every way a file can be damaged.

#include "bmp_writer.hpp"

#include <spng.h>
#include <zlib.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvane::test {

// The values are the colour-type codes that PNG stores in IHDR, and Encode passes them straight to
// libspng.
enum PngColourType { kGrey = 0, kRgb = 2, kPalette = 3, kGreyAlpha = 4, kRgba = 6 };

// Gives the samples per pixel. Grey and palette both give 1, because a palette pixel stores a
// single index, and any unlisted code also falls to 1.
inline int Channels(int colourType) {
    switch (colourType) {
    case kRgb: return 3;
    case kGreyAlpha: return 2;
    case kRgba: return 4;
    default: return 1;
    }
}

// The defaults describe a 1×1 8-bit RGB picture. samples must hold width × height ×
// Channels(colourType) values, each within the depth's range. At palette type each value is an
// index into palette.
struct PngFile {
    int width = 1;
    int height = 1;
    int depth = 8;
    int colourType = kRgb;
    bool interlaced = false;
    std::vector<std::uint32_t> palette;     // 0xRRGGBB entries
    std::vector<std::uint8_t> paletteAlpha; // tRNS of a palette picture
    std::vector<std::uint16_t> transparent; // tRNS of grey (1 value) or RGB (3)
    std::vector<std::uint16_t> samples;     // stored samples, channel by channel, top row first

    Bytes Encode() const {
        // unique_ptr frees the context on every path out, including when check throws part way
        // through.
        std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(SPNG_CTX_ENCODER),
                                                                &spng_ctx_free);
        // Turns any nonzero libspng code into a runtime_error carrying the library's message, so a
        // bad combination fails the test instead of yielding bytes.
        auto check = [](int error) {
            if (error) throw std::runtime_error(std::string("spng: ") + spng_strerror(error));
        };
        // Must be set before encoding, so that spng_get_png_buffer has the finished file in memory
        // afterwards.
        check(spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1));
        spng_ihdr ihdr{};
        ihdr.width = static_cast<std::uint32_t>(width);
        ihdr.height = static_cast<std::uint32_t>(height);
        ihdr.bit_depth = static_cast<std::uint8_t>(depth);
        ihdr.color_type = static_cast<std::uint8_t>(colourType);
        ihdr.interlace_method = interlaced ? SPNG_INTERLACE_ADAM7 : SPNG_INTERLACE_NONE;
        check(spng_set_ihdr(ctx.get(), &ihdr));
        // Each 0xRRGGBB entry is split into bytes, for example 0xFF8040 becomes 255, 128, 64.
        // Alpha is fixed at 255 because transparency goes into tRNS instead.
        if (!palette.empty()) {
            spng_plte plte{};
            plte.n_entries = static_cast<std::uint32_t>(palette.size());
            for (std::size_t i = 0; i < palette.size(); ++i)
                plte.entries[i] = {static_cast<std::uint8_t>(palette[i] >> 16),
                                   static_cast<std::uint8_t>(palette[i] >> 8),
                                   static_cast<std::uint8_t>(palette[i]), 255};
            check(spng_set_plte(ctx.get(), &plte));
        }
        // One tRNS chunk covers all three forms. paletteAlpha gives per-entry alpha, and entries
        // past its end stay opaque. transparent gives a single grey level when it has one value,
        // or an RGB colour when it has three.
        if (!paletteAlpha.empty() || !transparent.empty()) {
            spng_trns trns{};
            trns.n_type3_entries = static_cast<std::uint32_t>(paletteAlpha.size());
            for (std::size_t i = 0; i < paletteAlpha.size(); ++i)
                trns.type3_alpha[i] = paletteAlpha[i];
            if (transparent.size() == 1) trns.gray = transparent[0];
            if (transparent.size() == 3) {
                trns.red = transparent[0];
                trns.green = transparent[1];
                trns.blue = transparent[2];
            }
            check(spng_set_trns(ctx.get(), &trns));
        }
        // The library's own layout: rows packed to whole bytes, 16-bit samples host-endian.
        const int channels = Channels(colourType);
        // Bits per row, rounded up to whole bytes. A 7-pixel 1-bit grey row is (7 + 7) / 8 = 1
        // byte, and a 7-pixel 16-bit RGB row is 7·3·16 = 336 bits, which is 42 bytes.
        const std::size_t stride = (static_cast<std::size_t>(width) * channels * depth + 7) / 8;
        // Starts zeroed because samples below 8 bits are ORed into place, not assigned.
        Bytes image(stride * height, 0);
        for (int y = 0; y < height; ++y) {
            std::uint8_t* row = image.data() + stride * y;
            for (int i = 0; i < width * channels; ++i) {
                const std::uint16_t v = samples[static_cast<std::size_t>(y) * width * channels + i];
                if (depth == 16) {
                    std::memcpy(row + 2 * i, &v, 2);
                } else if (depth == 8) {
                    row[i] = static_cast<std::uint8_t>(v);
                } else {
                    // Packs the most significant bits first. At depth 2, sample i = 1 starts at
                    // bit 2, so it shifts by 8 − 2 − 2 = 4 into byte 0.
                    const int bit = i * depth;
                    row[bit / 8] |= static_cast<std::uint8_t>(v << (8 - depth - bit % 8));
                }
            }
        }
        // Finalizing writes the closing chunk, so the buffer holds a complete file.
        check(spng_encode_image(ctx.get(), image.data(), image.size(), SPNG_FMT_PNG,
                                SPNG_ENCODE_FINALIZE));
        std::size_t size = 0;
        int error = 0;
        // libspng hands over a malloc'd buffer, so its bytes are copied into out and the buffer is
        // released with free.
        void* buffer = spng_get_png_buffer(ctx.get(), &size, &error);
        check(error);
        Bytes out(static_cast<std::uint8_t*>(buffer), static_cast<std::uint8_t*>(buffer) + size);
        std::free(buffer);
        return out;
    }
};

// type is the 4-character chunk name and data is the payload alone. Length and CRC are not kept,
// and JoinChunks recomputes both.
struct Chunk {
    std::string type;
    Bytes data;
};

// The chunks after the signature, as stored; a cut-off tail is dropped.
inline std::vector<Chunk> SplitChunks(const Bytes& png) {
    std::vector<Chunk> chunks;
    // Skips the 8-byte signature without checking it.
    std::size_t at = 8;
    // A chunk takes 12 bytes plus its data: length, type, data and CRC. An IHDR with 13 data bytes
    // at offset 8 occupies 25 bytes, so the next chunk starts at 33.
    while (at + 12 <= png.size()) {
        // The length is big-endian.
        const std::size_t n = std::size_t{png[at]} << 24 | std::size_t{png[at + 1]} << 16 |
                              std::size_t{png[at + 2]} << 8 | png[at + 3];
        // A length that runs past the end ends the loop, which drops the tail instead of throwing.
        if (at + 12 + n > png.size()) break;
        chunks.push_back({std::string(png.begin() + at + 4, png.begin() + at + 8),
                          Bytes(png.begin() + at + 8, png.begin() + at + 8 + n)});
        at += 12 + n;
    }
    return chunks;
}

// A PNG file of these chunks with their CRCs, except the one at badCrc.
inline Bytes JoinChunks(const std::vector<Chunk>& chunks, int badCrc = -1) {
    // The signature comes first, so SplitChunks' starting offset of 8 lines up with the output.
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    auto put32 = [&](std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            png.push_back(static_cast<std::uint8_t>(v >> shift));
    };
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        const Chunk& c = chunks[i];
        put32(static_cast<std::uint32_t>(c.data.size()));
        // The CRC covers type and data but not the length, so it starts after the length is
        // written.
        const std::size_t start = png.size();
        png.insert(png.end(), c.type.begin(), c.type.end());
        png.insert(png.end(), c.data.begin(), c.data.end());
        std::uint32_t crc = static_cast<std::uint32_t>(
            crc32(0, png.data() + start, static_cast<uInt>(png.size() - start)));
        // Flipping the lowest bit makes the chosen CRC certain to mismatch. The default of −1
        // matches no index.
        if (static_cast<int>(i) == badCrc) crc ^= 1;
        put32(crc);
    }
    return png;
}

// A picture in each colour type and depth, with what the reader must give: its
// pixels (0xRRGGBB, top row first) and how many are not fully opaque.
struct PngFixture {
    // expected holds width × height colours in row order. notOpaque counts pixels made transparent
    // by an alpha channel or by tRNS.
    std::string name;
    PngFile file;
    std::vector<std::uint32_t> expected;
    int notOpaque = 0;
};

inline std::vector<PngFixture> PngFixtures() {
    // 7 × 5 gives 35 pixels per fixture.
    const int w = 7, h = 5; // odd sizes leave every interlace pass part-filled
    std::vector<PngFixture> f;
    // Sets only the header fields. Each loop below fills samples and expected.
    auto make = [&](std::string name, int type, int depth, bool interlaced) {
        PngFixture x;
        x.name = std::move(name);
        x.file.width = w;
        x.file.height = h;
        x.file.depth = depth;
        x.file.colourType = type;
        x.file.interlaced = interlaced;
        return x;
    };
    // Grey levels: every stored value of the depth, brought to 8 bits by repetition.
    for (int depth : {1, 2, 4, 8, 16})
        for (bool interlaced : {false, true}) {
            // Only depths 1 and 16 also get an interlaced version, which makes seven grey
            // fixtures.
            if (interlaced && depth != 1 && depth != 16) continue;
            PngFixture x =
                make("grey " + std::to_string(depth) + "-bit" + (interlaced ? ", interlaced" : ""),
                     kGrey, depth, interlaced);
            for (int i = 0; i < w * h; ++i) {
                const std::uint32_t level =
                    depth >= 8 ? i * 7 % 256 : i % (1u << depth) * 255 / ((1u << depth) - 1);
                // A 16-bit sample repeats the level's byte: 35 becomes 35·257 = 8995.
                x.file.samples.push_back(static_cast<std::uint16_t>(depth == 16 ? level * 257
                                                                    : depth == 8
                                                                        ? level
                                                                        : i % (1u << depth)));
                x.expected.push_back(level * 0x010101);
            }
            f.push_back(std::move(x));
        }
    // Colours of the map's classes and a few others.
    const std::vector<std::uint32_t> colours = {0xFFFFFF, 0x000000, 0xC0C0C0, 0x00FF00, 0x0000FF,
                                                0x404040, 0xFF0000, 0xFF00FF, 0x008000, 0xFF8040,
                                                0x00FFFF, 0x123456, 0xFEFEFE};
    for (int type : {kRgb, kRgba, kGreyAlpha})
        for (int depth : {8, 16})
            for (bool interlaced : {false, true}) {
                // grey+alpha is never interlaced, so these loops make ten fixtures.
                if (interlaced && type == kGreyAlpha) continue;
                const char* typeName = type == kRgb ? "RGB" : type == kRgba ? "RGBA" : "grey+alpha";
                PngFixture x = make(std::string(typeName) + " " + std::to_string(depth) + "-bit" +
                                        (interlaced ? ", interlaced" : ""),
                                    type, depth, interlaced);
                // Multiplying by 257 repeats the byte in a 16-bit sample, so 0xAB becomes 0xABAB.
                const std::uint32_t scale = depth == 16 ? 257 : 1;
                for (int i = 0; i < w * h; ++i) {
                    std::uint32_t c = colours[static_cast<std::size_t>(i) % colours.size()];
                    // Grey+alpha keeps only the blue byte as a grey level, so 0xFF8040 becomes
                    // 0x404040.
                    if (type == kGreyAlpha) c = (c & 0xFF) * 0x010101;
                    if (type == kGreyAlpha) {
                        x.file.samples.push_back(static_cast<std::uint16_t>((c & 0xFF) * scale));
                    } else {
                        for (int shift : {16, 8, 0})
                            x.file.samples.push_back(
                                static_cast<std::uint16_t>((c >> shift & 0xFF) * scale));
                    }
                    if (type != kRgb) {
                        // Alpha is never checked for exactness: 1234 is no 8-bit value.
                        const std::uint16_t full = depth == 16 ? 65535 : 255;
                        // Alpha cycles full, 0, partial. Of 35 pixels, i % 3 == 0 holds for 12, so
                        // notOpaque ends at 23.
                        const std::uint16_t alpha = i % 3 == 0    ? full
                                                    : i % 3 == 1  ? 0
                                                    : depth == 16 ? 1234
                                                                  : 128;
                        x.file.samples.push_back(alpha);
                        x.notOpaque += alpha != full;
                    }
                    x.expected.push_back(c);
                }
                f.push_back(std::move(x));
            }
    for (int depth : {1, 2, 4, 8})
        for (bool interlaced : {false, true}) {
            // Only 4-bit gets an interlaced palette version, which makes five palette fixtures
            // here.
            if (interlaced && depth != 4) continue;
            PngFixture x = make("palette " + std::to_string(depth) + "-bit" +
                                    (interlaced ? ", interlaced" : ""),
                                kPalette, depth, interlaced);
            // Fewer entries than the depth allows, save at 1 bit.
            const std::size_t entries = depth == 1 ? 2 : depth == 2 ? 3 : depth == 4 ? 11 : 200;
            // Past the 13 listed colours, entries are 0x010203·i, so i = 15 gives 0x0F1E2D. The
            // 200 entries at 8 bits need these.
            for (std::size_t i = 0; i < entries; ++i)
                x.file.palette.push_back(
                    i < colours.size() ? colours[i] : 0x010203 * static_cast<std::uint32_t>(i));
            for (int i = 0; i < w * h; ++i) {
                // Index steps of 5 spread the pixels over the palette. At 8 bits, i·5 stays below
                // 200 and reaches 170. At 1 bit it reduces to i % 2.
                const std::size_t index = static_cast<std::size_t>(i * 5) % entries;
                x.file.samples.push_back(static_cast<std::uint16_t>(index));
                x.expected.push_back(x.file.palette[index]);
            }
            f.push_back(std::move(x));
        }
    {
        PngFixture x = make("palette with tRNS alpha", kPalette, 8, false);
        x.file.palette = {0xFFFFFF, 0x000000, 0x0000FF, 0xFF0000};
        x.file.paletteAlpha = {255, 0, 77}; // entry 3 has none: opaque
        for (int i = 0; i < w * h; ++i) {
            const std::size_t index = static_cast<std::size_t>(i) % 4;
            x.file.samples.push_back(static_cast<std::uint16_t>(index));
            x.expected.push_back(x.file.palette[index]);
            // Indices 1 and 2 each occur 9 times in 35 pixels, so 18 pixels are not opaque.
            x.notOpaque += index == 1 || index == 2;
        }
        f.push_back(std::move(x));
    }
    {
        PngFixture x = make("grey 4-bit with a tRNS level", kGrey, 4, false);
        x.file.transparent = {3};
        for (int i = 0; i < w * h; ++i) {
            const int v = i % 16;
            x.file.samples.push_back(static_cast<std::uint16_t>(v));
            // Multiplying by 17 scales 4 bits to 8, so 15 becomes 255. Level 3 occurs at i = 3 and
            // i = 19, so notOpaque is 2.
            x.expected.push_back(static_cast<std::uint32_t>(v * 17) * 0x010101);
            x.notOpaque += v == 3;
        }
        f.push_back(std::move(x));
    }
    {
        PngFixture x = make("RGB 16-bit with a tRNS colour", kRgb, 16, false);
        // At 16 bits this equals 0x0000FF scaled by 257. That colour sits at index 4 of colours
        // and occurs at i = 4, 17 and 30, so three pixels are transparent.
        x.file.transparent = {0, 0, 65535};
        for (int i = 0; i < w * h; ++i) {
            const std::uint32_t c = colours[static_cast<std::size_t>(i) % colours.size()];
            for (int shift : {16, 8, 0})
                x.file.samples.push_back(static_cast<std::uint16_t>((c >> shift & 0xFF) * 257));
            x.expected.push_back(c);
            x.notOpaque += c == 0x0000FF;
        }
        f.push_back(std::move(x));
    }
    return f;
}

} // namespace korvane::test
