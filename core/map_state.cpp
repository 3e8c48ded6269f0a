/*
 * Holds the one map the process works on, its size and three grids, and copies the cells in use
 * into a MapSnapshot without the grid stride, so a snapshot stays as it was when later runs change
 * the globals.
 */
#include "map_state.hpp"
#include "map_snapshot.hpp"

namespace korvane {

std::uint8_t MapWidth = 128;
std::uint8_t MapHeight = 128;
// 4 KiB-aligned, so on 4 KiB pages a map touches no page beyond its rows.
alignas(4096) Grid ClassGrid{};
alignas(4096) Grid TileGrid{};
alignas(4096) Grid RuleGrid{};

void ResetMapState() {
    MapWidth = 128;
    MapHeight = 128;
    ClassGrid.fill(0);
    TileGrid.fill(0);
    RuleGrid.fill(0);
}

void ResetForConversion() {
    MapWidth = 128;
    MapHeight = 128;
    TileGrid.fill(0);
}

MapSnapshot TakeSnapshot(std::uint32_t seed, std::string pictureName, Variants variants) {
    MapSnapshot snapshot;
    snapshot.width = MapWidth;
    snapshot.height = MapHeight;
    snapshot.seed = seed;
    snapshot.variants = variants;
    snapshot.pictureName = std::move(pictureName);
    const auto copy = [](const Grid& grid, std::vector<std::uint8_t>& cells) {
        cells.reserve(static_cast<std::size_t>(MapWidth) * MapHeight);
        for (int y = 0; y < MapHeight; ++y) {
            // Rows sit 256 bytes apart in the grid but width apart in the snapshot: with width
            // 100, row 2 copies grid bytes 512 to 611 into bytes 200 to 299.
            const auto row = grid.begin() + static_cast<std::ptrdiff_t>(CellIndex(0, y));
            cells.insert(cells.end(), row, row + MapWidth);
        }
    };
    copy(TileGrid, snapshot.tiles);
    copy(ClassGrid, snapshot.classes);
    copy(RuleGrid, snapshot.rules);
    return snapshot;
}

} // namespace korvane
