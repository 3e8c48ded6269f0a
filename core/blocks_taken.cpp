// The blocks for the report: each block a pass takes, with its draws.
#include "class_scan.hpp"

namespace korvane {

namespace {

// Draw(cls, rect, index) gives a block's draws.
template <typename Draw> std::vector<TakenBlock> Take(const ClassMap& map, Draw draw) {
    // The thread's shared Blocks is filled again for this map, so the fields of each rectangle are
    // copied into a TakenBlock here, before any later Find on this thread replaces them.
    scan::Blocks& blocks = scan::ScratchBlocks();
    blocks.Find(map);
    std::vector<TakenBlock> taken;
    // The returned reference is to the vector's last element, so each use of it finishes before
    // the next take appends.
    const auto take = [&](const scan::Rect& r) -> TakenBlock& {
        TakenBlock& block = taken.emplace_back();
        block.cls = map.At(r.x, r.y);
        block.x = r.x;
        block.y = r.y;
        block.xEnd = r.xEnd;
        block.yEnd = r.yEnd;
        return block;
    };
    // In pass order, which is the order of the draws.
    for (const scan::Rect& r : blocks.of[rules::kStamped]) take(r);
    // Each variant block uses one draw with index 0, and stamped blocks use none. The loops' order
    // fixes which value each block gets from a sequential source.
    for (const rules::VariantFill& fill : {rules::kVariant3, rules::kVariant5})
        for (const scan::Rect& r : blocks.of[fill.cls])
            take(r).variant = fill.Tile(draw(fill.cls, r, 0));
    // A framed block draws twice: index 0 for its frame, then index 1 for its inner tile.
    for (const scan::Rect& r : blocks.of[rules::kFramed]) {
        TakenBlock& block = take(r);
        block.frame = rules::FrameBase(draw(rules::kFramed, r, 0));
        block.inner = rules::InnerTile(draw(rules::kFramed, r, 1));
    }
    // Striped blocks use no draw, because their case comes only from the silver cells at their
    // four probes.
    for (const scan::Rect& r : blocks.of[rules::kStriped])
        take(r).stripes = scan::ProbesOf(map, r).Case();
    return taken;
}

} // namespace

std::vector<TakenBlock> BlocksTaken(const ClassMap& map, std::uint32_t seed, Variants variants) {
    // Local draws depend only on the seed, the class, the block's origin and the draw index, so a
    // block's tiles do not shift when other blocks change.
    if (variants == Variants::Local)
        return Take(map, [seed](int cls, const scan::Rect& r, int index) {
            return LocalDraw(seed, cls, r.x, r.y, index);
        });
    // Otherwise one seeded sequence is consumed in Take's pass order.
    SeededRandom random(seed);
    return BlocksTaken(map, random);
}

std::vector<TakenBlock> BlocksTaken(const ClassMap& map, RandomSource& random) {
    return Take(map, [&random](int, const scan::Rect&, int) { return random.Draw(); });
}

} // namespace korvane
