#include "generate.hpp"

#include "blocks.hpp"
#include "map_state.hpp"
#include "prefault.hpp"
#include "tile_rules.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <ctime>
#include <vector>

namespace korvane {

namespace {

std::uint8_t ClassAt(int x, int y) { return ClassGrid[CellIndex(x, y)]; }
void SetTile(int x, int y, int tile, CellRule rule) {
    TileGrid[CellIndex(x, y)] = static_cast<std::uint8_t>(tile);
    RuleGrid[CellIndex(x, y)] = static_cast<std::uint8_t>(rule);
}

std::uint8_t* RulesRow(int y) { return &RuleGrid[CellIndex(0, y)]; }

using rules::kClasses;

struct Cell {
    std::uint8_t x, y;
};

// Eight cells of a grid row at once, cell x + i in byte i. Read from a multiple of 8
// (or one before it), the eight never leave their row of 256.
using Word = std::uint64_t;
constexpr Word kLowBits = 0x7F7F7F7F7F7F7F7Fu;
constexpr Word kHighBits = ~kLowBits;

Word Load8(const std::uint8_t* cells) {
    Word w;
    std::memcpy(&w, cells, sizeof w);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    return w;
}

// The high bit of each byte that is zero, and no other bit.
Word ZeroBytes(Word w) { return ~(((w & kLowBits) + kLowBits) | w | kLowBits); }

// The high bits of the bytes of cells x to x + 7 that lie in the map.
Word InUse(int x, int width) {
    return width - x >= 8 ? kHighBits : kHighBits & ((Word{1} << 8 * (width - x)) - 1);
}

// Calls visit(i) for each byte i whose high bit is set in mask, lowest first.
template <typename Visit> void ForEachByte(Word mask, Visit visit) {
    for (; mask != 0; mask &= mask - 1) visit(std::countr_zero(mask) / 8);
}

// The block origins the passes need, in scan order, found in one scan for the whole run.
class Origins {
  public:
    Origins() {
        const int width = MapWidth, height = MapHeight;
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* row = &ClassGrid[CellIndex(0, y)];
            // A row like the one above starts no block.
            if (y > 0 && std::memcmp(row, row - GridStride, width) == 0) continue;
            for (int x = 0; x < width; x += 8) {
                const Word cells = Load8(row + x);
                // Column 0 has no left neighbour: a byte unlike the cell stands in for it.
                const Word left = x > 0 ? Load8(row + x - 1) : cells << 8 | (~cells & 0xFF);
                Word same = ZeroBytes(cells ^ left);
                if (y > 0) same |= ZeroBytes(cells ^ Load8(row + x - GridStride));
                ForEachByte(~same & InUse(x, width), [&](int i) {
                    const std::uint8_t cls = row[x + i];
                    if (cls >= kClasses) return;
                    present_ |= 1u << cls;
                    if (kListed[cls])
                        of_[cls].push_back(
                            {static_cast<std::uint8_t>(x + i), static_cast<std::uint8_t>(y)});
                });
            }
        }
    }
    // Origins of the classes that form blocks.
    const std::vector<Cell>& Of(int cls) const { return of_[cls]; }
    // The first cell of a class in scan order is an origin, so this is whether it is present.
    bool Has(int cls) const { return (present_ >> cls & 1) != 0; }

  private:
    static constexpr auto kListed = [] {
        std::array<bool, kClasses> listed{};
        for (int cls = 0; cls < kClasses; ++cls) listed[cls] = rules::FormsBlocks(cls);
        return listed;
    }();
    std::array<std::vector<Cell>, kClasses> of_;
    std::uint32_t present_ = 0;
};

// A block's rectangle, from its origin to its extent.
struct Rect {
    std::uint8_t x, y, xEnd, yEnd;
};

Rect RectAt(Cell origin) {
    const BlockExtent end = GetBlockExtent(origin.x, origin.y);
    return {origin.x, origin.y, static_cast<std::uint8_t>(end.xEnd),
            static_cast<std::uint8_t>(end.yEnd)};
}

// Paints rectangles (anything with a Rect's fields) as painting them one after the
// other would leave the cells: paint(rect, row, first, last) is called for runs of
// columns, covering each cell once, for the last rectangle that covers it. Going from
// the last rectangle back, a bit per cell marks what is painted already, so nested
// rectangles cost their area only once.
template <typename Item, typename Paint>
void PaintInOrder(const std::vector<Item>& items, Paint paint) {
    if (items.empty()) return;
    constexpr int kWords = GridStride / 64;
    std::array<Word, GridStride * kWords> painted{};
    for (auto item = items.rbegin(); item != items.rend(); ++item) {
        const Rect& r = *item;
        for (int word = r.x / 64; word <= r.xEnd / 64; ++word) {
            const int first = std::max<int>(r.x, word * 64) - word * 64;
            const int last = std::min<int>(r.xEnd, word * 64 + 63) - word * 64;
            const Word span = (~Word{0} >> (63 - last + first)) << first;
            for (int row = r.y; row <= r.yEnd; ++row) {
                Word& done = painted[static_cast<std::size_t>(row) * kWords + word];
                for (Word fresh = span & ~done; fresh != 0; fresh &= fresh + (fresh & -fresh)) {
                    const int start = std::countr_zero(fresh);
                    const int length = std::countr_one(fresh >> start);
                    paint(*item, row, word * 64 + start, word * 64 + start + length - 1);
                }
                done |= span;
            }
        }
    }
}

void BaseTiles() {
    // Classes without a base tile, and bytes that are no class, get no tile here: they
    // keep the tile they hold (all its bits kept, none added).
    // Every cell's rule starts the run as None or Base.
    struct Base {
        std::uint8_t keep, tile, rule;
    };
    static constexpr auto kBase = [] {
        std::array<Base, 256> base{};
        base.fill({0xFF, 0, static_cast<std::uint8_t>(CellRule::None)});
        for (int cls = 0; cls < kClasses; ++cls)
            if (rules::HasBaseTile(cls))
                base[cls] = {0, static_cast<std::uint8_t>(rules::kBaseTile[cls]),
                             static_cast<std::uint8_t>(CellRule::Base)};
        return base;
    }();
    // The masks of a row, worked out again only where its classes differ from the row
    // above's; past the map's width they keep every bit.
    std::array<std::uint8_t, GridStride> keep, tile, rule;
    keep.fill(0xFF);
    tile.fill(0);
    const int width = MapWidth, height = MapHeight;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* classes = &ClassGrid[CellIndex(0, y)];
        if (y == 0 ||
            std::memcmp(classes, classes - GridStride, static_cast<std::size_t>(width)) != 0)
            for (int x = 0; x < width; ++x) {
                const Base base = kBase[classes[x]];
                keep[x] = base.keep;
                tile[x] = base.tile;
                rule[x] = base.rule;
            }
        std::uint8_t* tiles = &TileGrid[CellIndex(0, y)];
        for (int x = 0; x < width; x += 8) {
            Word cells, keepBits, tileBits;
            std::memcpy(&cells, tiles + x, sizeof cells);
            std::memcpy(&keepBits, &keep[x], sizeof keepBits);
            std::memcpy(&tileBits, &tile[x], sizeof tileBits);
            cells = (cells & keepBits) | tileBits;
            std::memcpy(tiles + x, &cells, sizeof cells);
        }
        std::memcpy(RulesRow(y), rule.data(), static_cast<std::size_t>(width));
    }
}

void Stamps(const Origins& origins) {
    for (const Cell o : origins.Of(rules::kStamped))
        for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx)
                SetTile(o.x + dx, o.y + dy, rules::kStampTile[dy][dx], CellRule::Stamp);
}

// The draws in scan order: one sequence, whatever block asks.
template <typename Random> struct ScanDraws {
    Random& random;
    std::uint32_t Draw(int, Cell, int) { return random.Draw(); }
};

struct LocalDraws {
    std::uint32_t seed;
    std::uint32_t Draw(int cls, Cell origin, int index) const {
        return LocalDraw(seed, cls, origin.x, origin.y, index);
    }
};

// One variant per block, written only over the block's own class.
template <typename Draws>
void VariantFill(const Origins& origins, const rules::VariantFill& fill, Draws& draws) {
    struct Block : Rect {
        int tile;
    };
    const std::uint8_t cls = fill.cls;
    const CellRule rule = fill.rule;
    std::vector<Block> blocks;
    for (const Cell o : origins.Of(cls))
        blocks.push_back({RectAt(o), fill.Tile(draws.Draw(cls, o, 0))});
    PaintInOrder(blocks, [cls, rule](const Block& b, int row, int first, int last) {
        const std::uint8_t* classes = &ClassGrid[CellIndex(0, row)];
        std::uint8_t* tiles = &TileGrid[CellIndex(0, row)];
        std::uint8_t* cellRules = RulesRow(row);
        const auto tile = static_cast<std::uint8_t>(b.tile);
        for (int col = first; col <= last; ++col)
            if (classes[col] == cls) {
                tiles[col] = tile;
                cellRules[col] = static_cast<std::uint8_t>(rule);
            }
    });
}

template <typename Draws> void FramedFill(const Origins& origins, Draws& draws) {
    struct Block : Rect {
        int frame, inner;
    };
    std::vector<Block> blocks;
    for (const Cell o : origins.Of(rules::kFramed)) {
        const int frame = rules::FrameBase(draws.Draw(rules::kFramed, o, 0));
        const int inner = rules::InnerTile(draws.Draw(rules::kFramed, o, 1));
        blocks.push_back({RectAt(o), frame, inner});
    }
    PaintInOrder(blocks, [](const Block& b, int row, int first, int last) {
        const Block block = b; // a copy, which the tile writes cannot alias
        const bool thin = block.xEnd == block.x || block.yEnd == block.y;
        std::uint8_t* tiles = &TileGrid[CellIndex(0, row)];
        const auto put = [&](int col, int tile) { tiles[col] = static_cast<std::uint8_t>(tile); };
        if (thin) {
            std::fill(tiles + first, tiles + last + 1, static_cast<std::uint8_t>(block.inner));
        } else if (row == block.y || row == block.yEnd) {
            const bool top = row == block.y;
            const int edge = block.frame + (top ? rules::kTopEdge : rules::kBottomEdge);
            std::fill(tiles + first, tiles + last + 1, static_cast<std::uint8_t>(edge));
            if (first == block.x)
                put(first, block.frame + (top ? rules::kTopLeft : rules::kBottomLeft));
            if (last == block.xEnd)
                put(last, block.frame + (top ? rules::kTopRight : rules::kBottomRight));
        } else {
            std::fill(tiles + first, tiles + last + 1, static_cast<std::uint8_t>(block.inner));
            if (first == block.x) put(first, block.frame + rules::kLeftEdge);
            if (last == block.xEnd) put(last, block.frame + rules::kRightEdge);
        }
        std::uint8_t* cellRules = RulesRow(row);
        std::fill(cellRules + first, cellRules + last + 1,
                  static_cast<std::uint8_t>(CellRule::Frame));
    });
}

// Neighbours and probes outside the map never count as any class.
bool InMap(int x, int y) { return x >= 0 && y >= 0 && x < MapWidth && y < MapHeight; }

void BorderTiles(const Origins& origins) {
    static_assert(rules::kGround == 0, "the scan finds the ground as zero bytes");
    if (!origins.Has(rules::kGround) ||
        !(origins.Has(rules::kStriped) || origins.Has(rules::kSilver)))
        return;
    using rules::kBorderTile;
    static constexpr auto kWall = [] {
        std::array<std::uint8_t, 256> wall{};
        for (int cls = 0; cls < 256; ++cls) wall[cls] = rules::IsWall(cls);
        return wall;
    }();
    // Class 0 all round the map: neighbours outside it are no wall.
    static constexpr std::array<std::uint8_t, GridStride + 2> kOutside{};
    std::array<std::uint8_t, GridStride + 2> middle{};
    const int width = MapWidth, height = MapHeight;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = &ClassGrid[CellIndex(0, y)];
        std::uint8_t* tiles = &TileGrid[CellIndex(0, y)];
        std::uint8_t* cellRules = RulesRow(y);
        const std::uint8_t* above = y > 0 ? row - GridStride : &kOutside[1];
        const std::uint8_t* below = y + 1 < height ? row + GridStride : &kOutside[1];
        // The row between two cells of class 0, so that every cell has a left and a right.
        std::memcpy(&middle[1], row, static_cast<std::size_t>(width));
        middle[static_cast<std::size_t>(width) + 1] = 0;
        for (int x0 = 0; x0 < width; x0 += 8) {
            ForEachByte(ZeroBytes(Load8(row + x0)) & InUse(x0, width), [&](int i) {
                const int x = x0 + i;
                const int sides =
                    kWall[above[x]] * rules::kAbove | kWall[below[x]] * rules::kBelow |
                    kWall[middle[x]] * rules::kLeft | kWall[middle[x + 2]] * rules::kRight;
                if (kBorderTile[sides] >= 0) {
                    tiles[x] = static_cast<std::uint8_t>(kBorderTile[sides]);
                    cellRules[x] = static_cast<std::uint8_t>(CellRule::Border);
                }
            });
        }
    }
}

bool IsSilver(int x, int y) { return InMap(x, y) && ClassAt(x, y) == rules::kSilver; }

void StripedFill(const Origins& origins) {
    using rules::StripeCase;
    struct Block : Rect {
        StripeCase stripes;
    };
    std::vector<Block> blocks;
    for (const Cell o : origins.Of(rules::kStriped)) {
        const Rect r = RectAt(o);
        StripeCase stripes = rules::StripeCaseOf([&r](rules::Side side) {
            switch (side) {
            case rules::kLeft: return IsSilver(r.x - 1, r.y);
            case rules::kRight: return IsSilver(r.xEnd + 1, r.y);
            case rules::kAbove: return IsSilver(r.x, r.y - 1);
            case rules::kBelow: return IsSilver(r.x, r.yEnd + 1);
            }
            return false;
        });
        const int thickness = stripes == StripeCase::Across ? r.yEnd - r.y + 1 : r.xEnd - r.x + 1;
        if (thickness > rules::kMaxStripeThickness) stripes = StripeCase::None; // plain throughout
        blocks.push_back({r, stripes});
    }
    PaintInOrder(blocks, [](const Block& b, int row, int first, int last) {
        const Block block = b; // a copy, which the tile writes cannot alias
        std::uint8_t* tiles = &TileGrid[CellIndex(0, row)];
        std::uint8_t* cellRules = RulesRow(row);
        std::fill(cellRules + first, cellRules + last + 1,
                  static_cast<std::uint8_t>(CellRule::Stripe));
        if (block.stripes == StripeCase::None) {
            std::fill(tiles + first, tiles + last + 1, std::uint8_t{rules::kPlainStripe});
        } else if (block.stripes == StripeCase::Across) {
            const int thickness = block.yEnd - block.y + 1, offset = row - block.y;
            for (int col = first; col <= last; ++col)
                tiles[col] = static_cast<std::uint8_t>(
                    rules::StripeTile(StripeCase::Across, thickness, offset, col % 2 != 0));
        } else {
            const int thickness = block.xEnd - block.x + 1;
            const bool odd = row % 2 != 0;
            for (int col = first; col <= last; ++col)
                tiles[col] = static_cast<std::uint8_t>(
                    rules::StripeTile(StripeCase::Along, thickness, col - block.x, odd));
        }
    });
}

// The seven passes. Draws is the concrete source where the caller knows it, so its
// draws need no virtual call.
template <typename Draws> void Generate(Draws& draws) {
    // The grids' pages stay, from map to map.
    static std::size_t tilesMapped = 0, rulesMapped = 0;
    PrefaultOnceForWrite(TileGrid.data(), CellIndex(0, MapHeight), tilesMapped);
    PrefaultOnceForWrite(RuleGrid.data(), CellIndex(0, MapHeight), rulesMapped);
    const Origins origins;
    BaseTiles();
    Stamps(origins);
    VariantFill(origins, rules::kVariant3, draws);
    VariantFill(origins, rules::kVariant5, draws);
    FramedFill(origins, draws);
    BorderTiles(origins);
    StripedFill(origins);
}

} // namespace

std::uint32_t LocalDraw(std::uint32_t seed, int cls, int x, int y, int index) {
    const std::uint64_t key = std::uint64_t{seed} << 32 | std::uint64_t(cls & 0xFF) << 24 |
                              std::uint64_t(x & 0xFF) << 16 | std::uint64_t(y & 0xFF) << 8 |
                              std::uint64_t(index & 0xFF);
    std::uint64_t z = key + 0x9E3779B97F4A7C15u;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    z ^= z >> 31;
    return static_cast<std::uint32_t>(z >> 32);
}

std::uint32_t TimeSeed() { return static_cast<std::uint32_t>(std::time(nullptr)); }

void Step2Execute() { Step2Execute(TimeSeed()); }

void Step2Execute(std::uint32_t seed) { Step2Execute(seed, Variants::Scan); }

void Step2Execute(std::uint32_t seed, Variants variants) {
    if (variants == Variants::Local) {
        LocalDraws draws{seed};
        Generate(draws);
        return;
    }
    SeededRandom random(seed);
    ScanDraws<SeededRandom> draws{random};
    Generate(draws);
}

void Step2Execute(RandomSource& random) {
    ScanDraws<RandomSource> draws{random};
    Generate(draws);
}

} // namespace korvane
