/*
 * Answers block questions on the shared ClassGrid of the current map. IsBlockOrigin takes row
 * before column, while GetBlockExtent takes column before row.
 */
#include "blocks.hpp"

#include "map_state.hpp"

namespace korvane {

bool IsBlockOrigin(int row, int column) {
    const std::uint8_t cls = ClassGrid[CellIndex(column, row)];
    if (row > 0 && ClassGrid[CellIndex(column, row - 1)] == cls) return false;
    if (column > 0 && ClassGrid[CellIndex(column - 1, row)] == cls) return false;
    return true;
}

BlockExtent GetBlockExtent(int column, int row) {
    const std::uint8_t cls = ClassGrid[CellIndex(column, row)];
    // The run is measured from the origin alone. For example, classes 4, 4, 4, 2 from column 0 of
    // a row give xEnd 2.
    int xEnd = column;
    while (xEnd + 1 < MapWidth && ClassGrid[CellIndex(xEnd + 1, row)] == cls) ++xEnd;
    int yEnd = row;
    while (yEnd + 1 < MapHeight && ClassGrid[CellIndex(column, yEnd + 1)] == cls) ++yEnd;
    return {xEnd, yEnd};
}

} // namespace korvane
