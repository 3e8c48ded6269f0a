// Paints examples/cmake-project/maps/cave.bmp: a 24 × 16 cave, the example project's
// second map. This program, not the picture, is the source of truth:
//   korvane_make_cave cave.bmp
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int kWidth = 24, kHeight = 16;

struct Colour {
    std::uint8_t r, g, b;
};
constexpr Colour kWhite{255, 255, 255}, kBlack{0, 0, 0}, kSilver{192, 192, 192}, kLime{0, 255, 0},
    kBlue{0, 0, 255}, kDarkGrey{64, 64, 64}, kGreen{0, 128, 0};

std::vector<Colour> canvas(kWidth* kHeight, kWhite);

void Fill(int x, int y, int w, int h, Colour c) {
    for (int row = y; row < y + h; ++row)
        for (int col = x; col < x + w; ++col) canvas[row * kWidth + col] = c;
}

void Paint() {
    Fill(0, 0, kWidth, 2, kBlack); // the roof, with silver ends
    Fill(0, 0, 1, 2, kSilver);
    Fill(kWidth - 1, 0, 1, 2, kSilver);
    Fill(0, 2, 2, kHeight - 2, kBlack); // the side walls
    Fill(kWidth - 2, 2, 2, kHeight - 2, kBlack);
    Fill(3, 4, 5, 3, kDarkGrey); // rock
    Fill(14, 5, 6, 2, kDarkGrey);
    Fill(4, 10, 8, 3, kBlue);   // an underground lake
    Fill(15, 10, 2, 2, kGreen); // one tree by moss
    Fill(18, 11, 3, 3, kLime);
}

void Put(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: korvane_make_cave OUTPUT.bmp\n");
        return 2;
    }
    Paint();
    const std::uint32_t dataSize = kWidth * 3 * kHeight; // 72-byte rows need no padding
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
