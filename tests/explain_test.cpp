#include "explain.hpp"
#include "grid_util.hpp"

#include <random>

namespace korvane::test {
namespace {

ClassMap Classes(const std::vector<std::string_view>& rows) {
    ClassMap map{rows.empty() ? 0 : static_cast<int>(rows.front().size()),
                 static_cast<int>(rows.size()),
                 {}};
    for (std::string_view row : rows)
        for (char c : row) map.classes.push_back(static_cast<std::uint8_t>(ClassOfChar(c)));
    return map;
}

std::vector<std::string> Messages(const ClassMap& map) {
    std::vector<std::string> messages;
    for (const ShapeFinding& f : ShapeFindings(map)) messages.push_back(f.message);
    return messages;
}

struct FindingCase {
    const char* name;
    std::vector<std::string_view> rows;
    std::vector<std::string> messages;
};

TEST(ShapeFindings, SayWhereTheRulesLeaveOrCoverCells) {
    const FindingCase cases[] = {
        {"ring's hole under its rectangle",
         {"1111111", "1111111", "1100011", "1100011", "1100011", "1111111", "1111111"},
         {"9 cells take their tile from a block of another class; the first is at (2, 2), "
          "class 0, under the class-1 block at (0, 0)"}},
        {"black L: the second arm keeps its base tile", {"100", "100", "111"}, {}},
        {"lime L: the second arm is in no rectangle",
         {"300", "300", "333"},
         {"2 cells get no tile from the rules and keep the tile they held; the first is at "
          "(1, 2), class 3"}},
        {"green 4 × 4",
         {"8888", "8888", "8888", "8888"},
         {"12 cells get no tile from the rules and keep the tile they held; the first is at "
          "(2, 0), class 8"}},
        {"stamp at the last column",
         {"08", "00"},
         {"1 cell takes its tile from a block of another class; the first is at (1, 1), "
          "class 0, under the class-8 block at (1, 0)"}},
        {"red rectangle over other classes",
         {"6666", "6446", "6666"},
         {"2 cells take their tile from a block of another class; the first is at (1, 1), "
          "class 4, under the class-6 block at (0, 0)"}},
        {"both, one cell each",
         {"830", "033"},
         {"1 cell gets no tile from the rules and keeps the tile it held; the first is at "
          "(2, 1), class 3",
          "1 cell takes its tile from a block of another class; the first is at (0, 1), "
          "class 0, under the class-8 block at (0, 0)"}},
        // A white cell that pass 6 writes after the stamp has its own rule.
        {"border after a stamp", {"80", "01"}, {}},
        {"the worked example",
         {"02112000", "02112000", "02112000", "00000222", "00000111", "00000111", "00000222"},
         {}},
        {"no cells", {}, {}},
    };
    for (const FindingCase& c : cases) EXPECT_EQ(Messages(Classes(c.rows)), c.messages) << c.name;
}

TEST(ShapeFindings, CellsAreThoseOfBothFindings) {
    const ClassMap map = Classes({"8300", "0333", "8000"});
    EXPECT_EQ(ShapeFindingCells(map), (std::vector<bool>{false, false, false, false, //
                                                         true, false, true, true,    //
                                                         false, true, false, false}));
    const std::vector<ShapeFinding> findings = ShapeFindings(map);
    ASSERT_EQ(findings.size(), 2u);
    EXPECT_EQ(findings[0].kind, ShapeFinding::Kind::NoTile);
    EXPECT_EQ(findings[0].count, 2);
    EXPECT_EQ(findings[1].kind, ShapeFinding::Kind::Covered);
    EXPECT_EQ(findings[1].count, 2);
    EXPECT_EQ(std::pair(findings[1].x, findings[1].y), std::pair(0, 1));
}

using Explain = MapTest;

// Generation records the same rule for every cell as the classes alone give, and the
// blocks listed with a run's seed hold the tiles that run wrote.
TEST_F(Explain, RecordedRulesAndListedBlocksAgreeWithTheRun) {
    std::mt19937 shapes(7);
    for (int round = 0; round < 40; ++round) {
        const int w = 1 + static_cast<int>(shapes() % 12), h = 1 + static_cast<int>(shapes() % 12);
        std::vector<std::string> rows(h, std::string(w, '0'));
        const char palette[] = "0011122356688A";
        for (auto& row : rows)
            for (char& c : row)
                c = shapes() % 3 == 0 ? row[0] : palette[shapes() % (sizeof palette - 1)];
        PaintClasses(std::vector<std::string_view>(rows.begin(), rows.end()));
        Step2Execute(static_cast<std::uint32_t>(round));
        const ClassMap map = CurrentClasses();
        const std::vector<CellWriter> writers = FinalWriters(map);
        std::vector<TakenBlock> blocks = BlocksTaken(map, static_cast<std::uint32_t>(round));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const CellWriter& writer = writers[static_cast<std::size_t>(y * w + x)];
                ASSERT_EQ(RuleGrid[CellIndex(x, y)], static_cast<int>(writer.rule))
                    << rows[0] << " at " << x << ", " << y;
                const int tile = TileGrid[CellIndex(x, y)];
                for (const TakenBlock& b : blocks) {
                    if (b.x != writer.x0 || b.y != writer.y0) continue;
                    if (writer.rule == CellRule::Variant3 || writer.rule == CellRule::Variant5) {
                        EXPECT_EQ(tile, b.variant);
                    } else if (writer.rule == CellRule::Frame) {
                        EXPECT_TRUE(tile == b.inner || (tile >= b.frame && tile < b.frame + 8));
                    }
                }
            }
    }
}

TEST(BlocksTaken, InPassOrderWithTheirDraws) {
    const ClassMap map = Classes({"88066630", "88066633", "21066655", "04000000"});
    ScriptedDraws draws{1, 2, 3, 50};
    const std::vector<TakenBlock> blocks = BlocksTaken(map, draws);
    ASSERT_EQ(blocks.size(), 5u);
    const auto at = [&](std::size_t i) {
        const TakenBlock& b = blocks[i];
        return std::vector<int>{b.cls, b.x, b.y, b.xEnd, b.yEnd, b.variant, b.frame, b.inner};
    };
    EXPECT_EQ(at(0), (std::vector<int>{8, 0, 0, 1, 1, 0, 0, 0}));
    EXPECT_EQ(at(1), (std::vector<int>{3, 6, 0, 6, 1, 31, 0, 0}));
    EXPECT_EQ(at(2), (std::vector<int>{5, 6, 2, 7, 2, 28, 0, 0}));
    EXPECT_EQ(at(3), (std::vector<int>{6, 3, 0, 5, 2, 0, 56, 102}));
    EXPECT_EQ(at(4), (std::vector<int>{1, 1, 2, 1, 2, 0, 0, 0}));
    EXPECT_EQ(blocks[4].stripes, TakenBlock::Stripes::Across);
}

} // namespace
} // namespace korvane::test

namespace korvane::test {
namespace {

TEST_F(Explain, StripesSayTheirCaseThicknessAndParity) {
    PaintClasses({"02112000", "02112000", "02112000", "00000222", "00000111", "00000111",
                  "00000222", "11111120", "11111100", "11111100", "11111100", "11111100"});
    Step2Execute(1u);
    const ClassMap map = CurrentClasses();
    const auto explain = [&](int x, int y) {
        return ExplainCell(map, static_cast<CellRule>(RuleGrid[CellIndex(x, y)]),
                           TileGrid[CellIndex(x, y)], x, y);
    };
    EXPECT_EQ(explain(3, 1), "stripe piece 1 of the class-1 block at (2, 0): silver at both ends, "
                             "3 rows thick, row 2 of 3 in an odd column");
    EXPECT_EQ(explain(6, 4), "stripe piece 7 of the class-1 block at (5, 4): silver above and "
                             "below it, 3 columns thick, column 2 of 3 in an even row");
    EXPECT_EQ(explain(0, 8), "the plain fill of the class-1 block at (0, 7): silver at its right "
                             "end, but 5 rows thick, too thick for stripes");
    EXPECT_EQ(explain(4, 3), "ground with a wall above and on its right");
}

} // namespace
} // namespace korvane::test
