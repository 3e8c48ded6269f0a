#include "explain.hpp"

#include <stdexcept>

namespace korvane {

namespace {

std::string At(int x, int y) { return "(" + std::to_string(x) + ", " + std::to_string(y) + ")"; }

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

// The origins of a class in scan order.
std::vector<Rect> BlocksOf(const ClassMap& map, std::uint8_t cls) {
    std::vector<Rect> blocks;
    for (int y = 0; y < map.height; ++y)
        for (int x = 0; x < map.width; ++x)
            if (map.At(x, y) == cls && IsOrigin(map, x, y)) blocks.push_back(RectAt(map, x, y));
    return blocks;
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

bool IsWall(const ClassMap& map, int x, int y) {
    return map.Holds(x, y) && (map.At(x, y) == 1 || map.At(x, y) == 2);
}

// The border tile of a class-0 cell, or -1 where pass 6 leaves it.
int BorderTile(const ClassMap& map, int x, int y) {
    static constexpr int kBorder[16] = {-1, 17, 22, -1, 19, 16, 21, -1,
                                        20, 18, 23, -1, -1, -1, -1, -1};
    const int sides = int{IsWall(map, x, y - 1)} | int{IsWall(map, x, y + 1)} << 1 |
                      int{IsWall(map, x - 1, y)} << 2 | int{IsWall(map, x + 1, y)} << 3;
    return kBorder[sides];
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

std::vector<CellWriter> FinalWriters(const ClassMap& map) {
    std::vector<CellWriter> writers(map.classes.size());
    const auto write = [&](int x, int y, CellRule rule, int x0, int y0) {
        if (map.Holds(x, y))
            writers[static_cast<std::size_t>(y) * static_cast<std::size_t>(map.width) +
                    static_cast<std::size_t>(x)] = {rule, x0, y0};
    };
    // Each block pass paints its rectangles in scan order, so later ones stand.
    const auto paint = [&](std::uint8_t cls, CellRule rule, bool ownClassOnly) {
        for (const Rect& r : BlocksOf(map, cls))
            for (int y = r.y; y <= r.yEnd; ++y)
                for (int x = r.x; x <= r.xEnd; ++x)
                    if (!ownClassOnly || map.At(x, y) == cls) write(x, y, rule, r.x, r.y);
    };
    for (int y = 0; y < map.height; ++y)
        for (int x = 0; x < map.width; ++x)
            if (IsBaseClass(map.At(x, y))) write(x, y, CellRule::Base, x, y);
    for (const Rect& r : BlocksOf(map, 8))
        for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx) write(r.x + dx, r.y + dy, CellRule::Stamp, r.x, r.y);
    paint(3, CellRule::Variant3, true);
    paint(5, CellRule::Variant5, true);
    paint(6, CellRule::Frame, false);
    for (int y = 0; y < map.height; ++y)
        for (int x = 0; x < map.width; ++x)
            if (map.At(x, y) == 0 && BorderTile(map, x, y) >= 0)
                write(x, y, CellRule::Border, x, y);
    paint(1, CellRule::Stripe, false);
    return writers;
}

namespace {

bool IsCovered(const ClassMap& map, const CellWriter& w, int x, int y) {
    return (w.rule == CellRule::Stamp || w.rule == CellRule::Frame || w.rule == CellRule::Stripe) &&
           map.At(x, y) != map.At(w.x0, w.y0);
}

} // namespace

std::vector<ShapeFinding> ShapeFindings(const ClassMap& map) {
    const std::vector<CellWriter> writers = FinalWriters(map);
    ShapeFinding noTile{ShapeFinding::Kind::NoTile, 0, 0, 0, {}};
    ShapeFinding covered{ShapeFinding::Kind::Covered, 0, 0, 0, {}};
    CellWriter firstCover;
    for (int y = 0; y < map.height; ++y)
        for (int x = 0; x < map.width; ++x) {
            const CellWriter& w =
                writers[static_cast<std::size_t>(y) * static_cast<std::size_t>(map.width) +
                        static_cast<std::size_t>(x)];
            ShapeFinding* finding = w.rule == CellRule::None  ? &noTile
                                    : IsCovered(map, w, x, y) ? &covered
                                                              : nullptr;
            if (finding == nullptr) continue;
            if (finding->count++ == 0) {
                finding->x = x;
                finding->y = y;
                if (finding == &covered) firstCover = w;
            }
        }
    std::vector<ShapeFinding> findings;
    if (noTile.count > 0) {
        const bool one = noTile.count == 1;
        noTile.message = Plural(noTile.count, "cell", "cells") +
                         (one ? " gets no tile from the rules and keeps the tile it held"
                              : " get no tile from the rules and keep the tile they held") +
                         "; the first is at " + At(noTile.x, noTile.y) + ", class " +
                         std::to_string(map.At(noTile.x, noTile.y));
        findings.push_back(std::move(noTile));
    }
    if (covered.count > 0) {
        const bool one = covered.count == 1;
        covered.message = Plural(covered.count, "cell", "cells") +
                          (one ? " takes its tile" : " take their tile") +
                          " from a block of another class; the first is at " +
                          At(covered.x, covered.y) + ", class " +
                          std::to_string(map.At(covered.x, covered.y)) + ", under the class-" +
                          std::to_string(map.At(firstCover.x0, firstCover.y0)) + " block at " +
                          At(firstCover.x0, firstCover.y0);
        findings.push_back(std::move(covered));
    }
    return findings;
}

std::vector<bool> ShapeFindingCells(const ClassMap& map) {
    const std::vector<CellWriter> writers = FinalWriters(map);
    std::vector<bool> cells(writers.size());
    for (int y = 0; y < map.height; ++y)
        for (int x = 0; x < map.width; ++x) {
            const std::size_t i =
                static_cast<std::size_t>(y) * static_cast<std::size_t>(map.width) +
                static_cast<std::size_t>(x);
            cells[i] = writers[i].rule == CellRule::None || IsCovered(map, writers[i], x, y);
        }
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
    for (Rect r : BlocksOf(map, 8)) {
        r.xEnd = r.x + 1;
        r.yEnd = r.y + 1;
        take(r);
    }
    for (const Rect& r : BlocksOf(map, 3))
        take(r).variant = 30 + static_cast<int>(random.Draw() % 2);
    for (const Rect& r : BlocksOf(map, 5))
        take(r).variant = 26 + static_cast<int>(random.Draw() % 4);
    for (const Rect& r : BlocksOf(map, 6)) {
        TakenBlock& block = take(r);
        block.frame = 32 + 8 * static_cast<int>(random.Draw() % 8);
        block.inner = 96 + static_cast<int>(random.Draw() % 44);
    }
    for (const Rect& r : BlocksOf(map, 1)) take(r).stripes = ProbesOf(map, r).Case();
    return taken;
}

} // namespace korvane
