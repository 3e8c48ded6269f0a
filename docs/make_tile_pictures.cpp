// Writes the pictures of docs/tiles.md into a folder: for each shape NAME, NAME.png, the
// picture (one cell 16 × 16 pixels of its class's colour), and NAME.map.png, its map drawn
// with the numbered tileset, from a fresh start with seed 1. It also prints each map's
// tiles, a row a line. The code, not the files, is the source of truth:
//   korvane_make_tile_pictures docs/tiles
#include "classify.hpp"
#include "generate.hpp"
#include "map_file.hpp"
#include "map_snapshot.hpp"
#include "map_state.hpp"
#include "png.hpp"
#include "render_map.hpp"
#include "tileset.hpp"

#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Shape {
    const char* name;
    // A row per string, one under another, a cell per character: the class, '0'-'9', 'A'
    // for 10.
    std::vector<std::string_view> rows;
};

// clang-format off
const std::vector<Shape> kShapes = {
    {"edges",
     {"0000000000",
      "0222220000",
      "0200020000",
      "0200020200",
      "0200020000",
      "0222220000",
      "0000200000",
      "0002020000",
      "0000000000"}},
    {"stripes-across",
     {"2111100",
      "0000000",
      "2111100",
      "0111100",
      "0000000",
      "0211112",
      "0011110",
      "0011110",
      "0000000",
      "2111100",
      "0111100",
      "0111100",
      "0111100",
      "0000000",
      "2111100",
      "0111100",
      "0111100",
      "0111100",
      "0111100"}},
    {"stripes-down",
     {"2020020002000",
      "1011011101111",
      "1011011101111",
      "1011011101111",
      "0000000000000",
      "0002000020000",
      "0011110011111",
      "0011110011111",
      "0000000000000"}},
    {"blocks",
     {"3330555066666",
      "3330555066666",
      "0000000066666",
      "3300500066666",
      "3300500000000",
      "0000000066606",
      "7490A00000006"}},
    {"ring",
     {"000000000",
      "011111110",
      "011111110",
      "011000110",
      "011000110",
      "011000110",
      "011111110",
      "011111110",
      "000000000"}},
    {"l-shape",
     {"00000000",
      "01000300",
      "01000300",
      "01000300",
      "01111333",
      "00000000"}},
    {"green-block",
     {"000000",
      "088880",
      "088880",
      "088880",
      "088880",
      "000000"}},
    {"stamp-at-edge",
     {"00008",
      "00000",
      "08800",
      "00000"}},
};
// clang-format on

constexpr int kCell = 16;

void Paint(const Shape& shape) {
    korvane::ResetMapState();
    korvane::MapHeight = static_cast<std::uint8_t>(shape.rows.size());
    korvane::MapWidth = static_cast<std::uint8_t>(shape.rows.front().size());
    for (int y = 0; y < korvane::MapHeight; ++y)
        for (int x = 0; x < korvane::MapWidth; ++x) {
            const char c = shape.rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
            korvane::ClassGrid[korvane::CellIndex(x, y)] =
                static_cast<std::uint8_t>(c == 'A' ? 10 : c - '0');
        }
}

// The picture as painted, each cell a square of its class's colour, indexed by class.
korvane::png::Image Picture() {
    korvane::png::Image image;
    image.width = korvane::MapWidth * kCell;
    image.height = korvane::MapHeight * kCell;
    for (const korvane::TableColour& c : korvane::ClassColours)
        image.palette.push_back({c.red, c.green, c.blue});
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            image.pixels.push_back(korvane::ClassGrid[korvane::CellIndex(x / kCell, y / kCell)]);
    return image;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: korvane_make_tile_pictures FOLDER\n");
        return 2;
    }
    try {
        const std::string folder = argv[1];
        for (const Shape& shape : kShapes) {
            Paint(shape);
            korvane::Step2Execute(1);
            const korvane::MapSnapshot map = korvane::TakeSnapshot(1, shape.name);
            const korvane::render::Preview drawn =
                korvane::render::RenderMap(map, korvane::render::NumberedTileset());
            const korvane::png::EncodeOptions options{
                .compressionLevel = 9, .filter = true, .software = {}};
            korvane::WriteFileAtomic(folder + "/" + shape.name + ".png",
                                     korvane::png::Encode(Picture(), options));
            korvane::WriteFileAtomic(folder + "/" + shape.name + ".map.png",
                                     korvane::png::Encode(drawn.image, options));
            std::printf("%s\n", shape.name);
            for (int y = 0; y < map.height; ++y)
                for (int x = 0; x < map.width; ++x)
                    std::printf("%4d%s", map.At(x, y), x + 1 < map.width ? "" : "\n");
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "korvane_make_tile_pictures: %s\n", e.what());
        return 1;
    }
    return 0;
}
