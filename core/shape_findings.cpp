// The shape findings: which cells no pass writes, and which take their tile from a
// block of another class, told from the classes alone or from a run's RuleGrid.
#include "class_scan.hpp"

#include <utility>

namespace korvane {

using scan::At;
using scan::Blocks;
using scan::InUse;
using scan::Load8;
using scan::PaintBack;
using scan::Rect;
using scan::ScratchBlocks;
using scan::Word;
using scan::ZeroBytes;

namespace {

// Calls write(row, first, last, rule, block) for runs of cells of a row that a block pass
// or pass 6 writes, each cell once, with the write that stands on it (block is the cell
// itself for pass 6), and leaves those cells marked in blocks.written; every other cell
// has its base tile or none. The passes go from the last back, so a cell is given to the
// first write found.
template <typename Write> void StandingWrites(const ClassMap& map, Blocks& blocks, Write write) {
    blocks.Find(map);
    const int words = blocks.words;
    const auto paintAll = [&](std::uint8_t cls, CellRule rule) {
        PaintBack(
            map, blocks.of[cls], words, blocks.written,
            [&](const Rect& r, int row, int first, int last) { write(row, first, last, rule, r); });
    };
    // Cells of other classes in the rectangles stay as they are, so the pass's own
    // bitmap marks the rectangles and the shared one only the cells written.
    const auto paintOwn = [&](std::uint8_t cls, CellRule rule) {
        if (blocks.of[cls].empty()) return;
        blocks.painted.assign(blocks.written.size(), 0);
        PaintBack(map, blocks.of[cls], words, blocks.painted,
                  [&](const Rect& r, int row, int first, int last) {
                      const std::uint8_t* classes =
                          map.classes.data() + static_cast<std::size_t>(row) * map.width;
                      for (int x = first; x <= last; ++x)
                          if (classes[x] == cls && !blocks.Written(x, row)) {
                              write(row, x, x, rule, r);
                              blocks.MarkWritten(x, row);
                          }
                  });
    };
    paintAll(rules::kStriped, CellRule::Stripe);
    static_assert(rules::kGround == 0, "the scan finds the ground as zero bytes");
    if (blocks.Has(rules::kGround) && (blocks.Has(rules::kStriped) || blocks.Has(rules::kSilver))) {
        static constexpr auto kWall = [] {
            std::array<std::uint8_t, 256> wall{};
            for (int cls = 0; cls < 256; ++cls) wall[cls] = rules::IsWall(cls);
            return wall;
        }();
        const int width = map.width;
        for (int y = 0; y < map.height; ++y) {
            const std::uint8_t* row = map.classes.data() + static_cast<std::size_t>(y) * width;
            for (int x0 = 0; x0 < width; x0 += 8)
                for (Word zero = ZeroBytes(Load8(row, x0, width)) & InUse(x0, width); zero != 0;
                     zero &= zero - 1) {
                    const int x = x0 + std::countr_zero(zero) / 8;
                    if (blocks.Written(x, y)) continue;
                    const unsigned sides =
                        (y > 0 && kWall[row[x - width]] ? rules::kAbove : 0u) |
                        (y + 1 < map.height && kWall[row[x + width]] ? rules::kBelow : 0u) |
                        (x > 0 && kWall[row[x - 1]] ? rules::kLeft : 0u) |
                        (x + 1 < width && kWall[row[x + 1]] ? rules::kRight : 0u);
                    if (rules::kBorderTile[sides] < 0) continue;
                    write(y, x, x, CellRule::Border, Rect{x, y, x, y});
                    blocks.MarkWritten(x, y);
                }
        }
    }
    paintAll(rules::kFramed, CellRule::Frame);
    paintOwn(rules::kVariant5.cls, rules::kVariant5.rule);
    paintOwn(rules::kVariant3.cls, rules::kVariant3.rule);
    paintAll(rules::kStamped, CellRule::Stamp);
}

// Calls visit(x, y) for each cell no pass writes, in reading order, after StandingWrites.
template <typename Visit>
void ForEachUnwritten(const ClassMap& map, const Blocks& blocks, Visit visit) {
    for (int y = 0; y < map.height; ++y)
        for (int word = 0; word < blocks.words; ++word) {
            const std::size_t i =
                static_cast<std::size_t>(y) * blocks.words + static_cast<std::size_t>(word);
            for (Word left = blocks.noBase[i] & ~blocks.written[i]; left != 0; left &= left - 1)
                visit(word * 64 + std::countr_zero(left), y);
        }
}

constexpr bool Covers(CellRule rule) {
    return rule == CellRule::Stamp || rule == CellRule::Frame || rule == CellRule::Stripe;
}

std::string Plural(int count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The findings' lines, from their counts and first cells; cover is the block (its class
// and origin) whose write stands on the first covered cell.
std::vector<ShapeFinding> Said(ShapeFinding noTile, std::uint8_t noTileClass, ShapeFinding covered,
                               std::uint8_t coveredClass, std::uint8_t coverClass, int coverX,
                               int coverY) {
    std::vector<ShapeFinding> findings;
    if (noTile.count > 0) {
        const bool one = noTile.count == 1;
        noTile.message = Plural(noTile.count, "cell", "cells") +
                         (one ? " gets no tile from the rules and keeps the tile it held"
                              : " get no tile from the rules and keep the tile they held") +
                         "; the first is at " + At(noTile.x, noTile.y) + ", class " +
                         std::to_string(noTileClass);
        findings.push_back(std::move(noTile));
    }
    if (covered.count > 0) {
        const bool one = covered.count == 1;
        covered.message = Plural(covered.count, "cell", "cells") +
                          (one ? " takes its tile" : " take their tile") +
                          " from a block of another class; the first is at " +
                          At(covered.x, covered.y) + ", class " + std::to_string(coveredClass) +
                          ", under the class-" + std::to_string(coverClass) + " block at " +
                          At(coverX, coverY);
        findings.push_back(std::move(covered));
    }
    return findings;
}

std::uint8_t GridClass(int x, int y) { return ClassGrid[CellIndex(x, y)]; }

// The origin of the last block of class cls in scan order whose rectangle covers (x, y),
// on ClassGrid. A rectangle holds its origin's row of cls cells, so in each row at most
// the start of the run through column x can be the origin.
std::pair<int, int> LastCoveringOrigin(std::uint8_t cls, int x, int y) {
    for (int oy = y; oy >= 0; --oy) {
        if (GridClass(x, oy) != cls) continue;
        int ox = x;
        while (ox > 0 && GridClass(ox - 1, oy) == cls) --ox;
        if (oy > 0 && GridClass(ox, oy - 1) == cls) continue;
        int yEnd = oy;
        while (yEnd < y && GridClass(ox, yEnd + 1) == cls) ++yEnd;
        if (yEnd == y) return {ox, oy};
    }
    return {x, y}; // not reached after a run: a written cell has its block
}

} // namespace

std::vector<CellWriter> FinalWriters(const ClassMap& map) {
    std::vector<CellWriter> writers(map.classes.size());
    const auto at = [&](int x, int y) -> CellWriter& {
        return writers[static_cast<std::size_t>(y) * static_cast<std::size_t>(map.width) +
                       static_cast<std::size_t>(x)];
    };
    Blocks& blocks = ScratchBlocks();
    StandingWrites(map, blocks, [&](int y, int first, int last, CellRule rule, const Rect& r) {
        for (int x = first; x <= last; ++x) at(x, y) = {rule, r.x, r.y};
    });
    for (int y = 0; y < map.height; ++y)
        for (int x = 0; x < map.width; ++x)
            if (!blocks.Written(x, y) && rules::HasBaseTile(map.At(x, y)))
                at(x, y) = {CellRule::Base, x, y};
    return writers;
}

std::vector<ShapeFinding> ShapeFindings(const ClassMap& map) {
    ShapeFinding noTile{ShapeFinding::Kind::NoTile, 0, 0, 0, {}};
    ShapeFinding covered{ShapeFinding::Kind::Covered, 0, 0, 0, {}};
    // The rectangles come from the last back, so the first covered cell is the one of
    // the lowest index, not the first found.
    std::size_t firstCovered = map.classes.size();
    Rect firstCover{};
    Blocks& blocks = ScratchBlocks();
    StandingWrites(map, blocks, [&](int y, int first, int last, CellRule rule, const Rect& r) {
        if (!Covers(rule)) return;
        const std::size_t start = static_cast<std::size_t>(y) * static_cast<std::size_t>(map.width);
        const std::uint8_t* row = map.classes.data() + start;
        const std::uint8_t cls = map.At(r.x, r.y);
        int count = 0, firstX = -1;
        for (int x = first; x <= last; ++x)
            if (row[x] != cls && count++ == 0) firstX = x;
        covered.count += count;
        if (count > 0 && start + static_cast<std::size_t>(firstX) < firstCovered) {
            firstCovered = start + static_cast<std::size_t>(firstX);
            firstCover = r;
        }
    });
    ForEachUnwritten(map, blocks, [&](int x, int y) {
        if (noTile.count++ == 0) {
            noTile.x = x;
            noTile.y = y;
        }
    });
    if (covered.count > 0) {
        covered.x = static_cast<int>(firstCovered % static_cast<std::size_t>(map.width));
        covered.y = static_cast<int>(firstCovered / static_cast<std::size_t>(map.width));
    }
    const auto classAt = [&](const ShapeFinding& f) {
        return f.count > 0 ? map.At(f.x, f.y) : std::uint8_t{0};
    };
    return Said(noTile, classAt(noTile), covered, classAt(covered),
                covered.count > 0 ? map.At(firstCover.x, firstCover.y) : std::uint8_t{0},
                firstCover.x, firstCover.y);
}

std::vector<ShapeFinding> RunShapeFindings() {
    ShapeFinding noTile{ShapeFinding::Kind::NoTile, 0, 0, 0, {}};
    ShapeFinding covered{ShapeFinding::Kind::Covered, 0, 0, 0, {}};
    constexpr auto kStamp = static_cast<std::uint8_t>(CellRule::Stamp);
    constexpr auto kFrame = static_cast<std::uint8_t>(CellRule::Frame);
    constexpr auto kStripe = static_cast<std::uint8_t>(CellRule::Stripe);
    const int width = MapWidth, height = MapHeight;
    int rowNoTile = 0, rowCovered = 0;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* classes = &ClassGrid[CellIndex(0, y)];
        const std::uint8_t* rules = &RuleGrid[CellIndex(0, y)];
        // A row like the one above counts as much and holds no first cell.
        if (y == 0 ||
            std::memcmp(classes, classes - GridStride, static_cast<std::size_t>(width)) != 0 ||
            std::memcmp(rules, rules - GridStride, static_cast<std::size_t>(width)) != 0) {
            // Byte counters, as a row holds at most 255 cells: the loop then runs on
            // many cells at once.
            std::uint8_t none = 0, cover = 0;
            for (int x = 0; x < width; ++x) {
                const std::uint8_t rule = rules[x], cls = classes[x];
                none += rule == 0;
                cover += (rule == kStamp && cls != rules::kStamped) |
                         (rule == kFrame && cls != rules::kFramed) |
                         (rule == kStripe && cls != rules::kStriped);
            }
            rowNoTile = none;
            rowCovered = cover;
            const auto first = [&](ShapeFinding& f, auto is) {
                if (f.count > 0) return;
                for (int x = 0;; ++x)
                    if (is(rules[x], classes[x])) {
                        f.x = x;
                        f.y = y;
                        return;
                    }
            };
            if (rowNoTile > 0)
                first(noTile, [](std::uint8_t rule, std::uint8_t) { return rule == 0; });
            if (rowCovered > 0)
                first(covered, [](std::uint8_t rule, std::uint8_t cls) {
                    return (rule == kStamp && cls != rules::kStamped) ||
                           (rule == kFrame && cls != rules::kFramed) ||
                           (rule == kStripe && cls != rules::kStriped);
                });
        }
        noTile.count += rowNoTile;
        covered.count += rowCovered;
    }
    std::uint8_t coverClass = 0;
    std::pair<int, int> cover{};
    if (covered.count > 0) {
        const auto rule = static_cast<CellRule>(RuleGrid[CellIndex(covered.x, covered.y)]);
        if (rule == CellRule::Stamp) {
            // The corner the stamp wrote tells its origin.
            const auto corner = rules::StampCornerOf(TileGrid[CellIndex(covered.x, covered.y)]);
            coverClass = rules::kStamped;
            cover = {covered.x - (corner ? corner->dx : 0), covered.y - (corner ? corner->dy : 0)};
        } else {
            coverClass = rule == CellRule::Frame ? rules::kFramed : rules::kStriped;
            cover = LastCoveringOrigin(coverClass, covered.x, covered.y);
        }
    }
    const auto classAt = [](const ShapeFinding& f) {
        return f.count > 0 ? GridClass(f.x, f.y) : std::uint8_t{0};
    };
    return Said(noTile, classAt(noTile), covered, classAt(covered), coverClass, cover.first,
                cover.second);
}

std::vector<bool> ShapeFindingCells(const ClassMap& map) {
    std::vector<bool> cells(map.classes.size());
    const auto mark = [&](int x, int y) {
        cells[static_cast<std::size_t>(y) * static_cast<std::size_t>(map.width) +
              static_cast<std::size_t>(x)] = true;
    };
    Blocks& blocks = ScratchBlocks();
    StandingWrites(map, blocks, [&](int y, int first, int last, CellRule rule, const Rect& r) {
        if (!Covers(rule)) return;
        for (int x = first; x <= last; ++x)
            if (map.At(x, y) != map.At(r.x, r.y)) mark(x, y);
    });
    ForEachUnwritten(map, blocks, mark);
    return cells;
}

} // namespace korvane
