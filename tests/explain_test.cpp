/*
 * Checks the tile-painting passes, the rules they record, the cell explanations and the shape
 * findings against `reference::Run`, a cell-by-cell restatement of the rules. Maps come from
 * character rows through `Classes`, or at random from `RandomMap` and `SmallMap`. `Generate` loads
 * a map into `ClassGrid` and runs generation, after which `TileGrid` and `RuleGrid` are compared
 * with the reference's cells. The reference replays the seven passes in order, and each write
 * replaces the cell, so each entry is the cell's final writer. Draws come either from one shared
 * sequence (scan) or from a key per block (local). `FinalWriters`, `ShapeFindings`, `BlocksTaken`
 * and both explainers are checked statically from the classes and, where the map fits, as told
 * from a run.
 */
#include "explain.hpp"
#include "grid_util.hpp"

#include <algorithm>
#include <iterator>
#include <random>
#include <set>
#include <string>

namespace korvane::test {
namespace {

// `Generate` stores the map's sides in bytes, so only maps with both sides up to this are run or
// given local draws; larger ones are checked statically only.
constexpr int MaxMapSide = 255;

// Builds a map from rows of class characters, row-major, with the width taken from the first row,
// so rows are expected to be equally long; no rows give a 0 × 0 map.
ClassMap Classes(const std::vector<std::string_view>& rows) {
    ClassMap map{rows.empty() ? 0 : static_cast<int>(rows.front().size()),
                 static_cast<int>(rows.size()),
                 {}};
    for (std::string_view row : rows)
        for (char c : row) map.classes.push_back(static_cast<std::uint8_t>(ClassOfChar(c)));
    return map;
}

// Only the messages of the findings derived from the classes, with no generation run, so a case
// can be compared with a plain vector of strings.
std::vector<std::string> Messages(const ClassMap& map) {
    std::vector<std::string> messages;
    for (const ShapeFinding& f : ShapeFindings(map)) messages.push_back(f.message);
    return messages;
}

// The generation run over the map put in ClassGrid, from a fresh start.
void Generate(const ClassMap& map, std::uint32_t seed, Variants variants = Variants::Scan) {
    // The reference assumes a fresh map, so this clears whatever an earlier round left in cells
    // that no rule writes this time.
    ResetMapState();
    // The casts keep only the low byte, so sides above `MaxMapSide` would wrap; callers keep such
    // maps away from here.
    MapWidth = static_cast<std::uint8_t>(map.width);
    MapHeight = static_cast<std::uint8_t>(map.height);
    for (int y = 0; y < map.height; ++y)
        for (int x = 0; x < map.width; ++x) ClassGrid[CellIndex(x, y)] = map.At(x, y);
    Step2Execute(seed, variants);
}

// The findings as a conversion tells them: from the generation run.
std::vector<ShapeFinding> RunFindings(const ClassMap& map) {
    // Seed 1 with the default scan draws, the same choice the static checks make with
    // `BlocksTaken(map, 1u)`.
    Generate(map, 1u);
    return RunShapeFindings();
}

std::vector<std::string> RunMessages(const ClassMap& map) {
    std::vector<std::string> messages;
    for (const ShapeFinding& f : RunFindings(map)) messages.push_back(f.message);
    return messages;
}

// A table case: a name shown on failure, the class rows, and the messages expected in order.
struct FindingCase {
    const char* name;
    std::vector<std::string_view> rows;
    std::vector<std::string> messages;
};

TEST(ShapeFindings, SayWhereTheRulesLeaveOrCoverCells) {
    // In the ring, row 0 and column 0 are all class 1, so the block at (0, 0) spans the whole map
    // and pass 7 writes over the 3 × 3 hole. In the last-column case the stamp of the class-8
    // origin at (1, 0) hangs off the right edge, and its lower-left cell (1, 1) is class 0.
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
    // Each case is checked twice: from the classes alone, and as a generation run tells it; both
    // must give the same messages.
    for (const FindingCase& c : cases) {
        EXPECT_EQ(Messages(Classes(c.rows)), c.messages) << c.name;
        EXPECT_EQ(RunMessages(Classes(c.rows)), c.messages) << c.name << ", told from the run";
    }
}

TEST(ShapeFindings, CellsAreThoseOfBothFindings) {
    // The stamps at (0, 0) and (0, 2) cover the class-0 cells (0, 1) and (1, 2), which pass 6
    // leaves because no neighbour is class 1 or 2. The class-3 block at (1, 0) is one column wide,
    // so (2, 1) and (3, 1) are outside it, and class 3 has no base tile.
    const ClassMap map = Classes({"8300", "0333", "8000"});
    EXPECT_EQ(ShapeFindingCells(map), (std::vector<bool>{false, false, false, false, //
                                                         true, false, true, true,    //
                                                         false, true, false, false}));
    const std::vector<ShapeFinding> findings = ShapeFindings(map);
    ASSERT_EQ(findings.size(), 2u);
    // The no-tile finding comes first and the covered one second; the covered one names its first
    // cell in row-major order, (0, 1).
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
    // Random maps of 1 to 12 cells a side. A third of the cells copy the row's first character,
    // which builds runs along rows so that blocks form; for the first cell itself this keeps the
    // initial '0'.
    std::mt19937 shapes(7);
    for (int round = 0; round < 40; ++round) {
        const int w = 1 + static_cast<int>(shapes() % 12), h = 1 + static_cast<int>(shapes() % 12);
        std::vector<std::string> rows(h, std::string(w, '0'));
        const char palette[] = "0011122356688A";
        for (auto& row : rows)
            for (char& c : row)
                c = shapes() % 3 == 0 ? row[0] : palette[shapes() % (sizeof palette - 1)];
        // `PaintClasses` and `CurrentClasses` come from the fixture; the classes read back are
        // what `FinalWriters` and `BlocksTaken` are given.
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
                    // Only the block at the origin of the cell's final writer is held against the
                    // tile; base, stamp, border and stripe tiles are not checked here.
                    if (b.x != writer.x0 || b.y != writer.y0) continue;
                    if (writer.rule == CellRule::Variant3 || writer.rule == CellRule::Variant5) {
                        EXPECT_EQ(tile, b.variant);
                    } else if (writer.rule == CellRule::Frame) {
                        // A frame cell holds either the block's inner tile or one of the eight
                        // pieces of its set, which start at `frame`.
                        EXPECT_TRUE(tile == b.inner || (tile >= b.frame && tile < b.frame + 8));
                    }
                }
            }
    }
}

// The rules as their tables state them, painted cell by cell, pass after pass, on a map
// fresh from a start (every tile 0): the tests' own statement of the rules, with tile
// numbers of its own, against which the passes and the explanations are checked.
namespace reference {

// Pass 1: the base tile by class; classes 3, 5, 6 and 8 get none.
constexpr int kBaseTile[11] = {24, 9, 8, -1, 10, -1, -1, 103, -1, 25, 166};

// Pass 2: the stamp of a class-8 origin, by row and column from it.
constexpr int kStampTile[2][2] = {{148, 149}, {164, 165}};
// Names of the stamp's four cells, indexed like `kStampTile`, used only in the words.
const char* const kStampCorner[2][2] = {{"top-left", "top-right"}, {"bottom-left", "bottom-right"}};

// Passes 3 and 4: tile = first + (draw mod count) over the block's own class.
struct VariantPass {
    std::uint8_t cls;
    int first, count;
    CellRule rule;
};
// Class 3 before class 5: in scan mode this order decides which draw each block takes.
constexpr VariantPass kVariantPasses[] = {{3, 30, 2, CellRule::Variant3},
                                          {5, 26, 4, CellRule::Variant5}};

// The draws of passes 3 to 5, in either mode. Scan: one sequence, taken one per class-3
// origin in scan order, then one per class-5 origin, then two per class-6 origin (frame,
// then inner). Local: a block's draw is the high 32 bits of SplitMix64's finalizer over
// its key plus 0x9E3779B97F4A7C15, the key seed << 32 | class << 24 | x << 16 | y << 8 |
// index, with (x, y) the block's origin and index 0 for a variant or frame, 1 for an inner
// tile; no block's draw depends on another block.
struct Draws {
    RandomSource* scan = nullptr; // the sequence, in scan mode
    std::uint32_t seed = 0;       // in local mode

    // `index` picks the draw within a block, 0 for a variant or frame and 1 for the inner tile.
    // Scan mode ignores both arguments and takes the next value, so the order of calls decides the
    // result.
    std::uint32_t operator()(const TakenBlock& b, int index) const {
        if (scan != nullptr) return scan->Draw();
        // Every field but the seed takes one byte, so keys stay distinct only while x and y are
        // below 256.
        std::uint64_t z =
            (std::uint64_t{seed} << 32 | std::uint64_t{b.cls} << 24 |
             static_cast<std::uint64_t>(b.x) << 16 | static_cast<std::uint64_t>(b.y) << 8 |
             static_cast<std::uint64_t>(index)) +
            0x9E3779B97F4A7C15u;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        // The draw is the high 32 bits of the finalized value.
        return static_cast<std::uint32_t>((z ^ (z >> 31)) >> 32);
    }
};
// Scan mode keeps a pointer to the caller's `RandomSource`, which must outlive the `Draws`.
Draws ScanDraws(RandomSource& random) { return {&random, 0}; }
Draws LocalDraws(std::uint32_t seed) { return {nullptr, seed}; }

// Pass 5: frame base = 32 + 8 × (draw mod 8), inner tile = 96 + (draw mod 44), and the
// position of a cell in its rectangle; any other position takes the inner tile.
struct FramePosition {
    // The edges of its block that a cell lies on; a table entry matches only when all four agree.
    bool top, bottom, left, right;
    int add; // to the frame base
    const char* name;
};
// No entry has both top and bottom, or both left and right, set. So every cell of a one-row or
// one-column block, and every interior cell, matches nothing and takes the inner tile; in a 3 × 3
// block only the centre does.
constexpr FramePosition kFramePositions[] = {
    {true, false, true, false, 0, "top-left corner"},
    {true, false, false, false, 1, "top edge"},
    {true, false, false, true, 2, "top-right corner"},
    {false, false, true, false, 3, "left edge"},
    {false, false, false, true, 4, "right edge"},
    {false, true, true, false, 5, "bottom-left corner"},
    {false, true, false, false, 6, "bottom edge"},
    {false, true, false, true, 7, "bottom-right corner"},
};

// Pass 6: a class-0 cell by the neighbours of class 1 or 2 above (A), below (B), left (L)
// and right (R); any other combination leaves it.
struct BorderRow {
    // A row matches only when all four agree, so a cell with walls on opposite sides, or with
    // none, matches no row and keeps what earlier passes gave it.
    bool a, b, l, r;
    int tile;
    const char* walls;
};
constexpr BorderRow kBorderRows[] = {
    {true, false, true, false, 16, "above and on its left"},
    {true, false, false, false, 17, "above"},
    {true, false, false, true, 18, "above and on its right"},
    {false, false, true, false, 19, "on its left"},
    {false, false, false, true, 20, "on its right"},
    {false, true, true, false, 21, "below and on its left"},
    {false, true, false, false, 22, "below"},
    {false, true, false, true, 23, "below and on its right"},
};

// Pass 7: by thickness 1-4 and the offset across the block (r or c = 0-3); thicker
// blocks and plain ones are 0 throughout.
constexpr int kLeftRightEven[4][4] = {{9}, {4, 1}, {4, 5, 1}, {4, 4, 5, 1}};
// Each table is read at [thickness - 1][offset], and offset is always below thickness. Odd or even
// is the parity of the cell's column for stripes across, and of its row for stripes along.
constexpr int kLeftRightOdd[4][4] = {{9}, {0, 1}, {4, 1, 1}, {0, 4, 1, 1}};
constexpr int kAboveBelowEven[4][4] = {{9}, {6, 3}, {6, 7, 3}, {6, 6, 7, 3}};
constexpr int kAboveBelowOdd[4][4] = {{9}, {2, 3}, {6, 3, 3}, {2, 6, 3, 3}};

// A cell starts a block when neither its upper nor its left neighbour shares its class; the map's
// edges count as another class.
bool IsOrigin(const ClassMap& map, int x, int y) {
    const std::uint8_t cls = map.At(x, y);
    return (y == 0 || map.At(x, y - 1) != cls) && (x == 0 || map.At(x - 1, y) != cls);
}

// The rectangle is the run of the origin's class along its row by the run down its column. Cells
// inside need not share the class: for rows "11" and "10" the origin (0, 0) gives a 2 × 2
// rectangle holding the class-0 cell (1, 1).
TakenBlock RectAt(const ClassMap& map, int x, int y) {
    TakenBlock r;
    r.cls = map.At(x, y);
    r.x = r.xEnd = x;
    r.y = r.yEnd = y;
    while (r.xEnd + 1 < map.width && map.At(r.xEnd + 1, y) == r.cls) ++r.xEnd;
    while (r.yEnd + 1 < map.height && map.At(x, r.yEnd + 1) == r.cls) ++r.yEnd;
    return r;
}

// Blocks come in row-major order of their origins, the scan order that scan draws follow.
std::vector<TakenBlock> BlocksOf(const ClassMap& map, std::uint8_t cls) {
    std::vector<TakenBlock> blocks;
    for (int y = 0; y < map.height; ++y)
        for (int x = 0; x < map.width; ++x)
            if (map.At(x, y) == cls && IsOrigin(map, x, y)) blocks.push_back(RectAt(map, x, y));
    return blocks;
}

// Off-map positions are of no class, so border and stripe tests at the map's edges find no wall
// there.
bool Is(const ClassMap& map, int x, int y, int cls) {
    return map.Holds(x, y) && map.At(x, y) == cls;
}

std::string At(int x, int y) { return "(" + std::to_string(x) + ", " + std::to_string(y) + ")"; }

// Starts with a space so it can follow a tile's description directly.
std::string Of(const TakenBlock& b) {
    return " of the class-" + std::to_string(b.cls) + " block at " + At(b.x, b.y);
}

// What the last write left on a cell: the pass, the origin of its block or stamp (the
// cell itself for passes 1 and 6), the tile, and the words that explain it.
struct Cell {
    CellRule rule = CellRule::None;
    int x0 = 0, y0 = 0;
    int tile = 0;
    std::string words = "no rule wrote it: it keeps the tile it held";
};

struct Result {
    std::vector<Cell> cells;        // row-major
    std::vector<TakenBlock> blocks; // in pass order, with their draws
};

// The whole run; the words only when asked for.
Result Run(const ClassMap& map, const Draws& draw, bool withWords) {
    Result result;
    // One entry per cell, left at `Cell`'s defaults until some pass writes it.
    result.cells.resize(map.classes.size());
    // Writes off the map are dropped, which lets a stamp hang over the last row or column. `words`
    // is a callable, so its text is built only when `withWords` is set; otherwise the words stay
    // empty. Each write replaces the whole cell, so the last pass to touch a cell decides its
    // entry.
    const auto write = [&](int x, int y, CellRule rule, int x0, int y0, int tile, auto words) {
        if (!map.Holds(x, y)) return;
        Cell& cell = result.cells[static_cast<std::size_t>(y * map.width + x)];
        cell = {rule, x0, y0, tile, withWords ? std::string(words()) : std::string()};
    };
    // Visits cells row-major, passing the class widened to int.
    const auto eachCell = [&](auto visit) {
        for (int y = 0; y < map.height; ++y)
            for (int x = 0; x < map.width; ++x) visit(x, y, int{map.At(x, y)});
    };

    eachCell([&](int x, int y, int cls) {
        // Bytes from 11 up lie past the table and get no base tile either.
        if (cls < 11 && kBaseTile[cls] >= 0)
            write(x, y, CellRule::Base, x, y, kBaseTile[cls],
                  [&] { return "the base tile of class " + std::to_string(cls); });
    });

    // Every class-8 origin stamps a 2 × 2 square however far its block reaches, and takes no draw.
    // The listed block is cut to that square even where part of it lies off the map.
    for (TakenBlock b : BlocksOf(map, 8)) {
        b.xEnd = b.x + 1;
        b.yEnd = b.y + 1;
        result.blocks.push_back(b);
        for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx)
                write(b.x + dx, b.y + dy, CellRule::Stamp, b.x, b.y, kStampTile[dy][dx], [&] {
                    return std::string("the ") + kStampCorner[dy][dx] + " corner of the stamp at " +
                           At(b.x, b.y);
                });
    }

    // Within a block only cells of the pass's class are written, so these passes never cover
    // another class; other cells in the rectangle keep earlier tiles.
    for (const VariantPass& pass : kVariantPasses)
        for (TakenBlock b : BlocksOf(map, pass.cls)) {
            // One draw per block, taken before any cell is written. For example, class 5 with a
            // draw of 2 gives 26 + 2 % 4 = 28, which the words call variant 3 of 4.
            const int variant = static_cast<int>(draw(b, 0) % static_cast<unsigned>(pass.count));
            b.variant = pass.first + variant;
            result.blocks.push_back(b);
            for (int y = b.y; y <= b.yEnd; ++y)
                for (int x = b.x; x <= b.xEnd; ++x)
                    if (map.At(x, y) == pass.cls)
                        write(x, y, pass.rule, b.x, b.y, b.variant, [&] {
                            return "variant " + std::to_string(variant + 1) + " of " +
                                   std::to_string(pass.count) + Of(b);
                        });
        }

    // Frames write every cell of the rectangle, whatever its class. Draw 0 picks the set and draw
    // 1 the inner tile, in that order: draws 3 and 50 give frame 32 + 8 × 3 = 56 and inner 96 + 50
    // % 44 = 102.
    for (TakenBlock b : BlocksOf(map, 6)) {
        const int set = static_cast<int>(draw(b, 0) % 8);
        b.frame = 32 + 8 * set;
        b.inner = 96 + static_cast<int>(draw(b, 1) % 44);
        result.blocks.push_back(b);
        // `thin` changes only the words; such blocks take the inner tile throughout anyway.
        const bool thin = b.x == b.xEnd || b.y == b.yEnd;
        for (int y = b.y; y <= b.yEnd; ++y)
            for (int x = b.x; x <= b.xEnd; ++x) {
                const FramePosition* at = nullptr;
                // The entries are distinct combinations, so at most one can match a cell.
                for (const FramePosition& p : kFramePositions)
                    if (p.top == (y == b.y) && p.bottom == (y == b.yEnd) && p.left == (x == b.x) &&
                        p.right == (x == b.xEnd))
                        at = &p;
                if (at != nullptr)
                    write(x, y, CellRule::Frame, b.x, b.y, b.frame + at->add, [&] {
                        return "the " + std::string(at->name) + " of frame set " +
                               std::to_string(set) + Of(b);
                    });
                else
                    write(x, y, CellRule::Frame, b.x, b.y, b.inner, [&] {
                        return "the inner tile" + Of(b) + (thin ? ", one cell thick" : "");
                    });
            }
    }

    // Pass 6 runs after stamps and frames, so it can rewrite a class-0 cell they covered.
    const auto wall = [&](int x, int y) { return Is(map, x, y, 1) || Is(map, x, y, 2); };
    eachCell([&](int x, int y, int cls) {
        if (cls != 0) return;
        // Only an exact match writes; otherwise the cell keeps what earlier passes left it.
        for (const BorderRow& row : kBorderRows)
            if (row.a == wall(x, y - 1) && row.b == wall(x, y + 1) && row.l == wall(x - 1, y) &&
                row.r == wall(x + 1, y))
                write(x, y, CellRule::Border, x, y, row.tile,
                      [&] { return std::string("ground with a wall ") + row.walls; });
    });

    // Pass 7 runs last and writes every cell of each class-1 rectangle, so it overrides every
    // earlier pass there.
    for (TakenBlock b : BlocksOf(map, 1)) {
        // Silver (class 2) is looked for only at the two ends of the block's first row, and above
        // and below its first column.
        const bool left = Is(map, b.x - 1, b.y, 2), right = Is(map, b.xEnd + 1, b.y, 2);
        const bool above = Is(map, b.x, b.y - 1, 2), below = Is(map, b.x, b.yEnd + 1, 2);
        // Silver to a side wins: a block with silver both beside it and above it gets stripes
        // across.
        const bool leftRight = left || right, aboveBelow = !leftRight && (above || below);
        b.stripes = leftRight    ? TakenBlock::Stripes::Across
                    : aboveBelow ? TakenBlock::Stripes::Along
                                 : TakenBlock::Stripes::None;
        result.blocks.push_back(b);
        // Thickness counts rows for stripes across and columns for stripes along.
        const int thickness = leftRight ? b.yEnd - b.y + 1 : b.xEnd - b.x + 1;
        const std::string unit = leftRight ? "row" : "column";
        // Used only in the words; when no silver is found, this string is never read.
        const std::string silver = left && right    ? "silver at both ends"
                                   : left           ? "silver at its left end"
                                   : right          ? "silver at its right end"
                                   : above && below ? "silver above and below it"
                                   : above          ? "silver above it"
                                                    : "silver below it";
        const std::string thick =
            std::to_string(thickness) + " " + unit + (thickness == 1 ? "" : "s") + " thick";
        for (int y = b.y; y <= b.yEnd; ++y)
            for (int x = b.x; x <= b.xEnd; ++x) {
                // For stripes across, the offset is the cell's row within the block; for stripes
                // along, its column.
                const int offset = leftRight ? y - b.y : x - b.x;
                const bool odd = (leftRight ? x : y) % 2 != 0;
                if (!leftRight && !aboveBelow) {
                    write(x, y, CellRule::Stripe, b.x, b.y, 0,
                          [&] { return "the plain fill" + Of(b) + ": no silver at its ends"; });
                } else if (thickness > 4) {
                    write(x, y, CellRule::Stripe, b.x, b.y, 0, [&] {
                        return "the plain fill" + Of(b) + ": " + silver + ", but " + thick +
                               ", too thick for stripes";
                    });
                } else {
                    // Picks the table by direction and parity, then the entry by thickness and
                    // offset. For example, stripes along, 2 columns thick, in an odd row at offset
                    // 0, give `kAboveBelowOdd[1][0]` = 2.
                    const int tile = (leftRight ? (odd ? kLeftRightOdd : kLeftRightEven)
                                                : (odd ? kAboveBelowOdd
                                                       : kAboveBelowEven))[thickness - 1][offset];
                    write(x, y, CellRule::Stripe, b.x, b.y, tile, [&] {
                        std::string text = "stripe piece " + std::to_string(tile) + Of(b) + ": " +
                                           silver + ", " + thick;
                        // A block one cell thick gives no row or column number in its words.
                        if (thickness > 1)
                            text += ", " + unit + " " + std::to_string(offset + 1) + " of " +
                                    std::to_string(thickness) + " in " +
                                    (odd ? "an odd " : "an even ") + (leftRight ? "column" : "row");
                        return text;
                    });
                }
            }
    }
    return result;
}

} // namespace reference

// Maps of every kind the rectangle passes meet: single cells of any byte, rectangles
// painted over each other, nested L-shapes whose rectangles all reach the far corner;
// wider than a bitmap word and than a grid row, and as thin as one cell.
ClassMap RandomMap(std::mt19937& rng) {
    // 63, 64 and 65 straddle a bitmap word and 130 spans two. 300 exceeds `MaxMapSide`, so such
    // maps skip the run and the local checks.
    static constexpr int kSides[] = {1, 2, 7, 63, 64, 65, 130, 300};
    const auto below = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    ClassMap map;
    map.width = below(3) == 0 ? kSides[below(8)] : 1 + below(40);
    map.height = below(3) == 0 ? kSides[below(8)] : 1 + below(40);
    // Caps the area at 20000 cells: a 300 × 300 draw becomes 300 × 66.
    if (map.width * map.height > 20000) map.height = 20000 / map.width;
    map.classes.assign(static_cast<std::size_t>(map.width * map.height), 0);
    const auto cell = [&](int x, int y) -> std::uint8_t& {
        return map.classes[static_cast<std::size_t>(y * map.width + x)];
    };
    // Mostly classes 0 to 10; one time in 13, a byte from 11 to 255, which no rule handles.
    const auto any = [&] {
        return static_cast<std::uint8_t>(below(13) == 0 ? 11 + below(245) : below(11));
    };
    switch (below(3)) {
    case 0:
        // Independent noise, giving many single-cell blocks.
        for (std::uint8_t& c : map.classes) c = any();
        break;
    case 1:
        // Up to 59 overlapping rectangles of up to 20 × 20, clipped to the map; a count of zero
        // leaves the map all class 0.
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
        // `min(x, y) / thickness` alternates a and b in L-shaped bands around the top-left corner.
        // With thickness 2, cells whose smaller coordinate is 0 or 1 are a and 2 or 3 are b, and
        // each band's row and column run to the far edges.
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
        // Seed 1 with scan draws, matching `BlocksTaken(map, 1u)` below.
        SeededRandom random(1);
        const reference::Result run = reference::Run(map, reference::ScanDraws(random), false);
        const std::vector<reference::Cell>& expected = run.cells;
        const std::vector<CellWriter> writers = FinalWriters(map);
        ASSERT_EQ(writers.size(), expected.size()) << where;
        std::vector<bool> cells(expected.size());
        const reference::Cell* firstCover = nullptr;
        int noTile = 0, covered = 0;
        std::size_t firstNoTile = 0, firstCovered = 0;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const reference::Cell& w = expected[i];
            // Only the rule and origin are compared, since `FinalWriters` works from the classes
            // and gives no tiles.
            ASSERT_TRUE(writers[i].rule == w.rule && writers[i].x0 == w.x0 && writers[i].y0 == w.y0)
                << where << ", cell " << i % static_cast<std::size_t>(map.width) << ", "
                << i / static_cast<std::size_t>(map.width);
            // A cell counts as covered when a stamp, frame or stripe from another class's block
            // wrote it last. Variant, base and border writes are always of the cell's own class.
            const bool covers = (w.rule == CellRule::Stamp || w.rule == CellRule::Frame ||
                                 w.rule == CellRule::Stripe) &&
                                map.classes[i] != map.At(w.x0, w.y0);
            // `noTile++ == 0` keeps the index of the first such cell only; in row-major order that
            // is the topmost, then leftmost.
            if (w.rule == CellRule::None && noTile++ == 0) firstNoTile = i;
            if (covers && covered++ == 0) {
                firstCovered = i;
                firstCover = &w;
            }
            cells[i] = w.rule == CellRule::None || covers;
        }
        EXPECT_EQ(ShapeFindingCells(map), cells) << where;
        const std::vector<ShapeFinding> findings = ShapeFindings(map);
        // At most two findings, one for each kind that occurs.
        ASSERT_EQ(findings.size(), std::size_t{noTile > 0} + std::size_t{covered > 0}) << where;
        const auto index = [&](const ShapeFinding& f) {
            return static_cast<std::size_t>(f.y * map.width + f.x);
        };
        if (noTile > 0) {
            // The no-tile finding leads and the covered one trails, so with only one kind present,
            // front and back are the same finding.
            EXPECT_EQ(findings.front().kind, ShapeFinding::Kind::NoTile) << where;
            EXPECT_EQ(findings.front().count, noTile) << where;
            EXPECT_EQ(index(findings.front()), firstNoTile) << where;
        }
        if (covered > 0) {
            EXPECT_EQ(findings.back().kind, ShapeFinding::Kind::Covered) << where;
            EXPECT_EQ(findings.back().count, covered) << where;
            EXPECT_EQ(index(findings.back()), firstCovered) << where;
            // The message must end by naming the origin of the block that last wrote the first
            // covered cell.
            const std::string under = " block at (" + std::to_string(firstCover->x0) + ", " +
                                      std::to_string(firstCover->y0) + ")";
            EXPECT_TRUE(findings.back().message.ends_with(under)) << findings.back().message;
        }
        // Only maps that `Generate` can hold are run; the run's findings must match the static
        // ones field by field.
        if (map.width <= MaxMapSide && map.height <= MaxMapSide) {
            const std::vector<ShapeFinding> told = RunFindings(map);
            ASSERT_EQ(told.size(), findings.size()) << where;
            for (std::size_t i = 0; i < told.size(); ++i)
                EXPECT_TRUE(told[i].kind == findings[i].kind &&
                            told[i].count == findings[i].count && told[i].x == findings[i].x &&
                            told[i].y == findings[i].y && told[i].message == findings[i].message)
                    << where << ": " << told[i].message << " against " << findings[i].message;
        }
        const std::vector<TakenBlock>& blocks = run.blocks;
        // `BlocksTaken` must list blocks in the order `reference::Run` appends them, each with the
        // values its draws gave.
        const std::vector<TakenBlock> taken = BlocksTaken(map, 1u);
        ASSERT_EQ(taken.size(), blocks.size()) << where;
        const auto fields = [](const TakenBlock& b) {
            return std::vector<int>{b.cls,   b.x,     b.y,
                                    b.xEnd,  b.yEnd,  b.variant,
                                    b.frame, b.inner, static_cast<int>(b.stripes)};
        };
        for (std::size_t i = 0; i < taken.size(); ++i)
            EXPECT_EQ(fields(taken[i]), fields(blocks[i])) << where << ", block " << i;
        // Local draws pack the origin in bytes, as a map's cells are.
        if (map.width > MaxMapSide || map.height > MaxMapSide) continue;
        // The round number is the local seed, so each round's keys differ.
        const std::vector<TakenBlock> local =
            reference::Run(map, reference::LocalDraws(static_cast<std::uint32_t>(round)), false)
                .blocks;
        const std::vector<TakenBlock> takenLocal =
            BlocksTaken(map, static_cast<std::uint32_t>(round), Variants::Local);
        ASSERT_EQ(takenLocal.size(), local.size()) << where;
        for (std::size_t i = 0; i < local.size(); ++i)
            EXPECT_EQ(fields(takenLocal[i]), fields(local[i])) << where << ", local block " << i;
    }
}

// Small maps of rectangles painted over each other, thick and thin, of every class and
// now and then of a byte that is none, so that every entry of the rules' tables is met.
ClassMap SmallMap(std::mt19937& rng) {
    const auto below = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    // Classes 0, 1 and 2, the ones passes 6 and 7 look for beside each other, come up most; 11 and
    // 200 are bytes with no rule.
    static constexpr std::uint8_t kPaints[] = {0, 0, 0, 1, 1, 1, 2, 2,  2,  3,
                                               4, 5, 6, 6, 7, 8, 9, 10, 11, 200};
    ClassMap map;
    map.width = 1 + below(14);
    map.height = 1 + below(14);
    map.classes.assign(static_cast<std::size_t>(map.width * map.height), 0);
    // `i` runs from `below(12)` down to 0, so 1 to 12 rectangles, each up to 6 × 6.
    for (int i = below(12); i >= 0; --i) {
        const std::uint8_t cls = kPaints[below(static_cast<int>(std::size(kPaints)))];
        const int x0 = below(map.width), y0 = below(map.height);
        const int x1 = std::min(map.width, x0 + 1 + below(6));
        const int y1 = std::min(map.height, y0 + 1 + below(6));
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                map.classes[static_cast<std::size_t>(y * map.width + x)] = cls;
    }
    return map;
}

// The passes and the explanations, each against the reference: after a run, every
// cell's tile and rule, and the words that explain them; every other map with local
// variants.
TEST_F(Explain, PassesAndExplanationsFollowTheReferenceRules) {
    std::mt19937 rng(5);
    std::set<int> tilesMet;
    std::set<std::string> framePiecesMet;
    for (int round = 0; round < 3000; ++round) {
        const ClassMap map = SmallMap(rng);
        const auto seed = static_cast<std::uint32_t>(rng());
        // Odd rounds use local draws and even rounds scan draws.
        const Variants variants = round % 2 ? Variants::Local : Variants::Scan;
        // Built each round but read only in scan mode.
        SeededRandom random(seed);
        const reference::Result expected =
            reference::Run(map,
                           variants == Variants::Local ? reference::LocalDraws(seed)
                                                       : reference::ScanDraws(random),
                           true);
        Generate(map, seed, variants);
        for (int y = 0; y < map.height; ++y)
            for (int x = 0; x < map.width; ++x) {
                const reference::Cell& cell =
                    expected.cells[static_cast<std::size_t>(y * map.width + x)];
                // The reference gives an unwritten cell tile 0, which the fresh map must also
                // hold.
                ASSERT_EQ(int{TileGrid[CellIndex(x, y)]}, cell.tile)
                    << "round " << round << ", cell " << x << ", " << y << ": " << cell.words;
                ASSERT_EQ(RuleGrid[CellIndex(x, y)], static_cast<int>(cell.rule))
                    << "round " << round << ", cell " << x << ", " << y << ": " << cell.words;
                // `ExplainCell` gets the run's rule and tile and must rebuild the reference's
                // words from the classes alone.
                ASSERT_EQ(ExplainCell(map, cell.rule, static_cast<std::uint8_t>(cell.tile), x, y),
                          cell.words)
                    << "round " << round << ", cell " << x << ", " << y;
                // Unwritten cells hold 0 as well, so they are left out, or tile 0 would count as
                // met without any rule writing it.
                if (cell.rule != CellRule::None) tilesMet.insert(cell.tile);
                // Keeps the piece's name, the text before " of frame", so each of the eight
                // positions counts once.
                if (cell.rule == CellRule::Frame && !cell.words.starts_with("the inner"))
                    framePiecesMet.insert(cell.words.substr(0, cell.words.find(" of frame")));
            }
    }
    // Every tile of the tables but the inner tiles and frame sets came up, and each
    // frame piece.
    for (const int tile : {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10,  16,  17,  18,  19,  20, 21,
                           22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 103, 148, 149, 164, 165, 166})
        EXPECT_TRUE(tilesMet.contains(tile)) << tile;
    EXPECT_EQ(framePiecesMet.size(), std::size(reference::kFramePositions));
}

// The explainer of a map says, of every cell, what ExplainCell says: for the rule and
// tile a run gave the cell, and for every rule with that tile (the frame's where it is a
// frame or inner tile), so that the block of each class named is looked up at every
// cell; maps wider than a bitmap word too.
TEST_F(Explain, ExplainerSaysWhatExplainCellSaysOfEveryCell) {
    std::mt19937 rng(11);
    for (int round = 0; round < 300; ++round) {
        ClassMap map = SmallMap(rng);
        // Every tenth round replaces the small map with one 70 to 129 cells wide.
        if (round % 10 == 0) {
            // Wide and nested: rectangles of the block-forming classes over each other.
            map.width = 70 + static_cast<int>(rng() % 60);
            map.height = 20 + static_cast<int>(rng() % 20);
            map.classes.assign(static_cast<std::size_t>(map.width * map.height), 0);
            // Classes that form blocks, plus 0 so that ground shows between them.
            static constexpr std::uint8_t kPaints[] = {1, 2, 3, 5, 6, 8, 0};
            for (int i = 0; i < 60; ++i) {
                const std::uint8_t cls = kPaints[rng() % std::size(kPaints)];
                const int x0 = static_cast<int>(rng() % static_cast<unsigned>(map.width));
                const int y0 = static_cast<int>(rng() % static_cast<unsigned>(map.height));
                const int x1 = std::min(map.width, x0 + 1 + static_cast<int>(rng() % 40));
                const int y1 = std::min(map.height, y0 + 1 + static_cast<int>(rng() % 12));
                for (int y = y0; y < y1; ++y)
                    for (int x = x0; x < x1; ++x)
                        map.classes[static_cast<std::size_t>(y * map.width + x)] = cls;
            }
        }
        const Variants variants = round % 2 ? Variants::Local : Variants::Scan;
        Generate(map, static_cast<std::uint32_t>(rng()), variants);
        // Built once per map from the classes alone, then asked about every cell.
        const CellExplainer explainer(map);
        for (int y = 0; y < map.height; ++y)
            for (int x = 0; x < map.width; ++x) {
                const auto run = static_cast<CellRule>(RuleGrid[CellIndex(x, y)]);
                const std::uint8_t tile = TileGrid[CellIndex(x, y)];
                ASSERT_EQ(explainer.Explain(run, tile, x, y), ExplainCell(map, run, tile, x, y))
                    << "round " << round << ", cell " << x << ", " << y;
                for (int rule = 0; rule <= static_cast<int>(CellRule::Stripe); ++rule) {
                    // A frame's words need a frame or inner tile.
                    if (static_cast<CellRule>(rule) == CellRule::Frame &&
                        tile < rules::kFrameFirst && !rules::IsInnerTile(tile))
                        continue;
                    ASSERT_EQ(explainer.Explain(static_cast<CellRule>(rule), tile, x, y),
                              ExplainCell(map, static_cast<CellRule>(rule), tile, x, y))
                        << "round " << round << ", cell " << x << ", " << y << ", rule " << rule;
                }
            }
    }
}

TEST(BlocksTaken, InPassOrderWithTheirDraws) {
    const ClassMap map = Classes({"88066630", "88066633", "21066655", "04000000"});
    // Draws are taken in pass order: the class-3 block takes 1, the class-5 block 2, and the
    // class-6 block 3 and then 50; stamps and stripes take none.
    ScriptedDraws draws{1, 2, 3, 50};
    const std::vector<TakenBlock> blocks = BlocksTaken(map, draws);
    // One stamp, one block each of classes 3, 5 and 6, and the single class-1 cell at (1, 2); the
    // class-3 cell (7, 1) is not an origin, since (6, 1) to its left is class 3.
    ASSERT_EQ(blocks.size(), 5u);
    const auto at = [&](std::size_t i) {
        const TakenBlock& b = blocks[i];
        return std::vector<int>{b.cls, b.x, b.y, b.xEnd, b.yEnd, b.variant, b.frame, b.inner};
    };
    // The stamp's block is cut to 2 × 2 and holds no draws.
    EXPECT_EQ(at(0), (std::vector<int>{8, 0, 0, 1, 1, 0, 0, 0}));
    // 1 % 2 = 1 gives 30 + 1 = 31. Below, 2 % 4 = 2 gives 28; 3 % 8 = 3 gives frame 56, and 50 %
    // 44 = 6 gives inner 102.
    EXPECT_EQ(at(1), (std::vector<int>{3, 6, 0, 6, 1, 31, 0, 0}));
    EXPECT_EQ(at(2), (std::vector<int>{5, 6, 2, 7, 2, 28, 0, 0}));
    EXPECT_EQ(at(3), (std::vector<int>{6, 3, 0, 5, 2, 0, 56, 102}));
    EXPECT_EQ(at(4), (std::vector<int>{1, 1, 2, 1, 2, 0, 0, 0}));
    // Its left neighbour (0, 2) is class 2, so the stripes go across.
    EXPECT_EQ(blocks[4].stripes, TakenBlock::Stripes::Across);
}

} // namespace
} // namespace korvane::test

namespace korvane::test {
namespace {

TEST_F(Explain, StripesSayTheirCaseThicknessAndParity) {
    // The first seven rows are the worked example. The last five add a five-row class-1 block at
    // (0, 7), with silver only at its right end, at (6, 7).
    PaintClasses({"02112000", "02112000", "02112000", "00000222", "00000111", "00000111",
                  "00000222", "11111120", "11111100", "11111100", "11111100", "11111100"});
    Step2Execute(1u);
    const ClassMap map = CurrentClasses();
    const auto explain = [&](int x, int y) {
        return ExplainCell(map, static_cast<CellRule>(RuleGrid[CellIndex(x, y)]),
                           TileGrid[CellIndex(x, y)], x, y);
    };
    // The block at (2, 0) covers columns 2 to 3 of rows 0 to 2, with class 2 at (1, 0) and (4, 0).
    // At (3, 1) the offset is 1 and column 3 is odd, so `kLeftRightOdd[2][1]` gives 1.
    EXPECT_EQ(explain(3, 1), "stripe piece 1 of the class-1 block at (2, 0): silver at both ends, "
                             "3 rows thick, row 2 of 3 in an odd column");
    // The block at (5, 4) covers columns 5 to 7 of rows 4 and 5, with class 2 above and below. At
    // (6, 4) the offset is 1 and row 4 is even, so `kAboveBelowEven[2][1]` gives 7.
    EXPECT_EQ(explain(6, 4), "stripe piece 7 of the class-1 block at (5, 4): silver above and "
                             "below it, 3 columns thick, column 2 of 3 in an even row");
    // This block runs along row 7 to x = 5 and down to y = 11: five rows, one more than the tables
    // hold.
    EXPECT_EQ(explain(0, 8), "the plain fill of the class-1 block at (0, 7): silver at its right "
                             "end, but 5 rows thick, too thick for stripes");
    // Class 2 lies above at (4, 2) and to the right at (5, 3), while the cells below and to the
    // left are class 0, which gives tile 18.
    EXPECT_EQ(explain(4, 3), "ground with a wall above and on its right");
}

} // namespace
} // namespace korvane::test
