#pragma once

#include "tile_rules.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace korvane {

// The one map the process works on. Both grids are row-major with a fixed stride
// of 256, so a cell (x + 1, y + 1) of any cell in use is still inside them.
inline constexpr std::size_t GridStride = 256;
using Grid = std::array<std::uint8_t, GridStride * GridStride>;

extern std::uint8_t MapWidth;
extern std::uint8_t MapHeight;
extern Grid ClassGrid;
extern Grid TileGrid;

// Which pass last wrote each cell's tile in the last generation run, written beside
// TileGrid by the passes: the CellRule, whose values are the pass numbers.
extern Grid RuleGrid;

constexpr std::size_t CellIndex(int x, int y) {
    return static_cast<std::size_t>(y) * GridStride + static_cast<std::size_t>(x);
}

// Back to the state at program start: sizes 128 × 128, the grids zero.
void ResetMapState();
// The same before a map that is classified and generated whole: only TileGrid is
// cleared, since every cell in use gets its class and its rule anew and no pass reads
// a cell outside the map.
void ResetForConversion();

} // namespace korvane
