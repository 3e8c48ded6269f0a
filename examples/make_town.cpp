// Paints examples/town.bmp: a 64 × 48 town with every colour class, in shapes that
// exercise each tile rule. This program, not the picture, is the source of truth:
//   korvane_make_town town.bmp
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int kWidth = 64, kHeight = 48;

struct Colour {
    std::uint8_t r, g, b;
};
constexpr Colour kWhite{255, 255, 255}, kBlack{0, 0, 0}, kSilver{192, 192, 192}, kLime{0, 255, 0},
    kBlue{0, 0, 255}, kDarkGrey{64, 64, 64}, kRed{255, 0, 0}, kMagenta{255, 0, 255},
    kGreen{0, 128, 0}, kOrange{255, 128, 64}, kAqua{0, 255, 255};

std::vector<Colour> canvas(kWidth* kHeight, kWhite);

void Fill(int x, int y, int w, int h, Colour c) {
    for (int row = y; row < y + h; ++row)
        for (int col = x; col < x + w; ++col) canvas[row * kWidth + col] = c;
}

void Paint() {
    // Horizontal walls 1 to 5 rows thick between silver posts: the left-right stripes.
    int y = 2;
    for (int t = 1; t <= 5; ++t) {
        Fill(3, y, 1, t, kSilver);
        Fill(4, y, 10, t, kBlack);
        Fill(14, y, 1, t, kSilver);
        y += t + 2;
    }
    // Vertical walls 1 to 5 columns thick under and over silver caps: the above-below stripes.
    int x = 18;
    for (int t = 1; t <= 5; ++t) {
        Fill(x, 3, t, 1, kSilver);
        Fill(x, 4, t, 10, kBlack);
        Fill(x, 14, t, 1, kSilver);
        x += t + 2;
    }
    Fill(46, 3, 4, 3, kBlack); // no silver at any end: plain
    Fill(53, 3, 3, 2, kBlack); // silver right and below: left-right wins
    Fill(56, 3, 1, 2, kSilver);
    Fill(53, 5, 3, 1, kSilver);
    Fill(0, 44, 2, 4, kBlack); // at the map's left edge, silver to its right
    Fill(2, 44, 1, 1, kSilver);

    // Framed blocks: a 5 × 4 house, a 3 × 3 hut, and thin fences of the inner tile.
    Fill(18, 18, 5, 4, kRed);
    Fill(25, 18, 3, 3, kRed);
    Fill(30, 18, 1, 4, kRed);
    Fill(33, 18, 4, 1, kRed);

    // Trees: 2 × 2 stamps, one 3 × 3 grove, and a stamp at the map's last column.
    Fill(46, 10, 2, 2, kGreen);
    Fill(50, 10, 2, 2, kGreen);
    Fill(46, 14, 3, 3, kGreen);
    Fill(63, 20, 1, 2, kGreen);

    // Variant fills: grass of lime, rock of dark grey, one variant per block.
    Fill(2, 28, 6, 4, kLime);
    Fill(10, 28, 4, 4, kLime);
    Fill(2, 34, 6, 3, kDarkGrey);
    Fill(10, 34, 3, 5, kDarkGrey);

    // Single tiles: water, magenta, orange and aqua areas.
    Fill(18, 26, 16, 6, kBlue);
    Fill(38, 26, 3, 3, kMagenta);
    Fill(43, 26, 4, 2, kOrange);
    Fill(50, 26, 5, 5, kAqua);

    // A silver road with black kerbs, bordered by class-0 cells on both sides.
    Fill(18, 38, 40, 1, kBlack);
    Fill(18, 39, 40, 2, kSilver);
    Fill(18, 41, 40, 1, kBlack);
    canvas[46 * kWidth + 60] = {12, 34, 56}; // a colour outside the table reads as white
}

void Put(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: korvane_make_town OUTPUT.bmp\n");
        return 2;
    }
    Paint();
    const std::uint32_t dataSize = kWidth * 3 * kHeight; // 192-byte rows need no padding
    std::vector<std::uint8_t> file{'B', 'M'};
    Put(file, 54 + dataSize, 4);
    Put(file, 0, 4);
    Put(file, 54, 4);
    for (std::uint32_t v : {40u, std::uint32_t{kWidth}, std::uint32_t{kHeight}}) Put(file, v, 4);
    Put(file, 1, 2);  // planes
    Put(file, 24, 2); // bits per pixel
    for (std::uint32_t v : {0u, dataSize, 2835u, 2835u, 0u, 0u}) Put(file, v, 4);
    for (int row = kHeight - 1; row >= 0; --row) // bottom row first
        for (int col = 0; col < kWidth; ++col) {
            const Colour c = canvas[row * kWidth + col];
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
