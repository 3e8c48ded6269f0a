#pragma once

// The rules that give a map's cells their tiles, as data: every tile number the passes
// write is here and nowhere else. The passes (generate.cpp), the explanations and the
// template tileset read them.

#include <array>
#include <cstdint>
#include <optional>

namespace korvane {

// The passes, in the order a run takes them; RuleGrid records which one last wrote a
// cell, None for a cell no pass wrote.
enum class CellRule : std::uint8_t { None, Base, Stamp, Variant3, Variant5, Frame, Border, Stripe };

namespace rules {

inline constexpr int kClasses = 11;

// The classes the rules name.
inline constexpr std::uint8_t kGround = 0;  // white: takes the border tiles
inline constexpr std::uint8_t kStriped = 1; // black: a wall, filled with stripes
inline constexpr std::uint8_t kSilver = 2;  // a wall, and what the stripes look for
inline constexpr std::uint8_t kFramed = 6;  // red
inline constexpr std::uint8_t kStamped = 8; // green

// Pass 1: the base tile of each class, -1 for the classes it leaves to the block passes.
inline constexpr std::array<int, kClasses> kBaseTile = {24, 9, 8, -1, 10, -1, -1, 103, -1, 25, 166};

constexpr bool HasBaseTile(int cls) { return cls >= 0 && cls < kClasses && kBaseTile[cls] >= 0; }

// Pass 2: the stamp over the 2 × 2 cells from a class-8 origin, by row and column.
inline constexpr int kStampTile[2][2] = {{148, 149}, {164, 165}};

struct StampCorner {
    int dx, dy; // from the stamp's origin
};
// Which corner of the stamp tile is, if any.
constexpr std::optional<StampCorner> StampCornerOf(int tile) {
    for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx)
            if (kStampTile[dy][dx] == tile) return StampCorner{dx, dy};
    return std::nullopt;
}

// Passes 3 and 4: one of count tiles from first, a draw per block, written over the
// block's own class only.
struct VariantFill {
    std::uint8_t cls;
    int first, count;
    CellRule rule;
    constexpr int Tile(std::uint32_t draw) const {
        return first + static_cast<int>(draw % static_cast<std::uint32_t>(count));
    }
};
inline constexpr VariantFill kVariant3{3, 30, 2, CellRule::Variant3};
inline constexpr VariantFill kVariant5{5, 26, 4, CellRule::Variant5};

// The classes whose block origins a pass takes: the stamp, the variants, the frame and
// the stripes.
constexpr bool FormsBlocks(int cls) {
    return cls == kStamped || cls == kVariant3.cls || cls == kVariant5.cls || cls == kFramed ||
           cls == kStriped;
}

// Pass 5: a frame set of eight tiles and an inner tile, two draws per block.
inline constexpr int kFrameFirst = 32, kFrameSets = 8, kFramePieces = 8;
inline constexpr int kInnerFirst = 96, kInnerTiles = 44;

constexpr int FrameBase(std::uint32_t draw) {
    return kFrameFirst + kFramePieces * static_cast<int>(draw % kFrameSets);
}
constexpr int InnerTile(std::uint32_t draw) {
    return kInnerFirst + static_cast<int>(draw % kInnerTiles);
}
constexpr bool IsInnerTile(int tile) {
    return tile >= kInnerFirst && tile < kInnerFirst + kInnerTiles;
}

// The sides of a cell, as bits: for a border tile the sides that touch a wall, for a
// frame piece the sides of its rectangle the cell lies on.
enum Side : unsigned { kAbove = 1, kBelow = 2, kLeft = 4, kRight = 8 };

// A frame piece's tile is its set's base plus the piece. The cells strictly inside the
// rectangle, and every cell of a block one cell thick, take the inner tile.
enum FramePiece : int {
    kTopLeft,
    kTopEdge,
    kTopRight,
    kLeftEdge,
    kRightEdge,
    kBottomLeft,
    kBottomEdge,
    kBottomRight
};
inline constexpr unsigned kFramePieceSides[kFramePieces] = {
    kAbove | kLeft, kAbove,         kAbove | kRight, kLeft,
    kRight,         kBelow | kLeft, kBelow,          kBelow | kRight};

// Pass 6: class-0 cells by the sides that touch a wall; -1 where opposite sides, or
// none, leave the cell as it was.
constexpr bool IsWall(int cls) { return cls == kStriped || cls == kSilver; }
inline constexpr int kBorderTile[16] = {-1, 17, 22, -1, 19, 16, 21, -1,
                                        20, 18, 23, -1, -1, -1, -1, -1};

// The sides a border tile stands for, if it is one.
constexpr std::optional<unsigned> BorderSidesOf(int tile) {
    for (unsigned sides = 0; sides < 16; ++sides)
        if (kBorderTile[sides] == tile) return sides;
    return std::nullopt;
}

// Pass 7: a class-1 block's case, from class 2 at its probes: silverAt(side) is whether
// class 2 lies left of its origin, right of its top-right cell, above its origin or below
// its bottom-left cell. Across wins; the probes not needed are not asked.
enum class StripeCase { None, Across, Along };
template <typename SilverAt> constexpr StripeCase StripeCaseOf(SilverAt silverAt) {
    if (silverAt(kLeft) || silverAt(kRight)) return StripeCase::Across;
    if (silverAt(kAbove) || silverAt(kBelow)) return StripeCase::Along;
    return StripeCase::None;
}

// Blocks thicker than this across their case, and blocks of no case, are plain.
inline constexpr int kMaxStripeThickness = 4;
inline constexpr int kPlainStripe = 0;

// The across case by thickness (1-4) and offset across the block, for even and odd
// absolute columns.
inline constexpr int kStripeEven[kMaxStripeThickness][kMaxStripeThickness] = {
    {9}, {4, 1}, {4, 5, 1}, {4, 4, 5, 1}};
inline constexpr int kStripeOdd[kMaxStripeThickness][kMaxStripeThickness] = {
    {9}, {0, 1}, {4, 1, 1}, {0, 4, 1, 1}};
// The along case mirrors it, rows and columns swapped, for even and odd absolute rows:
// each across piece here has its along piece, every other tile stays.
inline constexpr int kStripeMirror[4][2] = {{0, 2}, {1, 3}, {4, 6}, {5, 7}};

constexpr int MirrorStripe(int tile) {
    for (const auto& pair : kStripeMirror)
        if (pair[0] == tile) return pair[1];
    return tile;
}

// The stripe tiles by case (across, along), parity, thickness and offset.
inline constexpr auto kStripeTiles = [] {
    std::array<
        std::array<std::array<std::array<std::uint8_t, kMaxStripeThickness>, kMaxStripeThickness>,
                   2>,
        2>
        tiles{};
    for (int odd = 0; odd < 2; ++odd)
        for (int t = 0; t < kMaxStripeThickness; ++t)
            for (int o = 0; o <= t; ++o) {
                const int tile = (odd ? kStripeOdd : kStripeEven)[t][o];
                tiles[0][odd][t][o] = static_cast<std::uint8_t>(tile);
                tiles[1][odd][t][o] = static_cast<std::uint8_t>(MirrorStripe(tile));
            }
    return tiles;
}();

// A stripe tile by case (Across or Along), thickness (1 to kMaxStripeThickness), offset
// across the block, and whether the absolute column (across) or row (along) is odd.
constexpr int StripeTile(StripeCase stripes, int thickness, int offset, bool odd) {
    return kStripeTiles[stripes == StripeCase::Along][odd][thickness - 1][offset];
}

} // namespace rules
} // namespace korvane
