// Tiled's tmxrasterizer as a second opinion on the tileset convention: the same map
// and sheet, drawn by it from a TMX file, must give our preview pixel for pixel.
#include "render_map.hpp"
#include "tiled_export.hpp"
#include "tileset.hpp"

#include "run_program.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

namespace korvane::test {
namespace {

TEST(TiledCrosscheck, TmxrasterizerDrawsTheSamePicture) {
    TempDir dir;
    // 5 columns × 4 rows of opaque 3 × 2 tiles, each pixel its own colour.
    const render::TileSize tile{3, 2};
    png::Image sheet = png::MakeRgba(15, 8);
    for (std::size_t i = 0; i < sheet.pixels.size(); i += 4) {
        const std::size_t n = i / 4;
        sheet.pixels[i] = static_cast<std::uint8_t>(n * 2);
        sheet.pixels[i + 1] = static_cast<std::uint8_t>(255 - n);
        sheet.pixels[i + 2] = static_cast<std::uint8_t>(n * 37);
        sheet.pixels[i + 3] = 255;
    }
    WriteFile(dir.path() / "sheet.png", png::Encode(sheet));
    MapSnapshot map;
    map.width = 7;
    map.height = 3;
    for (int i = 0; i < 21; ++i) map.tiles.push_back(static_cast<std::uint8_t>(i * 13 % 20));

    WriteFile(dir.path() / "map.tmx", TmxBytes(map, {"sheet.png", 15, 8, tile.width, tile.height}));

    if (!Installed(TMXRASTERIZER_PROGRAM)) GTEST_SKIP() << "tmxrasterizer is not installed";
    ASSERT_EQ(
        RunTiledTool(dir, {TMXRASTERIZER_PROGRAM, dir.Path("map.tmx"), dir.Path("tiled.png")}), 0);
    const png::Image tiled = png::ReadFile(dir.Path("tiled.png"));
    const render::Preview ours = render::RenderMap(map, render::Tileset(sheet, tile, "sheet.png"));
    EXPECT_EQ(tiled.width, 21);
    EXPECT_EQ(tiled.height, 6);
    EXPECT_TRUE(tiled.pixels == png::ToRgba(ours.image).pixels);
}

} // namespace
} // namespace korvane::test
