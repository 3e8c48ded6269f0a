// The cell explanations: the rule that gave a cell its tile, in words.
#include "class_scan.hpp"

namespace korvane {

namespace {

// "above and on its left", "below", "on its right": the sides of a border tile's walls.
std::string WallSides(unsigned sides) {
    // Only one vertical side is named: above wins over below, and likewise left wins over right,
    // so for example kAbove | kLeft gives "above and on its left". With no side set the text stays
    // empty.
    std::string text = sides & rules::kAbove ? "above" : sides & rules::kBelow ? "below" : "";
    const char* side = sides & rules::kLeft    ? "on its left"
                       : sides & rules::kRight ? "on its right"
                                               : nullptr;
    // " and " is added only when a vertical side was named, so kRight alone gives just "on its
    // right".
    if (side != nullptr) text += (text.empty() ? "" : " and ") + std::string(side);
    return text;
}

// "top-left corner", "top edge", "left edge": a frame piece by its rectangle's sides.
std::string FramePieceName(int piece) {
    // piece must index kFramePieceSides. Words passes frame % kFramePieces, which keeps it in
    // range for any tile at or past kFrameFirst.
    const unsigned sides = rules::kFramePieceSides[piece];
    const char* vertical = sides & rules::kAbove   ? "top"
                           : sides & rules::kBelow ? "bottom"
                                                   : nullptr;
    const char* horizontal = sides & rules::kLeft    ? "left"
                             : sides & rules::kRight ? "right"
                                                     : nullptr;
    if (vertical != nullptr && horizontal != nullptr)
        return std::string(vertical) + "-" + horizontal + " corner";
    // A piece with only one side set becomes an edge, for example only kLeft gives "left edge".
    return std::string(vertical != nullptr ? vertical : horizontal) + " edge";
}

// The words of a cell, blockAt(cls) giving the block of class cls that covers it last.
template <typename BlockAt>
std::string Words(const ClassMap& map, CellRule rule, std::uint8_t tile, int x, int y,
                  BlockAt blockAt) {
    using scan::At;
    using scan::Rect;
    // Builds the suffix that names a block by its class and its origin cell, the first cell of the
    // Rect.
    const auto of = [](int cls, const Rect& r) {
        return " of the class-" + std::to_string(cls) + " block at " + At(r.x, r.y);
    };
    // A case that cannot decode its tile, or gets no covering block, breaks to the generic
    // sentence at the end.
    switch (rule) {
    case CellRule::None: return "no rule wrote it: it keeps the tile it held";
    case CellRule::Base: return "the base tile of class " + std::to_string(map.At(x, y));
    case CellRule::Stamp: {
        // The corner's offset within the 2 × 2 is read back from the tile, and the stamp's origin
        // is the cell minus that offset. For example, the bottom-right tile at (5, 3) names the
        // stamp at (4, 2).
        const auto corner = rules::StampCornerOf(tile);
        if (!corner) break;
        static const char* const kCorners[2][2] = {{"top-left", "top-right"},
                                                   {"bottom-left", "bottom-right"}};
        return std::string("the ") + kCorners[corner->dy][corner->dx] + " corner of the stamp at " +
               At(x - corner->dx, y - corner->dy);
    }
    case CellRule::Variant3:
    case CellRule::Variant5: {
        const rules::VariantFill& fill =
            rule == CellRule::Variant3 ? rules::kVariant3 : rules::kVariant5;
        // The variant number counts from 1 at fill.first, so the tile fill.first + 2 reads
        // "variant 3 of fill.count".
        const auto block = blockAt(fill.cls);
        if (!block) break;
        return "variant " + std::to_string(tile - fill.first + 1) + " of " +
               std::to_string(fill.count) + of(fill.cls, *block);
    }
    case CellRule::Frame: {
        const auto block = blockAt(rules::kFramed);
        if (!block) break;
        if (rules::IsInnerTile(tile)) {
            // This is the same thin test FramedFill uses: a block one row or one column wide gets
            // only the inner tile, with no frame.
            const bool thin = block->x == block->xEnd || block->y == block->yEnd;
            return "the inner tile" + of(rules::kFramed, *block) + (thin ? ", one cell thick" : "");
        }
        // The frame set is frame / kFramePieces and the piece is frame % kFramePieces. For
        // example, tile kFrameFirst + kFramePieces + 1 is piece 1 of frame set 1.
        const int frame = tile - rules::kFrameFirst;
        return "the " + FramePieceName(frame % rules::kFramePieces) + " of frame set " +
               std::to_string(frame / rules::kFramePieces) + of(rules::kFramed, *block);
    }
    case CellRule::Border: {
        const auto sides = rules::BorderSidesOf(tile);
        if (!sides) break;
        return "ground with a wall " + WallSides(*sides);
    }
    case CellRule::Stripe: {
        const auto block = blockAt(rules::kStriped);
        if (!block) break;
        const Rect& r = *block;
        // The silver probes are taken again from the map around the block, rather than stored, so
        // that the case matches what StripedFill chose.
        const scan::Probes probes = scan::ProbesOf(map, r);
        const rules::StripeCase stripes = probes.Case();
        if (stripes == rules::StripeCase::None)
            return "the plain fill" + of(rules::kStriped, r) + ": no silver at its ends";
        const bool across = stripes == rules::StripeCase::Across;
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
        // StripedFill also turns a too-thick block into plain fill, so here the case is not None
        // but the tile is plain.
        if (thickness > rules::kMaxStripeThickness)
            return "the plain fill" + of(rules::kStriped, r) + ": " + silver + ", but " + thick +
                   ", too thick for stripes";
        std::string text = "stripe piece " + std::to_string(tile) + of(rules::kStriped, r) + ": " +
                           silver + ", " + thick;
        // Tells where the cell sits across the thickness. The parity of its column (across) or row
        // (along) is the odd flag StripeTile got. For example, an across block on rows 4–5 at cell
        // (7, 5) gives "row 2 of 2 in an odd column".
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
    // The fallback names the rule only by its number.
    return "tile written by pass " + std::to_string(static_cast<int>(rule));
}

// The classes whose blocks the words name.
constexpr std::uint8_t kNamedClasses[] = {rules::kVariant3.cls, rules::kVariant5.cls,
                                          rules::kFramed, rules::kStriped};

} // namespace

// Each call searches the map again with LastCovering. For many cells, CellExplainer precomputes
// the same answers.
std::string ExplainCell(const ClassMap& map, CellRule rule, std::uint8_t tile, int x, int y) {
    return Words(map, rule, tile, x, y, [&](std::uint8_t cls) -> std::optional<scan::Rect> {
        return scan::LastCovering(map, cls, x, y);
    });
}

struct CellExplainer::Covers {
    std::array<std::vector<scan::Rect>, rules::kClasses> blocks;
    // Per class named, row-major: the index in blocks of the last block covering the
    // cell, -1 where none does; empty for a class without blocks.
    std::array<std::vector<std::int32_t>, rules::kClasses> last;
};

// Blocks are found once. For each named class that has blocks, PaintBack reports the runs of
// columns whose last covering block is r. A run's index is r's offset in rects, so rects must stay
// unchanged while painting; it is copied into blocks only afterwards. Every other class keeps an
// empty last.
CellExplainer::CellExplainer(ClassMap map) : map_(std::move(map)), covers_(new Covers) {
    scan::Blocks found;
    found.Find(map_);
    const std::size_t width = static_cast<std::size_t>(map_.width);
    for (const std::uint8_t cls : kNamedClasses) {
        const std::vector<scan::Rect>& rects = found.of[cls];
        if (rects.empty()) continue;
        std::vector<std::int32_t>& last = covers_->last[cls];
        last.assign(map_.classes.size(), -1);
        // A fresh done mask is made for each class, so that cells painted for one class are not
        // skipped for the next.
        std::vector<scan::Word> done(found.written.size(), 0);
        scan::PaintBack(map_, rects, found.words, done,
                        [&](const scan::Rect& r, int row, int first, int lastX) {
                            const auto index = static_cast<std::int32_t>(&r - rects.data());
                            std::int32_t* cells =
                                last.data() + static_cast<std::size_t>(row) * width;
                            // lastX is inclusive, hence the + 1.
                            std::fill(cells + first, cells + lastX + 1, index);
                        });
        covers_->blocks[cls] = rects;
    }
}

CellExplainer::~CellExplainer() = default;

// Each lookup is one read of last, and x and y must lie in the map. A class without blocks, or a
// cell marked -1, gives no block, and Words then falls back to its generic sentence.
std::string CellExplainer::Explain(CellRule rule, std::uint8_t tile, int x, int y) const {
    return Words(map_, rule, tile, x, y, [&](std::uint8_t cls) -> std::optional<scan::Rect> {
        const std::vector<std::int32_t>& last = covers_->last[cls];
        if (last.empty()) return std::nullopt;
        const std::int32_t index =
            last[static_cast<std::size_t>(y) * static_cast<std::size_t>(map_.width) +
                 static_cast<std::size_t>(x)];
        if (index < 0) return std::nullopt;
        return covers_->blocks[cls][static_cast<std::size_t>(index)];
    });
}

} // namespace korvane
