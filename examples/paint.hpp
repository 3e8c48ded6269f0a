#pragma once

// What the example generators share: the table's colours, a canvas to fill, and the
// canvas written as a 24-bit BMP with no padding (the examples' widths need none).
#include <cstdint>
#include <cstdio>
#include <vector>

namespace paint {

struct Colour {
    std::uint8_t r, g, b;
};
constexpr Colour kWhite{255, 255, 255}, kBlack{0, 0, 0}, kSilver{192, 192, 192}, kLime{0, 255, 0},
    kBlue{0, 0, 255}, kDarkGrey{64, 64, 64}, kRed{255, 0, 0}, kMagenta{255, 0, 255},
    kGreen{0, 128, 0}, kOrange{255, 128, 64}, kAqua{0, 255, 255};

struct Canvas {
    int width, height;
    std::vector<Colour> cells =
        std::vector<Colour>(static_cast<std::size_t>(width * height), kWhite);

    Colour& At(int x, int y) { return cells[static_cast<std::size_t>(y * width + x)]; }
    void Fill(int x, int y, int w, int h, Colour c) {
        for (int row = y; row < y + h; ++row)
            for (int col = x; col < x + w; ++col) At(col, row) = c;
    }
};

inline void Put(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The generator's main: writes the canvas to the one argument; program names it in usage.
inline int WriteBmp(int argc, char** argv, const char* program, Canvas& canvas) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.bmp\n", program);
        return 2;
    }
    const auto width = static_cast<std::uint32_t>(canvas.width);
    const auto height = static_cast<std::uint32_t>(canvas.height);
    const std::uint32_t dataSize = width * 3 * height;
    std::vector<std::uint8_t> file{'B', 'M'};
    Put(file, 54 + dataSize, 4);
    Put(file, 0, 4);
    Put(file, 54, 4);
    for (std::uint32_t v : {40u, width, height}) Put(file, v, 4);
    Put(file, 1, 2);  // planes
    Put(file, 24, 2); // bits per pixel
    for (std::uint32_t v : {0u, dataSize, 2835u, 2835u, 0u, 0u}) Put(file, v, 4);
    for (int row = canvas.height - 1; row >= 0; --row) // bottom row first
        for (int col = 0; col < canvas.width; ++col) {
            const Colour c = canvas.At(col, row);
            file.insert(file.end(), {c.b, c.g, c.r});
        }
    std::FILE* f = std::fopen(argv[1], "wb");
    if (f == nullptr || std::fwrite(file.data(), 1, file.size(), f) != file.size() ||
        std::fclose(f) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}

} // namespace paint
