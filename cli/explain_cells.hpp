#pragma once

#include "map_snapshot.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// The cells --explain asks about: each X,Y in the order given, repeats too, or every cell.
struct ExplainRequest {
    struct Cell {
        int x = 0, y = 0;
    };
    bool all = false;
    std::vector<Cell> cells;
};

// "X,Y": two whole numbers of digits alone, each from 0 to 2147483647; nothing otherwise.
std::optional<ExplainRequest::Cell> ParseExplainCell(std::string_view text);

// "the cell (x, y) is outside the map, which is W × H" for the first cell asked that a map
// of width × height lacks; nothing when it holds them all.
std::optional<std::string> CellOutside(const ExplainRequest& request, int width, int height);

// What --explain prints of map, a line a cell: for each cell asked, the Map view's status
// line on it (app::MapCellWords); for all, every cell in reading order as the tab-separated
// fields x, y, class, tile, pass, origin x, origin y and the rule's words. The pass is the
// one whose write stands on the cell (1 to 7), 0 where none writes; the origin is that of
// the stamp or block whose write stands, the cell itself for the base tile, a border tile
// and a cell no pass writes.
std::string ExplainText(const MapSnapshot& map, const ExplainRequest& request);

} // namespace korvane
