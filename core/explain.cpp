#include "explain.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace korvane {

namespace {

std::string At(int x, int y) {
    std::string at(1, '(');
    at += std::to_string(x);
    at += ", ";
    at += std::to_string(y);
    at += ')';
    return at;
}

bool IsOrigin(const ClassMap& map, int x, int y) {
    const std::uint8_t cls = map.At(x, y);
    return (y == 0 || map.At(x, y - 1) != cls) && (x == 0 || map.At(x - 1, y) != cls);
}

struct Rect {
    int x, y, xEnd, yEnd;
    bool Contains(int cx, int cy) const { return cx >= x && cx <= xEnd && cy >= y && cy <= yEnd; }
};

Rect RectAt(const ClassMap& map, int x, int y) {
    const std::uint8_t cls = map.At(x, y);
    Rect r{x, y, x, y};
    while (r.xEnd + 1 < map.width && map.At(r.xEnd + 1, y) == cls) ++r.xEnd;
    while (r.yEnd + 1 < map.height && map.At(x, r.yEnd + 1) == cls) ++r.yEnd;
    return r;
}

constexpr int kClasses = 11;

// Eight cells of a row at once, cell x + i in byte i.
using Word = std::uint64_t;
constexpr Word kLowBits = 0x7F7F7F7F7F7F7F7Fu;
constexpr Word kHighBits = ~kLowBits;

// Cells x to x + 7 of a row of width cells; bytes past its end are zero.
Word Load8(const std::uint8_t* row, int x, int width) {
    Word w = 0;
    if (width - x >= 8) {
        std::memcpy(&w, row + x, sizeof w);
    } else {
        std::uint8_t bytes[8] = {};
        std::memcpy(bytes, row + x, static_cast<std::size_t>(width - x));
        std::memcpy(&w, bytes, sizeof w);
    }
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    return w;
}

// The high bit of each byte that is zero, and no other bit.
Word ZeroBytes(Word w) { return ~(((w & kLowBits) + kLowBits) | w | kLowBits); }

// The high bits of the bytes of cells x to x + 7 that lie in the row.
Word InUse(int x, int width) {
    return width - x >= 8 ? kHighBits : kHighBits & ((Word{1} << 8 * (width - x)) - 1);
}

// The block origins of classes 1, 3, 5, 6 and 8 in scan order, with their rectangles
// (a stamp's is its 2 × 2, also past the map's edge), and which classes are present,
// found in one scan. Kept from map to map, so that its lists and bitmaps are not
// allocated again.
struct Blocks {
    std::array<std::vector<Rect>, kClasses> of;
    std::uint32_t present = 0;
    int words = 0;             // bitmap words per row
    std::vector<Word> written; // a bit per cell whose standing write is found
    std::vector<Word> painted; // a bit per cell a pass's later rectangles cover
    std::vector<Word> noBase;  // a bit per cell whose class has no base tile

    void Find(const ClassMap& map) {
        static constexpr bool kListed[kClasses] = {false, true,  false, true,  false, true,
                                                   true,  false, true,  false, false};
        for (auto& list : of) list.clear();
        present = 0;
        const int width = map.width;
        words = (width + 63) / 64;
        const std::size_t bitmap =
            static_cast<std::size_t>(words) * static_cast<std::size_t>(map.height);
        written.assign(bitmap, 0);
        noBase.assign(bitmap, 0);
        const auto ones = [](int byte) {
            return Word{0x0101010101010101u} * static_cast<Word>(byte);
        };
        for (int y = 0; y < map.height; ++y) {
            const std::uint8_t* row = map.classes.data() + static_cast<std::size_t>(y) * width;
            Word* bits = noBase.data() + static_cast<std::size_t>(y) * words;
            // A row like the one above starts no block.
            if (y > 0 && std::memcmp(row, row - width, static_cast<std::size_t>(width)) == 0) {
                std::copy(bits - words, bits, bits);
                continue;
            }
            for (int x = 0; x < width; x += 8) {
                const Word cells = Load8(row, x, width);
                // Classes 3, 5, 6 and 8, and bytes from 11 up.
                const Word high =
                    (((cells & kLowBits) + ones(0x80 - kClasses)) | cells) & kHighBits;
                const Word classes = high | ZeroBytes(cells ^ ones(3)) |
                                     ZeroBytes(cells ^ ones(5)) | ZeroBytes(cells ^ ones(6)) |
                                     ZeroBytes(cells ^ ones(8));
                // The high bit of byte i to bit i.
                const Word packed = ((classes & InUse(x, width)) >> 7) * 0x0102040810204080u >> 56;
                bits[x / 64] |= packed << (x % 64);
                // Column 0 has no left neighbour: a byte unlike the cell stands in for it.
                const Word left = cells << 8 | (x > 0 ? row[x - 1] : (~cells & 0xFF));
                Word same = ZeroBytes(cells ^ left);
                if (y > 0) same |= ZeroBytes(cells ^ Load8(row - width, x, width));
                for (Word origins = ~same & InUse(x, width); origins != 0; origins &= origins - 1) {
                    const int ox = x + std::countr_zero(origins) / 8;
                    const std::uint8_t cls = row[ox];
                    if (cls >= kClasses) continue;
                    present |= 1u << cls;
                    if (!kListed[cls]) continue;
                    of[cls].push_back(cls == 8 ? Rect{ox, y, ox + 1, y + 1} : RectAt(map, ox, y));
                }
            }
        }
    }
    bool Has(int cls) const { return (present >> cls & 1) != 0; }
    bool Written(int x, int y) const {
        return (written[static_cast<std::size_t>(y) * words + static_cast<std::size_t>(x / 64)] >>
                    (x % 64) &
                1) != 0;
    }
    void MarkWritten(int x, int y) {
        written[static_cast<std::size_t>(y) * words + static_cast<std::size_t>(x / 64)] |=
            Word{1} << (x % 64);
    }
};

// Calls paint(rect, row, first, last) for runs of columns, so that each cell of the
// rectangles (clipped to the map) not yet marked in done comes once, for the last
// rectangle that covers it, and marks them. Going from the last rectangle back,
// nested rectangles cost their area only once.
template <typename Paint>
void PaintBack(const ClassMap& map, const std::vector<Rect>& rects, int words,
               std::vector<Word>& done, Paint paint) {
    for (auto it = rects.rbegin(); it != rects.rend(); ++it) {
        const Rect& r = *it;
        const int xEnd = std::min(r.xEnd, map.width - 1), yEnd = std::min(r.yEnd, map.height - 1);
        for (int word = r.x / 64; word <= xEnd / 64; ++word) {
            const int first = std::max(r.x, word * 64) - word * 64;
            const int last = std::min(xEnd, word * 64 + 63) - word * 64;
            const Word span = (~Word{0} >> (63 - last + first)) << first;
            for (int row = r.y; row <= yEnd; ++row) {
                Word& marked =
                    done[static_cast<std::size_t>(row) * words + static_cast<std::size_t>(word)];
                for (Word fresh = span & ~marked; fresh != 0; fresh &= fresh + (fresh & -fresh)) {
                    const int start = std::countr_zero(fresh);
                    const int length = std::countr_one(fresh >> start);
                    paint(r, row, word * 64 + start, word * 64 + start + length - 1);
                }
                marked |= span;
            }
        }
    }
}

// The block of a class whose write stands on (x, y): the last in scan order covering it.
std::optional<Rect> LastCovering(const ClassMap& map, std::uint8_t cls, int x, int y) {
    std::optional<Rect> found;
    for (int oy = 0; oy <= y; ++oy)
        for (int ox = 0; ox <= x; ++ox)
            if (map.At(ox, oy) == cls && IsOrigin(map, ox, oy)) {
                const Rect r = RectAt(map, ox, oy);
                if (r.Contains(x, y)) found = r;
            }
    return found;
}

bool IsSilver(const ClassMap& map, int x, int y) { return map.Holds(x, y) && map.At(x, y) == 2; }

struct Probes {
    bool left, right, above, below;
    TakenBlock::Stripes Case() const {
        if (left || right) return TakenBlock::Stripes::Across;
        if (above || below) return TakenBlock::Stripes::Along;
        return TakenBlock::Stripes::None;
    }
};

Probes ProbesOf(const ClassMap& map, const Rect& r) {
    return {IsSilver(map, r.x - 1, r.y), IsSilver(map, r.xEnd + 1, r.y),
            IsSilver(map, r.x, r.y - 1), IsSilver(map, r.x, r.yEnd + 1)};
}

constexpr bool IsBaseClass(std::uint8_t cls) {
    return cls <= 10 && cls != 3 && cls != 5 && cls != 6 && cls != 8;
}

std::string Plural(int count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

} // namespace

ClassMap ClassesOf(const PictureView& picture, int width, int height) {
    if (picture.width < width || picture.height < height)
        throw std::invalid_argument("ClassesOf: the picture is smaller than the map");
    ClassMap map{width, height, {}};
    map.classes.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* px = picture.Row(y);
        for (int x = 0; x < width; ++x, px += 3)
            map.classes.push_back(ColourClass(px[2], px[1], px[0]));
    }
    return map;
}

ClassMap CurrentClasses() {
    ClassMap map{MapWidth, MapHeight, {}};
    for (int y = 0; y < MapHeight; ++y) {
        const auto row = ClassGrid.begin() + static_cast<std::ptrdiff_t>(CellIndex(0, y));
        map.classes.insert(map.classes.end(), row, row + MapWidth);
    }
    return map;
}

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
    paintAll(1, CellRule::Stripe);
    if (blocks.Has(0) && (blocks.Has(1) || blocks.Has(2))) {
        static constexpr auto kWall = [] {
            std::array<std::uint8_t, 256> wall{};
            wall[1] = wall[2] = 1;
            return wall;
        }();
        static constexpr int kBorder[16] = {-1, 17, 22, -1, 19, 16, 21, -1,
                                            20, 18, 23, -1, -1, -1, -1, -1};
        const int width = map.width;
        for (int y = 0; y < map.height; ++y) {
            const std::uint8_t* row = map.classes.data() + static_cast<std::size_t>(y) * width;
            for (int x0 = 0; x0 < width; x0 += 8)
                for (Word zero = ZeroBytes(Load8(row, x0, width)) & InUse(x0, width); zero != 0;
                     zero &= zero - 1) {
                    const int x = x0 + std::countr_zero(zero) / 8;
                    if (blocks.Written(x, y)) continue;
                    const int sides = (y > 0 ? kWall[row[x - width]] : 0) |
                                      (y + 1 < map.height ? kWall[row[x + width]] : 0) << 1 |
                                      (x > 0 ? kWall[row[x - 1]] : 0) << 2 |
                                      (x + 1 < width ? kWall[row[x + 1]] : 0) << 3;
                    if (kBorder[sides] < 0) continue;
                    write(y, x, x, CellRule::Border, Rect{x, y, x, y});
                    blocks.MarkWritten(x, y);
                }
        }
    }
    paintAll(6, CellRule::Frame);
    paintOwn(5, CellRule::Variant5);
    paintOwn(3, CellRule::Variant3);
    paintAll(8, CellRule::Stamp);
}

Blocks& ScratchBlocks() {
    thread_local Blocks blocks;
    return blocks;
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
            if (!blocks.Written(x, y) && IsBaseClass(map.At(x, y)))
                at(x, y) = {CellRule::Base, x, y};
    return writers;
}

namespace {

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

} // namespace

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

namespace {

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
                cover += (rule == kStamp && cls != 8) | (rule == kFrame && cls != 6) |
                         (rule == kStripe && cls != 1);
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
                    return (rule == kStamp && cls != 8) || (rule == kFrame && cls != 6) ||
                           (rule == kStripe && cls != 1);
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
            const std::uint8_t tile = TileGrid[CellIndex(covered.x, covered.y)];
            coverClass = 8;
            cover = {covered.x - (tile == 149 || tile == 165),
                     covered.y - (tile == 164 || tile == 165)};
        } else {
            coverClass = rule == CellRule::Frame ? 6 : 1;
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

std::string ExplainCell(const ClassMap& map, CellRule rule, std::uint8_t tile, int x, int y) {
    const auto blockAt = [&](std::uint8_t cls) -> std::optional<Rect> {
        return LastCovering(map, cls, x, y);
    };
    const auto of = [](int cls, const Rect& r) {
        return " of the class-" + std::to_string(cls) + " block at " + At(r.x, r.y);
    };
    switch (rule) {
    case CellRule::None: return "no rule wrote it: it keeps the tile it held";
    case CellRule::Base: return "the base tile of class " + std::to_string(map.At(x, y));
    case CellRule::Stamp: {
        const int dx = tile == 149 || tile == 165, dy = tile == 164 || tile == 165;
        static const char* const kCorners[2][2] = {{"top-left", "top-right"},
                                                   {"bottom-left", "bottom-right"}};
        return std::string("the ") + kCorners[dy][dx] + " corner of the stamp at " +
               At(x - dx, y - dy);
    }
    case CellRule::Variant3:
    case CellRule::Variant5: {
        const bool three = rule == CellRule::Variant3;
        const auto block = blockAt(three ? 3 : 5);
        if (!block) break;
        return "variant " + std::to_string(tile - (three ? 30 : 26) + 1) + " of " +
               (three ? "2" : "4") + of(three ? 3 : 5, *block);
    }
    case CellRule::Frame: {
        const auto block = blockAt(6);
        if (!block) break;
        if (tile >= 96) {
            const bool thin = block->x == block->xEnd || block->y == block->yEnd;
            return "the inner tile" + of(6, *block) + (thin ? ", one cell thick" : "");
        }
        static const char* const kPieces[8] = {
            "top-left corner", "top edge",           "top-right corner", "left edge",
            "right edge",      "bottom-left corner", "bottom edge",      "bottom-right corner"};
        return std::string("the ") + kPieces[(tile - 32) % 8] + " of frame set " +
               std::to_string((tile - 32) / 8) + of(6, *block);
    }
    case CellRule::Border: {
        static const char* const kSides[8] = {"above and on its left",
                                              "above",
                                              "above and on its right",
                                              "on its left",
                                              "on its right",
                                              "below and on its left",
                                              "below",
                                              "below and on its right"};
        return std::string("ground with a wall ") + kSides[(tile - 16) % 8];
    }
    case CellRule::Stripe: {
        const auto block = blockAt(1);
        if (!block) break;
        const Rect& r = *block;
        const Probes probes = ProbesOf(map, r);
        const TakenBlock::Stripes stripes = probes.Case();
        if (stripes == TakenBlock::Stripes::None)
            return "the plain fill" + of(1, r) + ": no silver at its ends";
        const bool across = stripes == TakenBlock::Stripes::Across;
        const std::string silver = across
                                       ? (probes.left && probes.right ? "silver at both ends"
                                          : probes.left               ? "silver at its left end"
                                                                      : "silver at its right end")
                                       : (probes.above && probes.below ? "silver above and below it"
                                          : probes.above               ? "silver above it"
                                                                       : "silver below it");
        const int thickness = across ? r.yEnd - r.y + 1 : r.xEnd - r.x + 1;
        const char* unit = across ? "row" : "column";
        const std::string thick =
            std::to_string(thickness) + " " + unit + (thickness == 1 ? "" : "s") + " thick";
        if (thickness >= 5)
            return "the plain fill" + of(1, r) + ": " + silver + ", but " + thick +
                   ", too thick for stripes";
        std::string text =
            "stripe piece " + std::to_string(tile) + of(1, r) + ": " + silver + ", " + thick;
        if (thickness > 1) {
            const int offset = across ? y - r.y : x - r.x;
            const int line = across ? x : y;
            text += ", " + std::string(unit) + " " + std::to_string(offset + 1) + " of " +
                    std::to_string(thickness) + " in " + (line % 2 ? "an odd " : "an even ") +
                    (across ? "column" : "row");
        }
        return text;
    }
    }
    return "tile written by pass " + std::to_string(static_cast<int>(rule));
}

std::vector<TakenBlock> BlocksTaken(const ClassMap& map, std::uint32_t seed) {
    SeededRandom random(seed);
    return BlocksTaken(map, random);
}

std::vector<TakenBlock> BlocksTaken(const ClassMap& map, RandomSource& random) {
    Blocks& blocks = ScratchBlocks();
    blocks.Find(map);
    std::vector<TakenBlock> taken;
    const auto take = [&](const Rect& r) -> TakenBlock& {
        TakenBlock& block = taken.emplace_back();
        block.cls = map.At(r.x, r.y);
        block.x = r.x;
        block.y = r.y;
        block.xEnd = r.xEnd;
        block.yEnd = r.yEnd;
        return block;
    };
    for (const Rect& r : blocks.of[8]) take(r);
    for (const Rect& r : blocks.of[3]) take(r).variant = 30 + static_cast<int>(random.Draw() % 2);
    for (const Rect& r : blocks.of[5]) take(r).variant = 26 + static_cast<int>(random.Draw() % 4);
    for (const Rect& r : blocks.of[6]) {
        TakenBlock& block = take(r);
        block.frame = 32 + 8 * static_cast<int>(random.Draw() % 8);
        block.inner = 96 + static_cast<int>(random.Draw() % 44);
    }
    for (const Rect& r : blocks.of[1]) take(r).stripes = ProbesOf(map, r).Case();
    return taken;
}

} // namespace korvane
