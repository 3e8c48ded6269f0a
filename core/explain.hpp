#pragma once

#include "classify.hpp"
#include "generate.hpp"
#include "map_state.hpp"
#include "tile_rules.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvane {

// Classes of a map's cells on a grid of their own, row-major and packed, so that they
// can be looked at without touching ClassGrid.
struct ClassMap {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> classes;

    std::uint8_t At(int x, int y) const {
        return classes[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                       static_cast<std::size_t>(x)];
    }
    bool Holds(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
};

// The classes of the top-left width × height cells of picture, as Step1Execute would give
// them; the picture must be at least that large.
ClassMap ClassesOf(const PictureView& picture, int width, int height);
// The cells of ClassGrid in use.
ClassMap CurrentClasses();

// The write that stands on a cell after a generation run: its rule and, for a block or a
// stamp, the origin of the one whose write stands (the cell itself otherwise).
struct CellWriter {
    CellRule rule = CellRule::None;
    int x0 = 0, y0 = 0;
};
// Every cell's writer, row-major, from the classes alone (no draw decides which pass
// writes a cell).
std::vector<CellWriter> FinalWriters(const ClassMap& map);

// The findings about what the rules do with the shapes painted, one line each:
// NoTile, cells no pass writes; Covered, cells whose tile comes from a block or stamp
// of another class. Counted over the cells in use; the first in reading order.
struct ShapeFinding {
    enum class Kind { NoTile, Covered };
    Kind kind;
    int count = 0;
    int x = 0, y = 0;
    std::string message;
};
std::vector<ShapeFinding> ShapeFindings(const ClassMap& map);
// The same findings of the cells in use of ClassGrid, told from what the generation run
// just made of them (RuleGrid, and TileGrid for a stamp's corner): call it after
// Step2Execute, with ClassGrid as the run left it.
std::vector<ShapeFinding> RunShapeFindings();
// The cells of either finding, row-major.
std::vector<bool> ShapeFindingCells(const ClassMap& map);

// The rule that gave the cell (x, y) its tile, in words: "the base tile of class 0",
// "the top-left corner of the stamp at (4, 2)", and so on (the table of docs/window.md). rule is
// the one generation recorded for the cell, tile the tile it wrote.
std::string ExplainCell(const ClassMap& map, CellRule rule, std::uint8_t tile, int x, int y);

// A block a pass takes, with what it was given: variant is the tile of a class-3 or
// class-5 block, frame and inner those of a class-6 block, stripes the case of a
// class-1 block. A class-8 stamp's end is its 2 × 2, also past the map's edge.
struct TakenBlock {
    using Stripes = rules::StripeCase;
    std::uint8_t cls = 0;
    int x = 0, y = 0, xEnd = 0, yEnd = 0;
    int variant = 0;
    int frame = 0, inner = 0;
    Stripes stripes = Stripes::None;
};
// Every block the passes take, in pass order and scan order within a pass, with the
// draws a run seeded with seed in that variants mode (or taking random's draws in
// scan order) gives them.
std::vector<TakenBlock> BlocksTaken(const ClassMap& map, std::uint32_t seed,
                                    Variants variants = Variants::Scan);
std::vector<TakenBlock> BlocksTaken(const ClassMap& map, RandomSource& random);

} // namespace korvane
