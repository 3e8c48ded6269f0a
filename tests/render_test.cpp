/*
 * Tests the tile renderer. A Tileset is cut from a picture, RenderMap draws a MapSnapshot cell by
 * cell at a scale, and tile indices the sheet lacks are drawn as a magenta and black checker and
 * listed once each with their first cell. Further tests check the limits on tile size, scale and
 * preview size. Most drawing tests use NamedSheet, whose pixels encode their own tile and
 * position, so any pixel taken from the wrong source shows a wrong colour. Others compare the
 * template tileset with the bundled file and load tilesets or just their headers from disk.
 * StreamPreview must hand its sink, in pieces, exactly the bytes EncodePreview makes of the whole
 * rendered image.
 */
#include "render_map.hpp"
#include "test_util.hpp"
#include "tileset.hpp"

#include "map_state.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <zlib.h>

namespace korvane::test {
namespace {

using png::Image;
using png::Rgba;
using render::TileSize;

// Tiles are row-major: cell (x, y) is at y·w + x. The missing-tile test relies on this, since
// index 2 of a 2-wide map is cell (0, 1).
MapSnapshot Map(int w, int h, std::vector<std::uint8_t> tiles) {
    MapSnapshot map;
    map.width = w;
    map.height = h;
    map.tiles = std::move(tiles);
    return map;
}

// Every pixel names its tile and its place: red = tile index + 1 (never black), green =
// x and blue = y inside the tile.
Image NamedSheet(int columns, int rows, TileSize tile) {
    Image sheet = png::MakeRgba(columns * tile.width, rows * tile.height);
    for (int y = 0; y < sheet.height; ++y) {
        for (int x = 0; x < sheet.width; ++x) {
            std::uint8_t* p = &sheet.pixels[(static_cast<std::size_t>(y) * sheet.width + x) * 4];
            // In a sheet 3 columns wide with 2 × 3 tiles, pixel (5, 4) lies in tile 1·3 + 2 = 5,
            // so red is 6, green 1 and blue 1. Red fits a byte only while the sheet has at most
            // 255 tiles.
            p[0] = static_cast<std::uint8_t>(y / tile.height * columns + x / tile.width + 1);
            p[1] = static_cast<std::uint8_t>(x % tile.width);
            p[2] = static_cast<std::uint8_t>(y % tile.height);
            p[3] = 255;
        }
    }
    return sheet;
}

struct DrawCase {
    TileSize tile;
    int scale;
    // A NamedSheet has columns × rows × tile area distinct colours. A 3 × 2 sheet of 2 × 3 tiles
    // has 36, while 16 × 17 tiles give 1632.
    bool indexed; // the sheet's colours fit a palette
};

class RenderEveryPixel : public ::testing::TestWithParam<DrawCase> {};

TEST_P(RenderEveryPixel, ComesFromItsCellsTileAtItsPlace) {
    const auto [tile, scale, indexed] = GetParam();
    const render::Tileset tileset(NamedSheet(3, 2, tile), tile, "named.png");
    // This 4 × 3 map uses every index from 0 to 5 of the 3 × 2 sheet, so nothing is missing.
    const MapSnapshot map = Map(4, 3, {5, 0, 1, 2, 3, 4, 4, 3, 0, 0, 5, 1});
    const render::Preview preview = render::RenderMap(map, tileset, scale);
    EXPECT_TRUE(preview.missing.empty());
    EXPECT_EQ(preview.image.Indexed(), indexed);
    ASSERT_EQ(preview.image.width, 4 * tile.width * scale);
    ASSERT_EQ(preview.image.height, 3 * tile.height * scale);
    int wrong = 0;
    for (int y = 0; y < preview.image.height; ++y) {
        for (int x = 0; x < preview.image.width; ++x) {
            // With 2 × 3 tiles at scale 2, x = 9 falls in cell 9 / 4 = 2 at tile column 9 / 2 % 2
            // = 0. Cell (2, 0) holds tile 1, so red must be 2.
            const int cellX = x / (tile.width * scale), cellY = y / (tile.height * scale);
            const Rgba expected{static_cast<std::uint8_t>(map.At(cellX, cellY) + 1),
                                static_cast<std::uint8_t>(x / scale % tile.width),
                                static_cast<std::uint8_t>(y / scale % tile.height), 255};
            // Reports only the first four bad pixels but keeps counting all of them.
            if (preview.image.At(x, y) != expected && ++wrong < 5)
                ADD_FAILURE() << "pixel " << x << "," << y;
        }
    }
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Render, RenderEveryPixel,
                         ::testing::Values(DrawCase{{2, 3}, 1, true}, DrawCase{{2, 3}, 2, true},
                                           DrawCase{{16, 17}, 1, false},
                                           DrawCase{{16, 17}, 3, false}));

TEST(Render, TilesetAlphaIsKept) {
    Image sheet = png::MakeRgba(2, 1);
    // Tile 0 is fully transparent and tile 1 half. The map puts tile 1 first, so the alpha and the
    // colour under zero alpha must both pass through unchanged.
    sheet.pixels = {10, 20, 30, 0, 40, 50, 60, 128};
    const render::Preview preview =
        render::RenderMap(Map(2, 1, {1, 0}), render::Tileset(sheet, {1, 1}, "a.png"));
    EXPECT_EQ(preview.image.At(0, 0), (Rgba{40, 50, 60, 128}));
    EXPECT_EQ(preview.image.At(1, 0), (Rgba{10, 20, 30, 0}));
}

// 'M' magenta, 'K' black, '.' any tile of the sheet.
std::vector<std::string> Picture(const Image& image) {
    std::vector<std::string> rows;
    for (int y = 0; y < image.height; ++y) {
        std::string row;
        for (int x = 0; x < image.width; ++x) {
            const Rgba c = image.At(x, y);
            // The marks compare opaque colours only. NamedSheet red is never 0 and never 255 here,
            // so no tile pixel reads as M or K.
            row += c == Rgba{255, 0, 255, 255} ? 'M' : c == Rgba{0, 0, 0, 255} ? 'K' : '.';
        }
        rows.push_back(row);
    }
    return rows;
}

TEST(Render, MissingTilesAreCheckeredAndListedOnceWithTheirFirstCell) {
    const TileSize tile{8, 4};
    // two.png has 2 tiles of 32 pixels, which is 64 colours, plus the placeholder's 2, so it fits
    // a palette. eight.png has 8 × 32 = 256 colours, plus 2 is 258, which does not.
    const render::Tileset tileset(NamedSheet(2, 1, tile), tile, "two.png");
    // 256 colours of its own: with the placeholder's two the preview is RGBA.
    const render::Tileset full(NamedSheet(8, 1, tile), tile, "eight.png");
    for (const bool indexed : {true, false}) {
        // The rows are {1, 200}, {9, 0} and {200, 9}. Both sheets lack 9 and 200. Each is listed
        // once, at its first cell in row order, with 9 ahead of 200 even though 200 is met first.
        const MapSnapshot map = Map(2, 3, {1, 200, 9, 0, 200, 9});
        const render::Preview preview = render::RenderMap(map, indexed ? tileset : full);
        EXPECT_EQ(preview.image.Indexed(), indexed);
        EXPECT_EQ(preview.missing, (std::vector<render::MissingTile>{{9, 0, 1}, {200, 1, 0}}));
        // In an 8 × 4 tile the checker squares come out 2 pixels wide and 1 tall.
        EXPECT_EQ(Picture(preview.image), (std::vector<std::string>{
                                              "........MMKKMMKK",
                                              "........KKMMKKMM",
                                              "........MMKKMMKK",
                                              "........KKMMKKMM",
                                              "MMKKMMKK........",
                                              "KKMMKKMM........",
                                              "MMKKMMKK........",
                                              "KKMMKKMM........",
                                              "MMKKMMKKMMKKMMKK",
                                              "KKMMKKMMKKMMKKMM",
                                              "MMKKMMKKMMKKMMKK",
                                              "KKMMKKMMKKMMKKMM",
                                          }));
    }
    EXPECT_EQ(render::Describe({9, 0, 1}, tileset),
              "two.png has no tile 9 (first used at (0, 1)): drawn as a placeholder");
}

TEST(Render, PlaceholderOfTinyTilesAlternatesPixels) {
    const render::Tileset tileset(png::MakeRgba(2, 2), {2, 2}, "one.png");
    // The one-tile sheet lacks tile 1. At scale 2 the placeholder still alternates per tile pixel,
    // so each square becomes 2 × 2 in the second cell, which substr(4) selects.
    const render::Preview preview = render::RenderMap(Map(2, 1, {0, 1}), tileset, 2);
    EXPECT_EQ(Picture(preview.image)[0].substr(4), "MMKK");
    EXPECT_EQ(Picture(preview.image)[2].substr(4), "KKMM");
}

TEST(Render, RefusesSizesItCannotDraw) {
    const Image sheet = NamedSheet(1, 1, {2, 3});
    // Each case pairs an action with the message it must produce. Tile sides must be 1 to 256 and
    // divide the sheet, the scale must be 1 to 8, and each side of the preview may be at most
    // 16384.
    const std::pair<std::function<void()>, std::string> cases[] = {
        {[&] {
             render::Tileset(png::MakeRgba(5, 6), {2, 3}, "odd.png");
         },
         "odd.png is 5 × 6 pixels, not a multiple of the tile size 2 × 3"},
        {[&] {
             render::Tileset(png::MakeRgba(4, 7), {2, 3}, "odd.png");
         },
         "odd.png is 4 × 7 pixels, not a multiple of the tile size 2 × 3"},
        {[&] {
             render::Tileset(png::MakeRgba(512, 512), {257, 1}, "t.png");
         },
         "A tile of 257 × 1 pixels is outside 1 to 256 on a side"},
        {[&] {
             render::Tileset(png::MakeRgba(4, 4), {2, 0}, "t.png");
         },
         "A tile of 2 × 0 pixels is outside 1 to 256 on a side"},
        {[&] {
             // 255 cells × 16 pixels × scale 5 = 20400, which is over the limit.
             render::CheckPreviewSize(255, 255, {16, 16}, 5);
         },
         "The preview would be 20400 × 20400 pixels, larger than 16384 × 16384"},
        {[&] {
             render::CheckPreviewSize(65, 1, {256, 1}, 1);
         },
         "The preview would be 16640 × 1 pixels, larger than 16384 × 16384"},
        {[&] {
             // An empty map is refused even when the tile and scale are valid.
             render::CheckPreviewSize(0, 7, {16, 16}, 1);
         },
         "The map is 0 × 7 cells: an empty map has no preview"},
        {[&] {
             render::CheckPreviewSize(1, 1, {16, 16}, 9);
         },
         "A scale of 9 is outside 1 to 8"},
        {[&] {
             render::CheckPreviewSize(1, 1, {16, 16}, 0);
         },
         "A scale of 0 is outside 1 to 8"},
        {[&] {
             // RenderMap itself applies the empty-map check.
             render::RenderMap(Map(0, 0, {}), render::Tileset(sheet, {2, 3}, "t.png"));
         },
         "The map is 0 × 0 cells: an empty map has no preview"},
    };
    for (const auto& [action, message] : cases) EXPECT_EQ(ErrorOf(action), message);
    // 255·16·4 = 16320 fits, and 64·256 = 16384 is accepted because the limit is inclusive.
    EXPECT_EQ(render::CheckPreviewSize(255, 255, {16, 16}, 4).width, 16320);
    EXPECT_EQ(render::CheckPreviewSize(64, 1, {256, 1}, 1).width, 16384);
}

TEST(Render, TheMapInUseIsDrawn) {
    // Writes the shared map globals, so they are reset before the test and again after, to keep
    // other tests unaffected.
    ResetMapState();
    MapWidth = 2;
    MapHeight = 1;
    TileGrid[CellIndex(0, 0)] = 1;
    // The 2-tile sheet lacks tile 3. An empty missing list therefore shows that only MapWidth ×
    // MapHeight cells are read.
    TileGrid[CellIndex(2, 0)] = 3; // outside the map in use
    const render::Tileset tileset(NamedSheet(2, 1, {1, 1}), {1, 1}, "t.png");
    const render::Preview preview = render::RenderMap(tileset);
    EXPECT_EQ(preview.image.width, 2);
    EXPECT_EQ(preview.image.At(0, 0).r, 2);
    // Cell (1, 0) was never set and draws as tile 0, so red is 1.
    EXPECT_EQ(preview.image.At(1, 0).r, 1);
    EXPECT_TRUE(preview.missing.empty());
    ResetMapState();
}

// One tile of the template as RGBA bytes.
std::vector<std::uint8_t> TemplateTile(int index) {
    // The template is 16 columns of 16 × 16 tiles. Tile 37 starts at pixel row 2·16 = 32 and
    // column 5·16 = 80, and 16 rows of 64 bytes give 1024 bytes.
    const Image& sheet = render::TemplateTileset().Picture();
    std::vector<std::uint8_t> tile;
    for (int y = 0; y < 16; ++y) {
        const auto row =
            sheet.pixels.begin() + ((index / 16 * 16 + y) * sheet.width + index % 16 * 16) * 4;
        tile.insert(tile.end(), row, row + 16 * 4);
    }
    return tile;
}

// The indices the generation passes can write.
std::set<int> RuleTiles() {
    // Together with the ranges below, this makes 140 indices.
    std::set<int> tiles{10, 24, 25, 148, 149, 164, 165, 166};
    for (int t = 0; t <= 9; ++t) tiles.insert(t);
    for (int t = 16; t <= 23; ++t) tiles.insert(t);
    for (int t = 26; t <= 139; ++t) tiles.insert(t);
    return tiles;
}

TEST(TemplateTileset, EveryRuleTileIsDistinctAndTheRestNeutral) {
    const render::Tileset& tileset = render::TemplateTileset();
    EXPECT_EQ(tileset.Tile(), (TileSize{16, 16}));
    EXPECT_EQ(tileset.Columns(), 16);
    EXPECT_EQ(tileset.TileCount(), 256);
    ASSERT_TRUE(tileset.Indexed().has_value());
    const std::set<int> rules = RuleTiles();
    std::set<std::vector<std::uint8_t>> seen;
    // Tile 255 is not a rule tile and serves as the reference for every neutral tile.
    const std::vector<std::uint8_t> neutral = TemplateTile(255);
    for (int t = 0; t < 256; ++t) {
        // A false second from insert means two rule tiles share identical pixels.
        if (rules.count(t) != 0) EXPECT_TRUE(seen.insert(TemplateTile(t)).second) << "tile " << t;
        else EXPECT_EQ(TemplateTile(t), neutral) << "tile " << t;
    }
    EXPECT_EQ(seen.count(neutral), 0u);
    // Each base tile is mostly its class's colour: the preview looks like the picture.
    const std::pair<int, Rgba> bases[] = {
        {24, {255, 255, 255}}, {9, {0, 0, 0}},       {8, {192, 192, 192}}, {10, {0, 0, 255}},
        {103, {255, 0, 255}},  {25, {255, 128, 64}}, {166, {0, 255, 255}}, {30, {0, 255, 0}},
        {26, {64, 64, 64}},    {40, {255, 0, 0}}};
    for (const auto& [t, colour] : bases) {
        int count = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                count += tileset.Picture().At(t % 16 * 16 + x, t / 16 * 16 + y) == colour;
        // "Mostly" means more than half of the tile's 256 pixels.
        EXPECT_GT(count, 128) << "tile " << t;
    }
}

TEST(TemplateTileset, EqualsTheBundledSheet) {
    const Image file = png::ReadFile(KORVANE_TILESET_PNG);
    EXPECT_EQ(file.width, 256);
    EXPECT_EQ(file.height, 256);
    // Compares decoded pixels only, so a file whose encoding differs but decodes the same still
    // passes.
    EXPECT_TRUE(file.pixels == render::TemplateTileset().Picture().pixels)
        << "examples/tileset.png differs from the template; regenerate it";
}

TEST(LoadTileset, ReadsAndCutsAFileOrSaysWhy) {
    TempDir dir;
    // 4 × 2 tiles of 3 × 5 make a 12 × 10 picture with 8 tiles.
    WriteFile(dir.path() / "t.png", png::Encode(NamedSheet(4, 2, {3, 5})));
    const render::Tileset tileset = render::LoadTileset(dir.Path("t.png"), {3, 5});
    EXPECT_EQ(tileset.TileCount(), 8);
    EXPECT_EQ(tileset.Name(), dir.Path("t.png"));
    EXPECT_EQ(ErrorOf([&] {
                  // 12 is not a multiple of 5, though 10 is, so the width alone causes the
                  // refusal.
                  render::LoadTileset(dir.Path("t.png"), {5, 5});
              }),
              dir.Path("t.png") + " is 12 × 10 pixels, not a multiple of the tile size 5 × 5");
    WriteFile(dir.path() / "bad.png", {1, 2, 3});
    EXPECT_EQ(ErrorOf([&] { render::LoadTileset(dir.Path("bad.png")); }),
              dir.Path("bad.png") + ": not a PNG file (it does not start with the PNG signature)");
}

void PutU32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    // Writes big-endian, as PNG stores its numbers.
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

TEST(ReadTilesetSize, ReadsTheHeaderAloneAndChecksItAsLoadingDoes) {
    TempDir dir;
    // Layout: signature 0–7, IHDR length 8, type 12, width 16, height 20, 13 data bytes up to 28,
    // and the CRC at 29–32.
    std::vector<std::uint8_t> good = png::Encode(NamedSheet(4, 2, {3, 5}));
    // The pixel data is not read: damage there goes unnoticed.
    std::vector<std::uint8_t> damagedPixels = good;
    damagedPixels.resize(png::HeaderBytes);
    std::vector<std::uint8_t> badCrc = good;
    // Byte 29 is the first byte of IHDR's CRC.
    badCrc[29] ^= 1;
    std::vector<std::uint8_t> huge = good;
    PutU32(huge, 16, 16384);
    PutU32(huge, 20, 16384);
    // The CRC is recomputed over type and data, 17 bytes from 12, so only the size check can fail:
    // 16384 × 16384 × 4 = 1073741824 bytes. Tile 16 × 16 divides 16384, so divisibility passes.
    PutU32(huge, 29, static_cast<std::uint32_t>(crc32(0, huge.data() + 12, 17)));
    const struct {
        const char* file;
        std::vector<std::uint8_t> bytes;
        TileSize tile;
        std::string error; // after the path
    } cases[] = {
        {"t.png", good, {3, 5}, ""},
        {"damaged.png", damagedPixels, {3, 5}, ""},
        {"t.png", good, {5, 5}, " is 12 × 10 pixels, not a multiple of the tile size 5 × 5"},
        {"bad.png",
         {1, 2, 3},
         {3, 5},
         ": not a PNG file (it does not start with the PNG signature)"},
        {"crc.png", badCrc, {3, 5}, ": a chunk's checksum is wrong: the file is damaged"},
        {"cut.png",
         std::vector<std::uint8_t>(good.begin(), good.begin() + 30),
         {3, 5},
         ": the file is cut short: it ends before its IEND chunk"},
        {"huge.png",
         huge,
         {16, 16},
         ": the picture is 16384 × 16384 pixels; decoded it would take 1073741824 bytes, more "
         "than the 268435456 allowed"},
    };
    // Every error case must read the same from header-only reading and from full loading.
    for (const auto& c : cases) {
        const std::string path = dir.Write(c.file, c.bytes);
        if (c.error.empty()) {
            const png::Dimensions size = render::ReadTilesetSize(path, c.tile);
            EXPECT_EQ(size.width, 12) << c.file;
            EXPECT_EQ(size.height, 10) << c.file;
        } else {
            EXPECT_EQ(ErrorOf([&] { render::ReadTilesetSize(path, c.tile); }), path + c.error)
                << c.file;
            EXPECT_EQ(ErrorOf([&] { render::LoadTileset(path, c.tile); }), path + c.error)
                << c.file << ", loaded";
        }
    }
}

std::vector<std::uint8_t> Streamed(const MapSnapshot& map, const render::Tileset& tileset,
                                   int scale, std::vector<render::MissingTile>* missing = nullptr,
                                   int* writes = nullptr) {
    std::vector<std::uint8_t> bytes;
    const auto found =
        render::StreamPreview(map, tileset, scale, [&](const std::uint8_t* data, std::size_t size) {
            bytes.insert(bytes.end(), data, data + size);
            if (writes) ++*writes;
        });
    if (missing) *missing = found;
    return bytes;
}

TEST(StreamPreview, WritesTheBytesOfTheWholePreviewEncoded) {
    // Tiles 9 and 200 are missing from the 6-tile sheet, so both paths must also agree on the
    // missing list.
    const MapSnapshot map = Map(4, 3, {5, 0, 1, 2, 3, 4, 4, 3, 0, 9, 5, 200});
    for (const auto& [tile, scale, indexed] :
         {DrawCase{{2, 3}, 1, true}, DrawCase{{2, 3}, 2, true}, DrawCase{{16, 17}, 1, false},
          DrawCase{{16, 17}, 3, false}}) {
        const render::Tileset tileset(NamedSheet(3, 2, tile), tile, "named.png");
        const render::Preview whole = render::RenderMap(map, tileset, scale);
        ASSERT_EQ(whole.image.Indexed(), indexed);
        std::vector<render::MissingTile> missing;
        EXPECT_EQ(Streamed(map, tileset, scale, &missing), render::EncodePreview(whole.image))
            << tile.width << " × " << tile.height << ", scale " << scale;
        EXPECT_EQ(missing, whole.missing);
    }
    // A large preview reaches the sink in many pieces, not as one file at the end.
    Image checkers = png::MakeRgba(256, 16); // 16 tiles of 2 colours each
    // Red is the tile column × 16, green alternates 0 and 255 with the parity of x + y, and blue
    // stays 0. That makes 16 tiles of 2 colours, 32 colours in all.
    for (std::size_t n = 0; n < checkers.pixels.size() / 4; ++n) {
        const std::size_t x = n % 256, y = n / 256;
        checkers.pixels[n * 4] = static_cast<std::uint8_t>(x / 16 * 16);
        checkers.pixels[n * 4 + 1] = static_cast<std::uint8_t>((x + y) % 2 * 255);
        checkers.pixels[n * 4 + 3] = 255;
    }
    const render::Tileset big(checkers, {16, 16}, "big.png");
    std::vector<std::uint8_t> tiles(64 * 64);
    // i·7 mod 16 cycles through all 16 tiles.
    for (std::size_t i = 0; i < tiles.size(); ++i) tiles[i] = static_cast<std::uint8_t>(i * 7 % 16);
    int writes = 0;
    const MapSnapshot large = Map(64, 64, tiles);
    // A 64 × 64 map of 16-pixel tiles at scale 2 gives a 2048 × 2048 preview.
    EXPECT_EQ(Streamed(large, big, 2, nullptr, &writes),
              render::EncodePreview(render::RenderMap(large, big, 2).image));
    EXPECT_GT(writes, 10);
}

TEST(StreamPreview, RefusesWhatRenderMapRefusesAndPassesOnTheSinksError) {
    const render::Tileset tileset(NamedSheet(1, 1, {4, 4}), {4, 4}, "one.png");
    int writes = 0;
    const auto count = [&](const std::uint8_t*, std::size_t) { ++writes; };
    EXPECT_EQ(ErrorOf([&] { render::StreamPreview(Map(1, 1, {0}), tileset, 9, count); }),
              "A scale of 9 is outside 1 to 8");
    // The scale is refused before anything reaches the sink.
    EXPECT_EQ(writes, 0);
    // An exception thrown by the sink reaches the caller with its message unchanged.
    EXPECT_EQ(ErrorOf([&] {
                  render::StreamPreview(Map(1, 1, {0}), tileset, 1,
                                        [](const std::uint8_t*, std::size_t) {
                                            throw std::runtime_error("disk full");
                                        });
              }),
              "disk full");
}

} // namespace
} // namespace korvane::test
