#pragma once

namespace korvane {

// A cell starts a block when neither the cell above nor the cell to its left
// (where they exist) has its class.
bool IsBlockOrigin(int row, int column);

// Last column and last row (inclusive) of the block whose origin is (column, row),
// measured along the origin's own row and column only.
struct BlockExtent {
    int xEnd;
    int yEnd;
};
BlockExtent GetBlockExtent(int column, int row);

} // namespace korvane
