/*
 * Checks that a whole run of Step2Execute turns painted class grids into the expected tile
 * numbers. It covers border tiles, chosen by which of a cell's four sides touch class 1 or 2, and
 * striped fills of class-1 rectangles, chosen by the rectangle's size and its absolute row or
 * column. A worked map combines both. Every case goes through RunCases, which resets the shared
 * map state, paints the classes, runs step two and compares one rectangle of tiles given as rows
 * of space-separated numbers.
 */
#include "grid_util.hpp"

namespace korvane::test {
namespace {

using Rows = std::vector<std::string>;

// A drawing of classes, and the tiles expected in one rectangle of it after a whole run.
struct Case {
    // Labels the failure message so that a broken case can be found in a long table.
    const char* name;
    // One string per map row and one class character per cell, so the map is as wide as the
    // strings and as tall as their count.
    std::vector<std::string_view> classes;
    // The rectangle read back after the run: its top-left cell and its size in cells.
    int x, y, width, height;
    Rows tiles;
};

// Runs each case from a clean start, so a class or tile left by the case before cannot change the
// result.
void RunCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        // Resetting has to come first: painting and step two both work on the one shared grid and
        // map.
        ResetMapState();
        PaintClasses(c.classes);
        // Every case passes the same argument, so cases differ only in their painted classes.
        Step2Execute(1u);
        EXPECT_EQ(Tiles(c.x, c.y, c.width, c.height), c.tiles) << c.name;
    }
}

// The centre cell (1,1) of a 3 × 3 drawing is tested against its four sides. In "above 2, left 1",
// the cell above is '2' and the cell to the left is '1', which gives 16. A single side gives 17 to
// 23. Opposite sides, three or four sides, diagonals alone and classes other than 1 or 2 all give
// 24.
TEST(BorderTiles, CentreCellBySidesThatTouchClass1Or2) {
    // Class 4 is neither wall class, and no class-1 rectangle reaches the centre.
    RunCases({
        {"above 2, left 1", {"424", "104", "444"}, 1, 1, 1, 1, {"16"}},
        {"above", {"414", "404", "444"}, 1, 1, 1, 1, {"17"}},
        {"above, right", {"424", "402", "444"}, 1, 1, 1, 1, {"18"}},
        {"left", {"444", "204", "444"}, 1, 1, 1, 1, {"19"}},
        {"right", {"444", "401", "444"}, 1, 1, 1, 1, {"20"}},
        {"below, left", {"444", "104", "424"}, 1, 1, 1, 1, {"21"}},
        {"below", {"444", "404", "414"}, 1, 1, 1, 1, {"22"}},
        {"below, right", {"444", "402", "424"}, 1, 1, 1, 1, {"23"}},
        {"above and below", {"414", "404", "414"}, 1, 1, 1, 1, {"24"}},
        {"left and right", {"444", "102", "444"}, 1, 1, 1, 1, {"24"}},
        {"three sides", {"424", "102", "444"}, 1, 1, 1, 1, {"24"}},
        {"four sides", {"424", "102", "424"}, 1, 1, 1, 1, {"24"}},
        {"diagonals only", {"142", "404", "241"}, 1, 1, 1, 1, {"24"}},
        {"other classes", {"434", "506", "494"}, 1, 1, 1, 1, {"24"}},
    });
}

// A cell on the map's edge has sides that fall outside the map. In {"20"}, cell (1,0) sees class 2
// only at its left and gets 19, the same tile as the "left" case in the middle of a map.
TEST(BorderTiles, NeighboursOutsideTheMapNeverCount) {
    RunCases({
        {"row 0, class 2 at left", {"20"}, 1, 0, 1, 1, {"19"}},
        {"corner, nothing inside", {"04", "44"}, 0, 0, 1, 1, {"24"}},
    });
    // Class 2 just beyond the map's last column and row is not looked at.
    ResetMapState();
    // The class-2 cells go into ClassGrid after painting, one at column 2 and one at row 2, just
    // past the 2 × 2 map. The all-24 result shows that step two reads only within the map's width
    // and height.
    PaintClasses({"00", "00"});
    ClassGrid[CellIndex(2, 0)] = 2;
    ClassGrid[CellIndex(0, 2)] = 2;
    Step2Execute(1u);
    EXPECT_EQ(MapTiles(), (Rows{"24 24", "24 24"}));
}

// In "left and right" above, the same class-1 cell at each side gives 24 when there are no class-8
// cells above. Here the expected 165 comes from the stamp pass instead.
TEST(BorderTiles, CellsNotWrittenKeepWhatEarlierPassesGave) {
    // The stamp's 165 lands on a class-0 cell between two walls.
    RunCases({{"stamp kept", {"880", "101"}, 1, 1, 1, 1, {"165"}}});
}

// A class-2 cell left of the block's top-left cell, or right of its top-right cell, selects this
// fill. For height 2, the top row has 4 at even absolute columns and 0 at odd ones wherever the
// block starts, for example columns 3 to 6 give "0 4 0 4". The rows below are 1. Height 3 puts 5
// at an even column in the middle row. Height 1 gives all 9, and height 5 gives all 0. At column 0
// only the right-hand probe exists.
TEST(StripedFill, LeftRightCaseByHeightRowAndAbsoluteColumn) {
    RunCases({
        {"height 2 from an even column", {"0021111", "0001111"}, 3, 0, 4, 2, {"0 4 0 4", "1 1 1 1"}},
        {"height 2 from column 2", {"0211110", "0011110"}, 2, 0, 4, 2, {"4 0 4 0", "1 1 1 1"}},
        {"height 3, odd column first", {"2110", "0110", "0110"}, 1, 0, 2, 3, {"4 4", "1 5", "1 1"}},
        {"height 4", {"0211", "0011", "0011", "0011"}, 2, 0, 2, 4, {"4 0", "4 4", "5 1", "1 1"}},
        {"height 1", {"21110"}, 1, 0, 3, 1, {"9 9 9"}},
        {"height 5", {"21", "01", "01", "01", "01"}, 1, 0, 1, 5, {"0", "0", "0", "0", "0"}},
        {"probe right of the top-right cell", {"0112", "0110"}, 1, 0, 2, 2, {"0 4", "1 1"}},
        {"left edge, class 2 at right", {"112", "110"}, 0, 0, 2, 2, {"4 0", "1 1"}},
        {"left edge, nothing at right", {"110", "110"}, 0, 0, 2, 2, {"0 0", "0 0"}},
    });
}

// A class-2 cell below the block's bottom-left cell selects this fill. Column 0 gets 6 on even
// absolute rows and 2 on odd rows for width 2, while wider blocks keep 6 there. In the six-row
// case, even rows read "6 7 3" and odd rows read "6 3 3". Width 1 gives 9 and width 5 gives 0.
TEST(StripedFill, AboveBelowCaseByWidthColumnAndAbsoluteRow) {
    RunCases({
        {"width 3, six rows, class 2 below the bottom-left cell",
         {"01110", "01110", "01110", "01110", "01110", "01110", "02000"},
         1, 0, 3, 6,
         {"6 7 3", "6 3 3", "6 7 3", "6 3 3", "6 7 3", "6 3 3"}},
        {"width 2, even row", {"11", "20"}, 0, 0, 2, 1, {"6 3"}},
        {"width 2, odd row", {"00", "11", "20"}, 0, 1, 2, 1, {"2 3"}},
        {"width 3, odd row", {"0000", "0111", "0200"}, 1, 1, 3, 1, {"6 3 3"}},
        {"width 4", {"1111", "1111", "2000"}, 0, 0, 4, 2, {"6 6 7 3", "2 6 3 3"}},
        {"width 1", {"020", "010", "010"}, 1, 1, 1, 2, {"9", "9"}},
        {"width 5", {"11111", "20000"}, 0, 0, 5, 1, {"0 0 0 0 0"}},
    });
}

// In {"112","200"}, class 2 lies right of the top-right cell and also below the bottom-left cell.
// "9 9" is the height-1 left-right result, not the width-2 above-below "6 3". A block with no
// class 2 at any probed cell stays 0.
TEST(StripedFill, LeftRightWinsAndPlainBlocksAreZero) {
    RunCases({
        {"class 2 at the right and below", {"112", "200"}, 0, 0, 2, 1, {"9 9"}},
        {"plain", {"0000", "0110", "0110", "0000"}, 1, 1, 2, 2, {"0 0", "0 0"}},
    });
}

// The block at (0,0) extends along its own row and column to 3 × 3, so it also covers class-0
// cells and is written with 0s. Cell (2,2) has class 0 above and to its left, so it starts its own
// 1 × 1 block. Class 2 at its right makes that block a height-1 left-right fill, giving 9.
TEST(StripedFill, RectangleIgnoresClassesAndALaterOriginOverwrites) {
    // Origin (0,0) spans 3 × 3 and is plain; the origin (2,2) inside it is a
    // one-cell left-right block and writes last.
    RunCases({{"nested", {"1110", "1000", "1012"}, 0, 0, 3, 3, {"0 0 0", "0 0 0", "0 0 9"}}});
}

// The class-1 block at columns 2 to 3 and rows 0 to 2 has class 2 at its left, so it fills as a
// height-3 left-right stripe with 5 at even column 2. The block at columns 5 to 7 and rows 4 to 5
// has class 2 below its bottom-left cell, so it fills as width 3 above-below, with row 4 "6 7 3"
// and row 5 "6 3 3". The class-2 cells show 8 here.
TEST(Generation, WorkedExampleEightBySeven) {
    RunCases({{"whole map",
               {"02112000",
                "02112000",
                "02112000",
                "00000222",
                "00000111",
                "00000111",
                "00000222"},
               0, 0, 8, 7,
               {"20 8 4 4 8 19 24 24",
                "20 8 5 1 8 19 24 24",
                "20 8 1 1 8 21 22 22",
                "24 17 17 17 18 8 8 8",
                "24 24 24 24 20 6 7 3",
                "24 24 24 24 20 6 3 3",
                "24 24 24 24 20 8 8 8"}}});
}

} // namespace
} // namespace korvane::test
