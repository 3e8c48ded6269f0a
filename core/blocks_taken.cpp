// The blocks for the report: each block a pass takes, with its draws.
#include "class_scan.hpp"

namespace korvane {

std::vector<TakenBlock> BlocksTaken(const ClassMap& map, std::uint32_t seed) {
    SeededRandom random(seed);
    return BlocksTaken(map, random);
}

std::vector<TakenBlock> BlocksTaken(const ClassMap& map, RandomSource& random) {
    scan::Blocks& blocks = scan::ScratchBlocks();
    blocks.Find(map);
    std::vector<TakenBlock> taken;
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
    for (const rules::VariantFill& fill : {rules::kVariant3, rules::kVariant5})
        for (const scan::Rect& r : blocks.of[fill.cls]) take(r).variant = fill.Tile(random.Draw());
    for (const scan::Rect& r : blocks.of[rules::kFramed]) {
        TakenBlock& block = take(r);
        block.frame = rules::FrameBase(random.Draw());
        block.inner = rules::InnerTile(random.Draw());
    }
    for (const scan::Rect& r : blocks.of[rules::kStriped])
        take(r).stripes = scan::ProbesOf(map, r).Case();
    return taken;
}

} // namespace korvane
