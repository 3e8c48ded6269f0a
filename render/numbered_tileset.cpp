// The numbered tileset: the template's sheet with each tile's index written on it.
#include "korvane_mark.hpp"
#include "tileset.hpp"

#include <cmath>
#include <stdexcept>
#include <string>

namespace korvane::render {

namespace {

using png::Rgba;

constexpr int kTile = 16, kColumns = 16, kGlyphWidth = 3, kGlyphHeight = 5;

// Digits 0-9, three pixels wide and five tall, a row of three bits per line, left bit first.
constexpr std::uint8_t kDigits[10][kGlyphHeight] = {
    {07, 05, 05, 05, 07}, {02, 06, 02, 02, 07}, {07, 01, 07, 04, 07}, {07, 01, 03, 01, 07},
    {05, 05, 07, 01, 01}, {07, 04, 07, 01, 07}, {07, 04, 07, 05, 07}, {07, 01, 01, 02, 02},
    {07, 05, 07, 05, 07}, {07, 05, 07, 01, 07},
};

double Linear(std::uint8_t channel) {
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double Luminance(Rgba c) {
    return 0.2126 * Linear(c.r) + 0.7152 * Linear(c.g) + 0.0722 * Linear(c.b);
}

// Where a tile's index is written: its digits, from (x, y) in the tile, width pixels wide.
struct Label {
    std::string digits;
    int x, y, width;
};

Label LabelOf(int index) {
    const std::string digits = std::to_string(index);
    const int width = static_cast<int>(digits.size()) * (kGlyphWidth + 1) - 1;
    return {digits, (kTile - width) / 2, (kTile - kGlyphHeight) / 2, width};
}

bool Inked(char digit, int x, int y) {
    return (kDigits[digit - '0'][y] >> (kGlyphWidth - 1 - x) & 1) != 0;
}

} // namespace

png::Image DrawNumberedSheet() {
    png::Image sheet = png::ToRgba(DrawTemplateSheet());
    const auto pixel = [&](int tile, int x, int y) {
        const int px = tile % kColumns * kTile + x, py = tile / kColumns * kTile + y;
        return &sheet.pixels[(static_cast<std::size_t>(py) * sheet.width + px) * 4];
    };
    for (int tile = 0; tile < kColumns * kColumns; ++tile) {
        const Label label = LabelOf(tile);
        // The ink that stands out more (by contrast ratio) from what lies under the digits.
        double under = 0;
        for (int y = 0; y < kGlyphHeight; ++y)
            for (int x = 0; x < label.width; ++x) {
                const std::uint8_t* p = pixel(tile, label.x + x, label.y + y);
                under += Luminance({p[0], p[1], p[2]});
            }
        under /= label.width * kGlyphHeight;
        const bool black = (under + 0.05) / 0.05 >= 1.05 / (under + 0.05);
        const std::uint8_t ink = black ? 0 : 255;
        // A plate of the other colour, a pixel wider than the digits all round, so that
        // they read on tiles of two colours too (silver bars on black).
        for (int y = label.y - 1; y <= label.y + kGlyphHeight; ++y)
            for (int x = label.x - 1; x <= label.x + label.width; ++x) {
                std::uint8_t* p = pixel(tile, x, y);
                p[0] = p[1] = p[2] = static_cast<std::uint8_t>(255 - ink);
                p[3] = 255;
            }
        for (std::size_t d = 0; d < label.digits.size(); ++d)
            for (int y = 0; y < kGlyphHeight; ++y)
                for (int x = 0; x < kGlyphWidth; ++x) {
                    if (!Inked(label.digits[d], x, y)) continue;
                    std::uint8_t* p = pixel(
                        tile, label.x + static_cast<int>(d) * (kGlyphWidth + 1) + x, label.y + y);
                    p[0] = p[1] = p[2] = ink;
                    p[3] = 255;
                }
    }
    std::optional<png::Image> indexed = png::ToIndexed(sheet);
    if (!indexed) throw std::logic_error("the numbered tileset has more than 256 colours");
    return std::move(*indexed);
}

std::vector<std::uint8_t> NumberedSheetPng() {
    return png::Encode(
        DrawNumberedSheet(),
        {.compressionLevel = 9, .filter = true, .software = MarkText(Drawing::Numbered)});
}

const Tileset& NumberedTileset() {
    static const Tileset kNumbered(DrawNumberedSheet(), TileSize{16, 16}, "the numbered tileset");
    return kNumbered;
}

} // namespace korvane::render
