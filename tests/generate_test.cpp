/*
 * Checks the tiles the second step writes from a class grid: PaintClasses sets the classes,
 * Step2Execute runs on scripted draws or a seed, and MapTiles or Tiles reads the result back as
 * rows of tile numbers. ScriptedDraws hands out its values in turn and counts those taken, so a
 * test can tell which block took which draw. Filling TileGrid with 77 or 0 first shows which cells
 * the step leaves alone. The last tests pin the local draws to fixed values and compare the local
 * and scan variant modes.
 */
#include "grid_util.hpp"

namespace korvane::test {
namespace {

using Generate = MapTest;
using Rows = std::vector<std::string>;

TEST_F(Generate, BaseTilesByClassAndClassesLeftForLaterPasses) {
    // One cell per class, each its own block; class 8 sits last so its stamp
    // lands outside the map, and 3, 5, 6 take draws.
    PaintClasses({"04712903A568"});
    // With every cell 77 beforehand, a 77 left in the result would mark a cell the step skipped;
    // here every cell is written.
    TileGrid.fill(77);
    ScriptedDraws draws{0, 0, 0, 0};
    Step2Execute(draws);
    EXPECT_EQ(MapTiles(), (Rows{"24 10 103 9 8 25 24 30 166 26 96 148"}));
}

TEST_F(Generate, MapOfClassZeroIsTile24Everywhere) {
    PaintClasses({"0000", "0000", "0000"});
    Step2Execute(1u);
    EXPECT_EQ(MapTiles(), (Rows{"24 24 24 24", "24 24 24 24", "24 24 24 24"}));
}

TEST_F(Generate, StampCoversTheTopLeftOfAClass8Region) {
    PaintClasses({"888", "888", "888"});
    Step2Execute(1u);
    // The region's cells outside the 2 × 2 stamp read 0, not 24: class 8 gets no base tile of its
    // own.
    EXPECT_EQ(MapTiles(), (Rows{"148 149 0", "164 165 0", "0 0 0"}));
}

TEST_F(Generate, StampAtTheLastColumnAndRowWritesOutsideTheMap) {
    PaintClasses({"00", "08"});
    Step2Execute(1u);
    // Tiles reads a 3 × 3 window over the 2 × 2 map, so the stamp's 149, 164 and 165, which fall
    // past its last column and row, show up.
    EXPECT_EQ(Tiles(0, 0, 3, 3), (Rows{"24 24 0", "24 148 149", "0 164 165"}));
}

TEST_F(Generate, OneCellWideClass8StampsOverItsNeighbours) {
    PaintClasses({"8", "8", "4"});
    Step2Execute(1u);
    // (0,1) is no origin, so the stamp of (0,0) stands over it and over (1,0), (1,1).
    EXPECT_EQ(Tiles(0, 0, 2, 3), (Rows{"148 149", "164 165", "10 0"}));
}

TEST_F(Generate, VariantFillGivesEachRectangleOneDraw) {
    PaintClasses({"333", "300", "303"});
    TileGrid.fill(77);
    ScriptedDraws draws{4, 7};
    Step2Execute(draws);
    EXPECT_EQ(draws.Taken(), 2u);
    // The rectangle from (0,0) spans 3 × 3, yet (1,1), (2,1) and (1,2) keep 24: only its class-3
    // cells take the variant. (2,2) starts its own rectangle and takes the second draw.
    EXPECT_EQ(MapTiles(), (Rows{"30 30 30", "30 24 24", "30 24 31"}));
}

TEST_F(Generate, VariantFillLeavesOtherClassesAndCellsOutsideRectangles) {
    PaintClasses({"5505", "0005", "5555"});
    TileGrid.fill(77);
    // Origins (0,0), (3,0), (0,2); the last rectangle overwrites (3,2) of the second.
    ScriptedDraws draws{1, 6, 3};
    Step2Execute(draws);
    EXPECT_EQ(MapTiles(), (Rows{"27 27 24 28", "24 24 24 28", "29 29 29 29"}));
}

TEST_F(Generate, ClassThreeCellInNoRectangleKeepsItsTile) {
    PaintClasses({"333", "003", "333"});
    TileGrid.fill(77);
    ScriptedDraws draws{0, 1};
    Step2Execute(draws);
    // (2,1) has class 3 above it, so it starts no rectangle, and the rectangle of (0,0) stops at
    // row 0 because (0,1) is 0, so (2,1) keeps 77.
    EXPECT_EQ(MapTiles(), (Rows{"30 30 30", "24 24 77", "31 31 31"}));
}

TEST_F(Generate, FramedFillFiveByFour) {
    PaintClasses({"66666", "66666", "66666", "66666"});
    ScriptedDraws draws{3, 7}; // frame base 56, inner 103
    Step2Execute(draws);
    EXPECT_EQ(MapTiles(),
              (Rows{"56 57 57 57 58", "59 103 103 103 60", "59 103 103 103 60", "61 62 62 62 63"}));
}

TEST_F(Generate, FramedFillThreeByThreeWithDraws13And50) {
    PaintClasses({"666", "666", "666"});
    ScriptedDraws draws{13, 50};
    Step2Execute(draws);
    EXPECT_EQ(MapTiles(), (Rows{"72 73 74", "75 102 76", "77 78 79"}));
}

TEST_F(Generate, FramedFillOfThinBlocksIsTheInnerTile) {
    PaintClasses({"66660", "00006", "00006", "00006", "00006"});
    ScriptedDraws draws{0, 1, 5, 43};
    Step2Execute(draws);
    // Each class-6 block still takes a frame draw and an inner draw, yet a block one cell thick
    // shows only its inner tile.
    EXPECT_EQ(MapTiles(), (Rows{"97 97 97 97 24", "24 24 24 24 139", "24 24 24 24 139",
                                "24 24 24 24 139", "24 24 24 24 139"}));
}

TEST_F(Generate, FramedFillWritesEveryCellOfItsRectangle) {
    PaintClasses({"666", "686", "666"});
    ScriptedDraws draws{0, 0};
    Step2Execute(draws);
    // The class-8 cell at (1,1) lies inside the class-6 rectangle and ends as the inner tile 96,
    // with no stamp.
    EXPECT_EQ(MapTiles(), (Rows{"32 33 34", "35 96 36", "37 38 39"}));
}

TEST_F(Generate, DrawsGoToClass3ThenClass5ThenClass6FrameAndInner) {
    // Scan order meets class 6 first, yet class 3 takes the first draw.
    PaintClasses({"66653", "66653", "66653"});
    ScriptedDraws draws{1, 2, 3, 4};
    Step2Execute(draws);
    EXPECT_EQ(draws.Taken(), 4u);
    // Draw 1 gives class 3 its 31, draw 2 gives class 5 its 28, and draws 3 and 4 give class 6
    // frame 56 and inner 100.
    EXPECT_EQ(MapTiles(), (Rows{"56 57 58 28 31", "59 100 60 28 31", "61 62 63 28 31"}));
}

TEST_F(Generate, SameSeedSameTiles) {
    PaintClasses({"3050606", "0305060", "3050606"});
    Step2Execute(12345u);
    const Rows first = MapTiles();
    // Zeroing the tiles between runs means the second map owes nothing to the first.
    TileGrid.fill(0);
    Step2Execute(12345u);
    EXPECT_EQ(MapTiles(), first);
}

// The local draws as docs/tiles.md writes their steps down, worked out apart from the code.
TEST(LocalDraw, FollowsTheWrittenSteps) {
    const struct {
        std::uint32_t seed;
        int cls, x, y, index;
        std::uint32_t draw;
    } cases[] = {
        {0, 3, 0, 0, 0, 1664703109u},
        {1, 3, 0, 0, 0, 1849405737u},
        {1, 5, 2, 0, 0, 3807062093u},
        {1, 6, 4, 1, 0, 1735408331u},
        {1, 6, 4, 1, 1, 4126400200u},
        {42, 3, 10, 20, 0, 1399558229u},
        {4294967295u, 6, 254, 254, 1, 608485662u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LocalDraw(c.seed, c.cls, c.x, c.y, c.index), c.draw)
            << c.seed << ", class " << c.cls << " at " << c.x << ", " << c.y << ", " << c.index;
}

TEST_F(Generate, LocalDrawsComeFromEachBlocksClassAndOrigin) {
    // Seed 1: lime (0, 0) draws 1849405737, variant 31; dark grey (2, 0) 3807062093, 27;
    // red (4, 1) 1735408331, frame set 3 (56), and 4126400200, inner tile 128.
    PaintClasses({"3055000", "0000666", "0000666", "0000666"});
    // The same grid and seed as the trace above, drawn with local variants.
    Step2Execute(1u, Variants::Local);
    EXPECT_EQ(MapTiles(), (Rows{"31 24 27 27 24 24 24", "24 24 24 24 56 57 58",
                                "24 24 24 24 59 128 60", "24 24 24 24 61 62 63"}));
    // A block painted before the others in scan order takes no draw of theirs.
    PaintClasses({"3055000", "0000666", "3300666", "0000666"});
    TileGrid.fill(0);
    Step2Execute(1u, Variants::Local);
    EXPECT_EQ(Tiles(0, 0, 4, 1), (Rows{"31 24 27 27"}));
    EXPECT_EQ(Tiles(4, 1, 3, 3), (Rows{"56 57 58", "59 128 60", "61 62 63"}));
}

TEST_F(Generate, ScanIsTheDefault) {
    PaintClasses({"3050606", "0305060", "3050606"});
    Step2Execute(777u);
    const Rows plain = MapTiles();
    TileGrid.fill(0);
    Step2Execute(777u, Variants::Scan);
    // Step2Execute given only a seed matches Variants::Scan cell for cell.
    EXPECT_EQ(MapTiles(), plain);
}

} // namespace
} // namespace korvane::test
