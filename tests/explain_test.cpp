#include "explain.hpp"
#include "grid_util.hpp"

#include <algorithm>
#include <random>

namespace korvane::test {
namespace {

constexpr int MaxMapSide = 255;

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

// The findings as a conversion tells them: from the generation run over the map put in
// ClassGrid.
std::vector<ShapeFinding> RunFindings(const ClassMap& map) {
    ResetMapState();
    MapWidth = static_cast<std::uint8_t>(map.width);
    MapHeight = static_cast<std::uint8_t>(map.height);
    for (int y = 0; y < map.height; ++y)
        for (int x = 0; x < map.width; ++x) ClassGrid[CellIndex(x, y)] = map.At(x, y);
    Step2Execute(1u);
    return RunShapeFindings();
}

std::vector<std::string> RunMessages(const ClassMap& map) {
    std::vector<std::string> messages;
    for (const ShapeFinding& f : RunFindings(map)) messages.push_back(f.message);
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
    for (const FindingCase& c : cases) {
        EXPECT_EQ(Messages(Classes(c.rows)), c.messages) << c.name;
        EXPECT_EQ(RunMessages(Classes(c.rows)), c.messages) << c.name << ", told from the run";
    }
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

// The writers and blocks as painting every pass in order gives them, cell by cell.
namespace reference {

bool IsOrigin(const ClassMap& map, int x, int y) {
    const std::uint8_t cls = map.At(x, y);
    return (y == 0 || map.At(x, y - 1) != cls) && (x == 0 || map.At(x - 1, y) != cls);
}

TakenBlock RectAt(const ClassMap& map, int x, int y) {
    TakenBlock r;
    r.cls = map.At(x, y);
    r.x = r.xEnd = x;
    r.y = r.yEnd = y;
    while (r.xEnd + 1 < map.width && map.At(r.xEnd + 1, y) == r.cls) ++r.xEnd;
    while (r.yEnd + 1 < map.height && map.At(x, r.yEnd + 1) == r.cls) ++r.yEnd;
    return r;
}

std::vector<TakenBlock> BlocksOf(const ClassMap& map, std::uint8_t cls) {
    std::vector<TakenBlock> blocks;
    for (int y = 0; y < map.height; ++y)
        for (int x = 0; x < map.width; ++x)
            if (map.At(x, y) == cls && IsOrigin(map, x, y)) blocks.push_back(RectAt(map, x, y));
    return blocks;
}

bool IsWall(const ClassMap& map, int x, int y) {
    return map.Holds(x, y) && (map.At(x, y) == 1 || map.At(x, y) == 2);
}

std::vector<CellWriter> FinalWriters(const ClassMap& map) {
    std::vector<CellWriter> writers(map.classes.size());
    const auto write = [&](int x, int y, CellRule rule, int x0, int y0) {
        if (map.Holds(x, y)) writers[static_cast<std::size_t>(y * map.width + x)] = {rule, x0, y0};
    };
    const auto paint = [&](std::uint8_t cls, CellRule rule, bool ownClassOnly) {
        for (const TakenBlock& r : BlocksOf(map, cls))
            for (int y = r.y; y <= r.yEnd; ++y)
                for (int x = r.x; x <= r.xEnd; ++x)
                    if (!ownClassOnly || map.At(x, y) == cls) write(x, y, rule, r.x, r.y);
    };
    for (int y = 0; y < map.height; ++y)
        for (int x = 0; x < map.width; ++x) {
            const int cls = map.At(x, y);
            if (cls <= 10 && cls != 3 && cls != 5 && cls != 6 && cls != 8)
                write(x, y, CellRule::Base, x, y);
        }
    for (const TakenBlock& r : BlocksOf(map, 8))
        for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx) write(r.x + dx, r.y + dy, CellRule::Stamp, r.x, r.y);
    paint(3, CellRule::Variant3, true);
    paint(5, CellRule::Variant5, true);
    paint(6, CellRule::Frame, false);
    for (int y = 0; y < map.height; ++y)
        for (int x = 0; x < map.width; ++x) {
            const int sides = int{IsWall(map, x, y - 1)} | int{IsWall(map, x, y + 1)} << 1 |
                              int{IsWall(map, x - 1, y)} << 2 | int{IsWall(map, x + 1, y)} << 3;
            const bool border = sides != 0 && sides != 3 && sides != 7 && sides < 11;
            if (map.At(x, y) == 0 && border) write(x, y, CellRule::Border, x, y);
        }
    paint(1, CellRule::Stripe, false);
    return writers;
}

} // namespace reference

// Maps of every kind the rectangle passes meet: single cells of any byte, rectangles
// painted over each other, nested L-shapes whose rectangles all reach the far corner;
// wider than a bitmap word and than a grid row, and as thin as one cell.
ClassMap RandomMap(std::mt19937& rng) {
    static constexpr int kSides[] = {1, 2, 7, 63, 64, 65, 130, 300};
    const auto below = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    ClassMap map;
    map.width = below(3) == 0 ? kSides[below(8)] : 1 + below(40);
    map.height = below(3) == 0 ? kSides[below(8)] : 1 + below(40);
    if (map.width * map.height > 20000) map.height = 20000 / map.width;
    map.classes.assign(static_cast<std::size_t>(map.width * map.height), 0);
    const auto cell = [&](int x, int y) -> std::uint8_t& {
        return map.classes[static_cast<std::size_t>(y * map.width + x)];
    };
    const auto any = [&] {
        return static_cast<std::uint8_t>(below(13) == 0 ? 11 + below(245) : below(11));
    };
    switch (below(3)) {
    case 0:
        for (std::uint8_t& c : map.classes) c = any();
        break;
    case 1:
        for (int i = below(60); i > 0; --i) {
            const std::uint8_t cls = any();
            const int x0 = below(map.width), y0 = below(map.height);
            const int x1 = std::min(map.width, x0 + 1 + below(20));
            const int y1 = std::min(map.height, y0 + 1 + below(20));
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) cell(x, y) = cls;
        }
        break;
    default: {
        const std::uint8_t a = any(), b = any();
        const int thickness = 1 + below(3);
        for (int y = 0; y < map.height; ++y)
            for (int x = 0; x < map.width; ++x) cell(x, y) = std::min(x, y) / thickness % 2 ? b : a;
    }
    }
    return map;
}

TEST(FinalWriters, AgreeWithEveryPassPaintedInOrder) {
    std::mt19937 rng(11);
    for (int round = 0; round < 400; ++round) {
        const ClassMap map = RandomMap(rng);
        const std::string where = std::to_string(map.width) + " x " + std::to_string(map.height) +
                                  ", round " + std::to_string(round);
        const std::vector<CellWriter> expected = reference::FinalWriters(map);
        const std::vector<CellWriter> writers = FinalWriters(map);
        ASSERT_EQ(writers.size(), expected.size()) << where;
        std::vector<bool> cells(expected.size());
        const CellWriter* firstCover = nullptr;
        int noTile = 0, covered = 0;
        std::size_t firstNoTile = 0, firstCovered = 0;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const CellWriter& w = expected[i];
            ASSERT_TRUE(writers[i].rule == w.rule && writers[i].x0 == w.x0 && writers[i].y0 == w.y0)
                << where << ", cell " << i % static_cast<std::size_t>(map.width) << ", "
                << i / static_cast<std::size_t>(map.width);
            const bool covers = (w.rule == CellRule::Stamp || w.rule == CellRule::Frame ||
                                 w.rule == CellRule::Stripe) &&
                                map.classes[i] != map.At(w.x0, w.y0);
            if (w.rule == CellRule::None && noTile++ == 0) firstNoTile = i;
            if (covers && covered++ == 0) {
                firstCovered = i;
                firstCover = &w;
            }
            cells[i] = w.rule == CellRule::None || covers;
        }
        EXPECT_EQ(ShapeFindingCells(map), cells) << where;
        const std::vector<ShapeFinding> findings = ShapeFindings(map);
        ASSERT_EQ(findings.size(), std::size_t{noTile > 0} + std::size_t{covered > 0}) << where;
        const auto index = [&](const ShapeFinding& f) {
            return static_cast<std::size_t>(f.y * map.width + f.x);
        };
        if (noTile > 0) {
            EXPECT_EQ(findings.front().kind, ShapeFinding::Kind::NoTile) << where;
            EXPECT_EQ(findings.front().count, noTile) << where;
            EXPECT_EQ(index(findings.front()), firstNoTile) << where;
        }
        if (covered > 0) {
            EXPECT_EQ(findings.back().kind, ShapeFinding::Kind::Covered) << where;
            EXPECT_EQ(findings.back().count, covered) << where;
            EXPECT_EQ(index(findings.back()), firstCovered) << where;
            const std::string under = " block at (" + std::to_string(firstCover->x0) + ", " +
                                      std::to_string(firstCover->y0) + ")";
            EXPECT_TRUE(findings.back().message.ends_with(under)) << findings.back().message;
        }
        if (map.width <= MaxMapSide && map.height <= MaxMapSide) {
            const std::vector<ShapeFinding> told = RunFindings(map);
            ASSERT_EQ(told.size(), findings.size()) << where;
            for (std::size_t i = 0; i < told.size(); ++i)
                EXPECT_TRUE(told[i].kind == findings[i].kind &&
                            told[i].count == findings[i].count && told[i].x == findings[i].x &&
                            told[i].y == findings[i].y && told[i].message == findings[i].message)
                    << where << ": " << told[i].message << " against " << findings[i].message;
        }
        std::vector<TakenBlock> blocks;
        for (const std::uint8_t cls : {8, 3, 5, 6, 1})
            for (TakenBlock b : reference::BlocksOf(map, cls)) {
                if (cls == 8) b.xEnd = b.x + 1, b.yEnd = b.y + 1;
                blocks.push_back(b);
            }
        const std::vector<TakenBlock> taken = BlocksTaken(map, 1u);
        ASSERT_EQ(taken.size(), blocks.size()) << where;
        for (std::size_t i = 0; i < taken.size(); ++i)
            EXPECT_EQ((std::vector<int>{taken[i].cls, taken[i].x, taken[i].y, taken[i].xEnd,
                                        taken[i].yEnd}),
                      (std::vector<int>{blocks[i].cls, blocks[i].x, blocks[i].y, blocks[i].xEnd,
                                        blocks[i].yEnd}))
                << where << ", block " << i;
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
