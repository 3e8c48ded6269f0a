#pragma once

// Builds BMP files field by field, so tests can make every variant the reader
// accepts and every way a file can be wrong.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvane::test {

using Bytes = std::vector<std::uint8_t>;

inline void Put16(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void Put32(Bytes& b, std::uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

struct BmpFile {
    std::uint32_t headerSize = 40; // 12 (OS/2 core), 40, 52, 56, 108, 124
    std::int32_t width = 1;
    std::int32_t height = 1; // negative: rows stored top-down
    std::uint16_t planes = 1;
    std::uint16_t bpp = 24;
    std::uint32_t compression = 0;
    std::uint32_t colourCount = 0;          // the header's colours-used field
    std::vector<std::uint32_t> palette;     // 0xRRGGBB entries
    std::vector<std::uint32_t> masks;       // red, green, blue(, alpha)
    Bytes pixelData;                        // rows or RLE stream, as stored
    std::optional<std::uint32_t> dataOffset; // default: right after the palette

    Bytes Encode() const {
        const bool core = headerSize == 12;
        Bytes info;
        Put32(info, headerSize);
        if (core) {
            Put16(info, static_cast<std::uint32_t>(width));
            Put16(info, static_cast<std::uint32_t>(height));
            Put16(info, planes);
            Put16(info, bpp);
        } else {
            Put32(info, static_cast<std::uint32_t>(width));
            Put32(info, static_cast<std::uint32_t>(height));
            Put16(info, planes);
            Put16(info, bpp);
            Put32(info, compression);
            Put32(info, static_cast<std::uint32_t>(pixelData.size()));
            Put32(info, 2835);
            Put32(info, 2835);
            Put32(info, colourCount);
            Put32(info, 0);
            // Larger headers hold the masks; the rest of them stays zero.
            for (std::size_t i = 0; info.size() < headerSize; ++i)
                Put32(info, headerSize > 40 && i < masks.size() ? masks[i] : 0);
        }
        if (headerSize == 40)
            for (std::uint32_t m : masks) Put32(info, m);
        for (std::uint32_t c : palette) {
            info.push_back(static_cast<std::uint8_t>(c));
            info.push_back(static_cast<std::uint8_t>(c >> 8));
            info.push_back(static_cast<std::uint8_t>(c >> 16));
            if (!core) info.push_back(0);
        }
        const std::uint32_t offset = dataOffset.value_or(static_cast<std::uint32_t>(14 + info.size()));
        Bytes file{'B', 'M'};
        Put32(file, static_cast<std::uint32_t>(14 + info.size() + pixelData.size()));
        Put32(file, 0);
        Put32(file, offset);
        file.insert(file.end(), info.begin(), info.end());
        while (file.size() < offset) file.push_back(0);
        file.insert(file.end(), pixelData.begin(), pixelData.end());
        return file;
    }
};

// Packs stored pixel values (palette indices or whole pixels, top row first) into
// padded rows in the order the file keeps them.
inline Bytes PackRows(int width, int height, int bpp, const std::vector<std::uint32_t>& values,
                      bool topDown = false) {
    const std::size_t stride = (static_cast<std::size_t>(width) * bpp + 31) / 32 * 4;
    Bytes out(stride * height, 0);
    for (int fileRow = 0; fileRow < height; ++fileRow) {
        const int y = topDown ? fileRow : height - 1 - fileRow;
        std::uint8_t* row = out.data() + stride * fileRow;
        for (int x = 0; x < width; ++x) {
            const std::uint32_t v = values[static_cast<std::size_t>(y) * width + x];
            const int bit = x * bpp;
            if (bpp < 8) {
                row[bit / 8] |= static_cast<std::uint8_t>(v << (8 - bpp - bit % 8));
            } else {
                for (int i = 0; i < bpp / 8; ++i)
                    row[bit / 8 + i] = static_cast<std::uint8_t>(v >> (8 * i));
            }
        }
    }
    return out;
}

// A 24-bit picture of the given colours (0xRRGGBB), row by row from the top.
inline Bytes Picture24(int width, int height, const std::vector<std::uint32_t>& colours) {
    BmpFile f;
    f.width = width;
    f.height = height;
    f.pixelData = PackRows(width, height, 24, colours);
    return f.Encode();
}

// Rows of stored values (top row first) in a file with the given header and depth.
inline BmpFile Uncompressed(std::uint32_t header, int bpp, const std::vector<std::uint32_t>& values,
                            int w, int h, bool topDown) {
    BmpFile file;
    file.headerSize = header;
    file.width = w;
    file.height = topDown ? -h : h;
    file.bpp = static_cast<std::uint16_t>(bpp);
    file.pixelData = PackRows(w, h, bpp, values, topDown);
    return file;
}

// A valid picture of each variant the reader accepts, with its pixels as the
// reader must give them (0xRRGGBB, top row first).
struct Fixture {
    std::string name;
    BmpFile file;
    int width, height;
    std::vector<std::uint32_t> expected;
};

inline std::vector<Fixture> AcceptedFixtures() {
    std::vector<Fixture> f;
    // Colours of the map's classes, stored exactly in every variant that can hold them.
    const std::vector<std::uint32_t> six = {0xFFFFFF, 0x000000, 0xC0C0C0,
                                            0xFF8040, 0x00FF00, 0x008000};
    auto whole = [](const char* name, std::uint32_t header, int bpp, std::vector<std::uint32_t> px,
                    std::vector<std::uint32_t> expected, int w, int h, bool topDown = false,
                    std::uint32_t compression = 0, std::vector<std::uint32_t> masks = {}) {
        BmpFile file = Uncompressed(header, bpp, px, w, h, topDown);
        file.compression = compression;
        file.masks = std::move(masks);
        return Fixture{name, file, w, h, std::move(expected)};
    };
    f.push_back(whole("24-bit, odd width", 40, 24, six, six, 3, 2));
    f.push_back(whole("24-bit, top-down", 40, 24, six, six, 3, 2, true));
    f.push_back(whole("24-bit, core header", 12, 24, six, six, 2, 3));
    for (std::uint32_t header : {52u, 56u, 108u, 124u})
        f.push_back(whole(("24-bit, " + std::to_string(header) + "-byte header").c_str(), header,
                          24, six, six, 1, 6));
    {
        std::vector<std::uint32_t> px;
        for (std::uint32_t c : six) px.push_back(c | (c == 0xFFFFFF ? 0 : 0x7F000000u));
        f.push_back(whole("32-bit, alpha ignored", 40, 32, px, six, 3, 2));
    }
    {
        // Channels stored in an unusual order: blue in the top byte, red in the second.
        std::vector<std::uint32_t> px;
        for (std::uint32_t c : six)
            px.push_back((c & 0xFF) << 24 | (c >> 16 & 0xFF) << 8 | (c >> 8 & 0xFF) << 16);
        f.push_back(whole("32-bit, bit fields after a 40-byte header", 40, 32, px, six, 2, 3, false,
                          3, {0x0000FF00, 0x00FF0000, 0xFF000000}));
        f.push_back(whole("32-bit, alpha bit fields, 124-byte header", 124, 32, px, six, 2, 3, true,
                          6, {0x0000FF00, 0x00FF0000, 0xFF000000, 0x000000FF}));
    }
    f.push_back(whole("32-bit, 10-bit channels keep their top 8 bits", 56, 32,
                      {0x3FFFFFFF, 0x20000000, 0x00080000, 0x00000201}, {0xFFFFFF, 0x800000, 0x008000, 0x000080},
                      2, 2, false, 3, {0x3FF00000, 0x000FFC00, 0x000003FF, 0}));
    f.push_back(whole("16-bit 5-5-5, replicated to 255", 40, 16, {0x7FFF, 0x4210, 0x7C00, 0x03E0, 0x001F, 0},
                      {0xFFFFFF, 0x848484, 0xFF0000, 0x00FF00, 0x0000FF, 0x000000}, 3, 2));
    f.push_back(whole("16-bit 5-6-5 bit fields", 52, 16, {0xFFFF, 0xF800, 0x07E0, 0x0410, 0x001F},
                      {0xFFFFFF, 0xFF0000, 0x00FF00, 0x008284, 0x0000FF}, 5, 1, false, 3,
                      {0xF800, 0x07E0, 0x001F}));
    f.push_back(whole("16-bit 4-4-4 bit fields", 40, 16, {0x0FFF, 0x0F84}, {0xFFFFFF, 0xFF8844}, 2, 1,
                      false, 3, {0x0F00, 0x00F0, 0x000F}));

    auto paletted = [](const char* name, std::uint32_t header, int bpp,
                       std::vector<std::uint32_t> palette, std::uint32_t colourCount,
                       std::vector<std::uint32_t> indices, int w, int h, bool topDown = false) {
        BmpFile file = Uncompressed(header, bpp, indices, w, h, topDown);
        file.palette = palette;
        file.colourCount = colourCount;
        std::vector<std::uint32_t> expected;
        for (std::uint32_t i : indices) expected.push_back(palette[i]);
        return Fixture{name, file, w, h, expected};
    };
    f.push_back(paletted("1-bit, width 9", 40, 1, {0xFFFFFF, 0x000000}, 0,
                         {0, 1, 1, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 1, 0}, 9, 2));
    f.push_back(paletted("4-bit, 3-colour palette", 40, 4, {0xC0C0C0, 0xFF00FF, 0x00FFFF}, 3,
                         {0, 1, 2, 2, 1, 2, 0, 0, 1, 1}, 5, 2, true));
    {
        std::vector<std::uint32_t> palette(256, 0x123456);
        palette[0] = 0xFF0000;
        palette[7] = 0x404040;
        palette[255] = 0x0000FF;
        f.push_back(paletted("8-bit, colours-used 0 means 256", 40, 8, palette, 0, {255, 7, 0}, 3, 1));
    }
    f.push_back(paletted("8-bit, core header, 3-byte entries", 12, 8,
                         {0x000000, 0xFF8040, 0x00FFFF, 0x008000}, 0, {3, 2, 1, 0, 0, 1}, 2, 3));
    f.push_back(paletted("8-bit, the colour table's classes", 40, 8, six, 6, {0, 1, 2, 3, 4, 5}, 3, 2));

    auto rle = [](const char* name, int bpp, std::vector<std::uint32_t> palette, Bytes stream,
                  int w, int h, std::vector<std::uint32_t> expected) {
        BmpFile file;
        file.width = w;
        file.height = h;
        file.bpp = static_cast<std::uint16_t>(bpp);
        file.compression = bpp == 8 ? 1 : 2;
        file.palette = palette;
        file.colourCount = static_cast<std::uint32_t>(palette.size());
        file.pixelData = std::move(stream);
        return Fixture{name, file, w, h, std::move(expected)};
    };
    const std::uint32_t W = 0xFFFFFF, K = 0x000000, R = 0xFF0000, B = 0x0000FF;
    // Bottom row: run of 2, absolute run of 3 (padded); end of line. Middle row: delta
    // right 1 and up 1 lands on the top row at column 1 and skips the rest of the middle row.
    f.push_back(rle("RLE8: runs, absolute, end of line, delta", 8, {W, K, R, B},
                    {2, 1, 0, 3, 2, 3, 2, 0, 0, 0, 0, 2, 1, 1, 1, 3, 0, 1}, 5, 3,
                    {W, B, W, W, W,  //
                     W, W, W, W, W,  //
                     K, K, R, B, R}));
    // Bottom row: run of 2 alternating nibbles, absolute run of 5 (3 bytes + pad);
    // the picture ends early, so the rest is palette entry 0.
    f.push_back(rle("RLE4: nibble runs and an early end", 4, {W, K, R},
                    {2, 0x12, 0, 5, 0x21, 0x21, 0x20, 0, 0, 1}, 8, 2,
                    {W, W, W, W, W, W, W, W,  //
                     K, R, R, K, R, K, R, W}));
    return f;
}

} // namespace korvane::test
