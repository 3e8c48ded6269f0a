// The numbered tileset: the template's tiles, each with its index written on it.
#include "png.hpp"
#include "tileset.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

namespace korvane::render {
namespace {

constexpr int kTile = 16;

// The digits as they should read, three pixels wide and five tall.
constexpr std::array<std::array<std::string_view, 5>, 10> kGlyphs = {{
    {"###", "#.#", "#.#", "#.#", "###"},
    {".#.", "##.", ".#.", ".#.", "###"},
    {"###", "..#", "###", "#..", "###"},
    {"###", "..#", ".##", "..#", "###"},
    {"#.#", "#.#", "###", "..#", "..#"},
    {"###", "#..", "###", "..#", "###"},
    {"###", "#..", "###", "#.#", "###"},
    {"###", "..#", "..#", ".#.", ".#."},
    {"###", "#.#", "###", "#.#", "###"},
    {"###", "#.#", "###", "..#", "###"},
}};

png::Rgba At(const png::Image& sheet, int tile, int x, int y) {
    return sheet.At(tile % 16 * kTile + x, tile / 16 * kTile + y);
}

// Which digit the 3 × 5 pixels from (x, y) of a tile spell: the one whose strokes are in
// ink and whose other pixels are paper; '?' for none, or for more than one.
char Read(const png::Image& sheet, int tile, int x, int y, png::Rgba ink, png::Rgba paper) {
    char found = '?';
    int matches = 0;
    for (int d = 0; d < 10; ++d) {
        bool same = true;
        for (int row = 0; row < 5 && same; ++row)
            for (int col = 0; col < 3 && same; ++col)
                same = At(sheet, tile, x + col, y + row) ==
                       (kGlyphs[d][row][col] == '#' ? ink : paper);
        if (same) found = static_cast<char>('0' + d), ++matches;
    }
    return matches == 1 ? found : '?';
}

// Where a tile's digits start: 3 pixels a digit, 1 between, centred, from row 5.
int FirstColumn(int tile) {
    return (kTile - (4 * static_cast<int>(std::to_string(tile).size()) - 1)) / 2;
}
constexpr int kFirstRow = 5;

// The colour of the first stroke of the tile's first digit.
png::Rgba InkOf(const png::Image& sheet, int tile) {
    const auto& glyph = kGlyphs[std::to_string(tile)[0] - '0'];
    const int col = static_cast<int>(glyph[0].find('#'));
    return At(sheet, tile, FirstColumn(tile) + col, kFirstRow);
}

TEST(NumberedTileset, EachTileIsTheTemplatesWithItsIndexWrittenOnIt) {
    const Tileset& numbered = NumberedTileset();
    const png::Image& sheet = numbered.Picture();
    const png::Image& plain = TemplateTileset().Picture();
    EXPECT_EQ(numbered.Name(), "the numbered tileset");
    ASSERT_EQ(sheet.width, plain.width);
    ASSERT_EQ(sheet.height, plain.height);
    EXPECT_EQ(numbered.Tile(), TemplateTileset().Tile());
    ASSERT_TRUE(numbered.Indexed().has_value()) << "more than 256 colours";
    const png::Rgba black{0, 0, 0, 255}, white{255, 255, 255, 255};
    for (int tile = 0; tile < numbered.TileCount(); ++tile) {
        const std::string digits = std::to_string(tile);
        const int width = 4 * static_cast<int>(digits.size()) - 1;
        const int x0 = FirstColumn(tile), y0 = kFirstRow;
        const png::Rgba ink = InkOf(sheet, tile);
        ASSERT_TRUE(ink == black || ink == white) << "tile " << tile;
        const png::Rgba paper = ink == black ? white : black;
        std::string read;
        for (std::size_t d = 0; d < digits.size(); ++d)
            read += Read(sheet, tile, x0 + 4 * static_cast<int>(d), y0, ink, paper);
        EXPECT_EQ(read, digits) << "tile " << tile;
        // The digits stand on a plate of paper a pixel wider all round; off it every
        // pixel is the template's.
        for (int y = 0; y < kTile; ++y)
            for (int x = 0; x < kTile; ++x) {
                const int d = (x - x0) / 4, col = (x - x0) % 4, row = y - y0;
                const bool digitBox = x >= x0 && x < x0 + width && row >= 0 && row < 5;
                const bool stroke =
                    digitBox && col < 3 && kGlyphs[digits[d] - '0'][row][col] == '#';
                const bool plate = x >= x0 - 1 && x <= x0 + width && y >= y0 - 1 && y <= y0 + 5;
                const png::Rgba wanted = stroke ? ink : plate ? paper : At(plain, tile, x, y);
                ASSERT_EQ(At(sheet, tile, x, y), wanted)
                    << "tile " << tile << " at (" << x << ", " << y << ")";
            }
    }
}

TEST(NumberedTileset, InkIsWhiteOnDarkTilesAndBlackOnLightOnes) {
    const png::Image& sheet = NumberedTileset().Picture();
    const struct {
        int tile;
        std::uint8_t ink;
    } cases[] = {{9, 255}, {26, 255}, {10, 255}, {24, 0}, {30, 0}, {166, 0}, {200, 0}};
    for (const auto& c : cases) EXPECT_EQ(InkOf(sheet, c.tile).r, c.ink) << "tile " << c.tile;
}

TEST(NumberedTileset, TheExampleSheetIsItsSheet) {
    const png::Image file = png::ReadFile(KORVANE_SOURCE_DIR "/examples/tileset-numbered.png");
    EXPECT_TRUE(file.pixels == NumberedTileset().Picture().pixels);
}

} // namespace
} // namespace korvane::render
