// Writes the pictures of docs/tiles.md into a folder: for each shape NAME, NAME.png, the
// picture (one cell 16 × 16 pixels of its class's colour), and NAME.map.png, its map drawn
// with the numbered tileset, from a fresh start with seed 1. It also prints each map's
// tiles, a row a line. Then variants.png, for the README: a picture of frames before and
// after a lime block is painted into its corner, and its maps in scan and in local mode,
// the cells that changed outlined. The code, not the files, is the source of truth:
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

// clang-format off
const Shape kFramesBefore = {"frames",
    {"6660666000",
     "6660666000",
     "6660666000",
     "0000000000",
     "6660666000",
     "6660666000",
     "6660666000",
     "0000000000"}};
const Shape kFramesAfter = {"frames with lime",
    {"6660666000",
     "6660666000",
     "6660666000",
     "0000000000",
     "6660666000",
     "6660666000",
     "6660666033",
     "0000000033"}};
// clang-format on

// Copies from into to at (x0, y0), both RGBA.
void Blit(const korvane::png::Image& from, korvane::png::Image& to, int x0, int y0) {
    for (int y = 0; y < from.height; ++y)
        for (int x = 0; x < from.width; ++x)
            for (int i = 0; i < 4; ++i)
                to.pixels[(static_cast<std::size_t>(y0 + y) * to.width + x0 + x) * 4 + i] =
                    from.pixels[(static_cast<std::size_t>(y) * from.width + x) * 4 + i];
}

// A two-pixel outline in magenta round the cell (x, y) of a map drawn at (x0, y0).
void Outline(korvane::png::Image& to, int x0, int y0, int x, int y) {
    for (int dy = 0; dy < kCell; ++dy)
        for (int dx = 0; dx < kCell; ++dx) {
            if (dx >= 2 && dy >= 2 && dx < kCell - 2 && dy < kCell - 2) continue;
            const std::size_t at = (static_cast<std::size_t>(y0 + y * kCell + dy) * to.width +
                                    static_cast<std::size_t>(x0 + x * kCell + dx)) *
                                   4;
            to.pixels[at] = 255;
            to.pixels[at + 1] = 0;
            to.pixels[at + 2] = 255;
            to.pixels[at + 3] = 255;
        }
}

// Rows: the picture, its map in scan mode, in local mode; columns: before, after.
korvane::png::Image VariantsPicture() {
    constexpr int kGap = 8;
    Paint(kFramesBefore);
    const int w = korvane::MapWidth * kCell, h = korvane::MapHeight * kCell;
    korvane::png::Image out = korvane::png::MakeRgba(2 * w + kGap, 3 * h + 2 * kGap);
    for (std::uint8_t& byte : out.pixels) byte = 255;
    int column = 0;
    korvane::MapSnapshot before[2];
    for (const Shape* shape : {&kFramesBefore, &kFramesAfter}) {
        const int x0 = column * (w + kGap);
        Paint(*shape);
        Blit(korvane::png::ToRgba(Picture()), out, x0, 0);
        int row = 1;
        for (const korvane::Variants variants :
             {korvane::Variants::Scan, korvane::Variants::Local}) {
            Paint(*shape);
            korvane::Step2Execute(1, variants);
            const korvane::MapSnapshot map = korvane::TakeSnapshot(1, shape->name, variants);
            const int y0 = row * (h + kGap);
            Blit(korvane::png::ToRgba(
                     korvane::render::RenderMap(map, korvane::render::NumberedTileset()).image),
                 out, x0, y0);
            if (column == 0) before[row - 1] = map;
            else
                for (int y = 0; y < map.height; ++y)
                    for (int x = 0; x < map.width; ++x)
                        if (map.At(x, y) != before[row - 1].At(x, y)) Outline(out, x0, y0, x, y);
            ++row;
        }
        ++column;
    }
    return out;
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
        korvane::WriteFileAtomic(
            folder + "/variants.png",
            korvane::png::Encode(VariantsPicture(),
                                 {.compressionLevel = 9, .filter = true, .software = {}}));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "korvane_make_tile_pictures: %s\n", e.what());
        return 1;
    }
    return 0;
}
