// The exported maps read by Debian's Tiled tools: tmxrasterizer draws them, and tiled
// converts them. Skipped where the tools are not installed.
#include "tiled_export.hpp"

#include "run_program.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <spng.h>

#include <cstdlib>
#include <memory>

namespace korvane {
// Test names show the format, not its bytes.
[[maybe_unused]] static void PrintTo(TiledFormat format, std::ostream* out) {
    *out << (format == TiledFormat::Tmx ? "TMX" : "TMJ");
}
} // namespace korvane

namespace korvane::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

struct Picture {
    int width = 0, height = 0;
    Bytes rgba; // 4 bytes a pixel, rows from the top

    bool operator==(const Picture&) const = default;
};

using Context = std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)>;

// An opaque picture as an RGB PNG.
Bytes EncodePng(const Picture& picture) {
    Bytes rgb;
    for (std::size_t i = 0; i < picture.rgba.size(); i += 4)
        rgb.insert(rgb.end(), picture.rgba.begin() + static_cast<std::ptrdiff_t>(i),
                   picture.rgba.begin() + static_cast<std::ptrdiff_t>(i + 3));
    Context ctx(spng_ctx_new(SPNG_CTX_ENCODER), spng_ctx_free);
    spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{};
    ihdr.width = static_cast<std::uint32_t>(picture.width);
    ihdr.height = static_cast<std::uint32_t>(picture.height);
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
    EXPECT_EQ(spng_set_ihdr(ctx.get(), &ihdr), 0);
    EXPECT_EQ(
        spng_encode_image(ctx.get(), rgb.data(), rgb.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE),
        0);
    std::size_t size = 0;
    int error = 0;
    void* png = spng_get_png_buffer(ctx.get(), &size, &error);
    EXPECT_EQ(error, 0);
    Bytes bytes(static_cast<std::uint8_t*>(png), static_cast<std::uint8_t*>(png) + size);
    std::free(png);
    return bytes;
}

Picture DecodePng(const Bytes& bytes) {
    Context ctx(spng_ctx_new(0), spng_ctx_free);
    spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size());
    spng_ihdr ihdr{};
    std::size_t size = 0;
    if (spng_get_ihdr(ctx.get(), &ihdr) != 0 ||
        spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size) != 0) {
        ADD_FAILURE() << "not a PNG";
        return {};
    }
    Picture picture{static_cast<int>(ihdr.width), static_cast<int>(ihdr.height), Bytes(size)};
    EXPECT_EQ(spng_decode_image(ctx.get(), picture.rgba.data(), size, SPNG_FMT_RGBA8, 0), 0);
    return picture;
}

// 16 columns and 11 rows of 3 × 2 pixel tiles; every pixel's colour names its place.
constexpr int TileW = 3, TileH = 2, Columns = 16, Rows = 11;

std::uint8_t Channel(int v) { return static_cast<std::uint8_t>(v); }

Picture Tileset() {
    Picture sheet{Columns * TileW, Rows * TileH, {}};
    for (int y = 0; y < sheet.height; ++y)
        for (int x = 0; x < sheet.width; ++x)
            sheet.rgba.insert(sheet.rgba.end(), {Channel(x * 5), Channel(y * 12),
                                                 Channel((x * 7 + y * 13) % 256), 255});
    return sheet;
}

// Tile t at column t mod C, row t div C of the sheet, for each cell.
Picture Drawing(const MapSnapshot& map, const Picture& sheet) {
    Picture out{map.width * TileW, map.height * TileH, {}};
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            const int t = map.At(x / TileW, y / TileH);
            const int sx = t % Columns * TileW + x % TileW, sy = t / Columns * TileH + y % TileH;
            const auto at = sheet.rgba.begin() + 4 * (sy * sheet.width + sx);
            out.rgba.insert(out.rgba.end(), at, at + 4);
        }
    return out;
}

MapSnapshot Town() {
    MapSnapshot map;
    map.width = 6;
    map.height = 4;
    map.tiles = {
        24,  24, 148, 149, 0,   15,  //
        16,  24, 164, 165, 159, 144, //
        103, 30, 31,  26,  27,  28,  //
        8,   9,  96,  139, 32,  95,  //
    };
    map.seed = 3000000000u;
    map.pictureName = "town & <co> \"\u00e9\".bmp";
    return map;
}

// Where the tileset lies, and the path by which Tiled refers to it from dir/out.
struct Placement {
    const char* name;
    const char* tileset; // under the test's folder; the maps are in maps/
    const char* fromOut;
};

const Placement Placements[] = {
    // A name that needs escaping in the XML and in the JSON, in another folder.
    {"OddName", "art/tiles & <odd> \"caf\u00e9\" 'x'.png",
     "../art/tiles & <odd> \"caf\u00e9\" 'x'.png"},
    // Beside the map, with a name Tiled would take for a URL if it stood bare.
    {"Colon", "maps/tiles:v2.png", "../maps/tiles:v2.png"},
};

void PrintTo(const Placement& placement, std::ostream* out) { *out << placement.tileset; }

class TiledTools : public ::testing::TestWithParam<std::tuple<TiledFormat, Placement>> {
  protected:
    void SetUp() override {
        fs::create_directories(dir_.path() / "maps");
        fs::create_directories(dir_.path() / "art");
        fs::create_directories(dir_.path() / "out");
        WriteFile(tilesetPath_, EncodePng(sheet_));
        mapPath_ = TiledMapPath(dir_.Path("maps/town.bin"), std::get<0>(GetParam()));
        SaveTiledMap(mapPath_, std::get<0>(GetParam()), map_,
                     {tilesetPath_, sheet_.width, sheet_.height, TileW, TileH});
    }

    TempDir dir_;
    const Picture sheet_ = Tileset();
    const MapSnapshot map_ = Town();
    const std::string tilesetPath_ = dir_.Path(std::get<1>(GetParam()).tileset);
    std::string mapPath_;
};

INSTANTIATE_TEST_SUITE_P(Tiled, TiledTools,
                         ::testing::Combine(::testing::Values(TiledFormat::Tmx, TiledFormat::Tmj),
                                            ::testing::ValuesIn(Placements)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) == TiledFormat::Tmx
                                                    ? "Tmx"
                                                    : "Tmj") +
                                    std::get<1>(info.param).name;
                         });

TEST_P(TiledTools, RasterizerDrawsEveryTileAtItsPlace) {
    if (!Installed(TMXRASTERIZER_PROGRAM)) GTEST_SKIP() << "tmxrasterizer is not installed";
    const std::string png = dir_.Path("out/drawn.png");
    ASSERT_EQ(RunTiledTool(dir_, {TMXRASTERIZER_PROGRAM, "--no-smoothing", mapPath_, png}), 0);
    const Picture drawn = DecodePng(ReadFile(png));
    const Picture expected = Drawing(map_, sheet_);
    ASSERT_EQ(drawn.width, expected.width);
    ASSERT_EQ(drawn.height, expected.height);
    for (int i = 0; i < expected.width * expected.height; ++i)
        for (int c = 0; c < 4; ++c)
            ASSERT_EQ(drawn.rgba[4 * i + c], expected.rgba[4 * i + c])
                << "pixel " << i % expected.width << ", " << i / expected.width << " channel " << c;
}

TEST_P(TiledTools, TiledConvertsItKeepingTilesTilesetAndProperties) {
    if (!Installed(TILED_PROGRAM)) GTEST_SKIP() << "tiled is not installed";
    const std::string converted = dir_.Path("out/converted.json");
    ASSERT_EQ(RunTiledTool(dir_, {TILED_PROGRAM, "--export-map", "json", mapPath_, converted}), 0);
    const Bytes bytes = ReadFile(converted);
    const nlohmann::json json = nlohmann::json::parse(bytes.begin(), bytes.end());

    std::vector<int> gids;
    for (std::uint8_t t : map_.tiles) gids.push_back(t + 1);
    ASSERT_EQ(json.at("layers").size(), 1u);
    EXPECT_EQ(json["layers"][0].at("name"), "tiles");
    EXPECT_EQ(json["layers"][0].at("data").get<std::vector<int>>(), gids);
    EXPECT_EQ(json.at("width"), map_.width);
    EXPECT_EQ(json.at("height"), map_.height);

    // Tiled writes the image path relative to the file it writes, and gives a tile
    // count only for a picture it has loaded.
    ASSERT_EQ(json.at("tilesets").size(), 1u);
    const nlohmann::json& set = json["tilesets"][0];
    EXPECT_EQ(set.at("firstgid"), 1);
    EXPECT_EQ(set.at("tilecount"), Columns * Rows);
    EXPECT_EQ(set.at("columns"), Columns);
    const fs::path image = fs::path(converted).parent_path() / set.at("image").get<std::string>();
    EXPECT_EQ(set.at("image"), std::get<1>(GetParam()).fromOut);
    EXPECT_TRUE(fs::exists(image) && fs::equivalent(image, tilesetPath_)) << image;

    std::map<std::string, std::string> properties;
    for (const auto& p : json.at("properties"))
        properties[p.at("name").get<std::string>()] = p.at("value").get<std::string>();
    EXPECT_EQ(properties, (std::map<std::string, std::string>{{"picture", map_.pictureName},
                                                              {"seed", "3000000000"}}));
}

} // namespace
} // namespace korvane::test
