/*
 * Tests step one, which turns a picture into ClassGrid, and the block helpers that read ClassGrid
 * afterwards. ColourClass accepts only exact colours from an 11-entry table and gives class 0 for
 * any other colour. Step1Execute reads only MapWidth × MapHeight pixels and returns true only when
 * each of them matched the table. It throws std::runtime_error, and writes nothing, when there is
 * no picture or the picture is smaller than the map. IsBlockOrigin takes (row, column) while
 * GetBlockExtent takes (column, row), and the extent it returns is inclusive.
 */
#include "blocks.hpp"
#include "classify.hpp"
#include "grid_util.hpp"

#include <stdexcept>
#include <tuple>
#include <utility>

namespace korvane::test {
namespace {

// One colour and the class ColourClass must give it.
struct ColourCase {
    std::uint8_t r, g, b;
    int cls;
};

// The first 11 rows are the table itself. Every row after them is one step away from a table
// colour in a single channel, or is unrelated, and must fall to class 0, the same class as white.
TEST(ColourClass, ExactColoursAndNearMisses) {
    const ColourCase cases[] = {
        {255, 255, 255, 0}, {0, 0, 0, 1},     {192, 192, 192, 2}, {0, 255, 0, 3},
        {0, 0, 255, 4},     {64, 64, 64, 5},  {255, 0, 0, 6},     {255, 0, 255, 7},
        {0, 128, 0, 8},     {255, 128, 64, 9}, {0, 255, 255, 10},
        // no tolerance: one step off any channel matches nothing
        {254, 255, 255, 0}, {0, 0, 1, 0},     {191, 192, 192, 0}, {0, 254, 0, 0},
        {1, 0, 255, 0},     {64, 64, 65, 0},  {0, 129, 0, 0},     {255, 128, 63, 0},
        {255, 127, 64, 0},  {64, 128, 255, 0}, {12, 34, 56, 0},
    };
    for (const ColourCase& c : cases)
        EXPECT_EQ(ColourClass(c.r, c.g, c.b), c.cls)
            << "colour " << int{c.r} << ", " << int{c.g} << ", " << int{c.b};
}

using Classify = MapTest;

// If the stored blue-green-red bytes were read in the wrong order, blue and red would swap classes
// 4 and 6, and orange 255,128,64 would become 64,128,255, which is not in the table.
TEST_F(Classify, ReadsPixelsAsBlueGreenRed) {
    TestPicture picture(3, 1, 255, 255, 255);
    picture.Set(0, 0, 0, 0, 255);    // blue
    picture.Set(1, 0, 255, 0, 0);    // red
    picture.Set(2, 0, 255, 128, 64); // orange
    // Step one reads only the map's area, so the size has to be set before the call.
    MapWidth = 3;
    MapHeight = 1;
    EXPECT_TRUE(Step1Execute(picture.View())); // every colour is in the table
    EXPECT_EQ(ClassGrid[CellIndex(0, 0)], 4);
    EXPECT_EQ(ClassGrid[CellIndex(1, 0)], 6);
    EXPECT_EQ(ClassGrid[CellIndex(2, 0)], 9);
}

// Rows 0 and 1 are identical. Row 3 ends in a colour outside the table, which gives class 0 at
// (2,3) and makes the call return false.
TEST_F(Classify, RepeatedRowsGetTheClassesOfTheRowAbove) {
    TestPicture picture(3, 4, 0, 0, 255); // blue
    picture.Set(1, 0, 255, 0, 0);         // rows 0 and 1: blue, red, blue
    picture.Set(1, 1, 255, 0, 0);
    picture.Set(2, 3, 12, 34, 56); // row 3: blue, blue, a colour outside the table
    MapWidth = 3;
    MapHeight = 4;
    EXPECT_FALSE(Step1Execute(picture.View()));
    const std::string_view expected[] = {"464", "464", "444", "440"};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(ClassGrid[CellIndex(x, y)], ClassOfChar(expected[y][x])) << x << ", " << y;
}

TEST_F(Classify, WhiteAndUnknownColoursBothGiveClassZero) {
    for (auto [r, g, b] : {std::tuple{255, 255, 255}, std::tuple{12, 34, 56}}) {
        // Filling with 7 beforehand means that any cell step one left unwritten would show up.
        // White and the unknown colour both end as 0, but only white makes the call return true.
        ClassGrid.fill(7);
        MapWidth = 4;
        MapHeight = 3;
        TestPicture picture(4, 3, static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                            static_cast<std::uint8_t>(b));
        EXPECT_EQ(Step1Execute(picture.View()), r == 255); // white is a table colour
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x) EXPECT_EQ(ClassGrid[CellIndex(x, y)], 0);
    }
}

TEST_F(Classify, WritesOnlyTheCellsInUse) {
    // The 5s mark cells that must stay unwritten. In a 4 × 2 map, cell (3,1) becomes black class
    // 1, while (4,1) just to the right and (0,2) just below keep their 5. The call still returns
    // true because the unknown pixel at (9,9) lies outside the map.
    ClassGrid.fill(5);
    TestPicture picture(10, 10, 0, 0, 0); // larger than the map: only the map's part is read
    picture.Set(9, 9, 12, 34, 56);        // outside the table, and outside the map
    MapWidth = 4;
    MapHeight = 2;
    EXPECT_TRUE(Step1Execute(picture.View()));
    EXPECT_EQ(ClassGrid[CellIndex(3, 1)], 1);
    EXPECT_EQ(ClassGrid[CellIndex(4, 1)], 5);
    EXPECT_EQ(ClassGrid[CellIndex(0, 2)], 5);
}

TEST_F(Classify, ZeroSizedMapWritesNothing) {
    ClassGrid.fill(5);
    TestPicture picture(3, 3, 0, 0, 0);
    // A width or height of 0 leaves even cell (0,0) untouched. The return value is not checked
    // here.
    for (auto [w, h] : {std::pair{0, 3}, std::pair{3, 0}}) {
        MapWidth = static_cast<std::uint8_t>(w);
        MapHeight = static_cast<std::uint8_t>(h);
        Step1Execute(picture.View());
        EXPECT_EQ(ClassGrid[CellIndex(0, 0)], 5);
    }
}

TEST_F(Classify, RefusesAPictureSmallerThanTheMapAndWritesNothing) {
    ClassGrid.fill(5);
    try {
        Step1Execute(PictureView{}); // the start state: 128 × 128 and no picture
        ADD_FAILURE() << "no error without a picture";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "No picture is open");
    }
    // Each check refuses before writing: a 10 × 4 picture is one row short for a 10 × 5 map.
    TestPicture picture(10, 4, 0, 0, 0);
    MapWidth = 10;
    MapHeight = 5;
    try {
        Step1Execute(picture.View());
        ADD_FAILURE() << "no error for a short picture";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "The picture is 10 × 4 pixels, smaller than the map's 10 × 5 cells");
    }
    // The 5 survives both refusals.
    EXPECT_EQ(ClassGrid[CellIndex(0, 0)], 5);
}

using Blocks = MapTest;

// Of the four class-8 cells, only (1,1) has a different class both above and to its left. Its
// extent ends inclusively at column 2 and row 2.
TEST_F(Blocks, SquareHasOneOriginAndItsExtent) {
    PaintClasses({"0000",
                  "0880",
                  "0880",
                  "0000"});
    int origins = 0;
    for (int y = 1; y <= 2; ++y)
        for (int x = 1; x <= 2; ++x) origins += IsBlockOrigin(y, x);
    EXPECT_EQ(origins, 1);
    EXPECT_TRUE(IsBlockOrigin(1, 1));
    const BlockExtent end = GetBlockExtent(1, 1);
    EXPECT_EQ(end.xEnd, 2);
    EXPECT_EQ(end.yEnd, 2);
}

// The extent runs along the origin's own row and down its own column. From (0,0), row 0 reaches x
// 2, but (0,1) is class 0, so yEnd stays 0 even though column 2 continues downward.
TEST_F(Blocks, ExtentFollowsTheOriginsRowAndColumnOnly) {
    PaintClasses({"333",
                  "003",
                  "333"});
    EXPECT_TRUE(IsBlockOrigin(0, 0));
    EXPECT_TRUE(IsBlockOrigin(2, 0));
    EXPECT_FALSE(IsBlockOrigin(1, 2)); // same class above
    EXPECT_FALSE(IsBlockOrigin(2, 1)); // same class to the left
    for (int row : {0, 2}) {
        const BlockExtent end = GetBlockExtent(0, row);
        EXPECT_EQ(end.xEnd, 2);
        EXPECT_EQ(end.yEnd, row);
    }
}

// Row 1 column 0 is class 2 under class 1, so it is an origin. Row 0 column 1 and row 1 column 1
// both match a neighbour to the left or above.
TEST_F(Blocks, RowZeroAndColumnZeroTestOnlyTheNeighbourThatExists) {
    PaintClasses({"11",
                  "21"});
    EXPECT_TRUE(IsBlockOrigin(0, 0));
    EXPECT_FALSE(IsBlockOrigin(0, 1));
    EXPECT_TRUE(IsBlockOrigin(1, 0));
    EXPECT_FALSE(IsBlockOrigin(1, 1));
}

// Class 4 is written past the map on columns 3 to 7 of row 0 and on rows 2 to 6 of column 0. The
// extent is still capped at the last column, 2, and the last row, 1.
TEST_F(Blocks, ExtentStopsAtTheMapsLastColumnAndRow) {
    PaintClasses({"444",
                  "444"});
    for (int i = 0; i < 5; ++i) { // the class goes on beyond the map
        ClassGrid[CellIndex(3 + i, 0)] = 4;
        ClassGrid[CellIndex(0, 2 + i)] = 4;
    }
    const BlockExtent end = GetBlockExtent(0, 0);
    EXPECT_EQ(end.xEnd, 2);
    EXPECT_EQ(end.yEnd, 1);
}

} // namespace
} // namespace korvane::test
