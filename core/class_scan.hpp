#pragma once

// What the shape findings, the cell explanations and the report's blocks share: the
// blocks of a ClassMap found in one scan, and their rectangles painted from the last
// back. Inside core only.

#include "explain.hpp"
#include "tile_rules.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace korvane::scan {

// "(x, y)", as the texts name a cell.
std::string At(int x, int y);

struct Rect {
    int x, y, xEnd, yEnd;
    bool Contains(int cx, int cy) const { return cx >= x && cx <= xEnd && cy >= y && cy <= yEnd; }
};

bool IsOrigin(const ClassMap& map, int x, int y);
Rect RectAt(const ClassMap& map, int x, int y);

// Eight cells of a row at once, cell x + i in byte i.
using Word = std::uint64_t;
inline constexpr Word kLowBits = 0x7F7F7F7F7F7F7F7Fu;
inline constexpr Word kHighBits = ~kLowBits;

// Cells x to x + 7 of a row of width cells; bytes past its end are zero.
inline Word Load8(const std::uint8_t* row, int x, int width) {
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
inline Word ZeroBytes(Word w) { return ~(((w & kLowBits) + kLowBits) | w | kLowBits); }

// The high bits of the bytes of cells x to x + 7 that lie in the row.
inline Word InUse(int x, int width) {
    return width - x >= 8 ? kHighBits : kHighBits & ((Word{1} << 8 * (width - x)) - 1);
}

// The block origins of the classes that form blocks, in scan order, with their
// rectangles (a stamp's is its 2 × 2, also past the map's edge), and which classes are
// present, found in one scan. Kept from map to map, so that its lists and bitmaps are
// not allocated again.
struct Blocks {
    std::array<std::vector<Rect>, rules::kClasses> of;
    std::uint32_t present = 0;
    int words = 0;             // bitmap words per row
    std::vector<Word> written; // a bit per cell whose standing write is found
    std::vector<Word> painted; // a bit per cell a pass's later rectangles cover
    std::vector<Word> noBase;  // a bit per cell whose class has no base tile

    void Find(const ClassMap& map);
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

// This thread's Blocks.
Blocks& ScratchBlocks();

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
std::optional<Rect> LastCovering(const ClassMap& map, std::uint8_t cls, int x, int y);

// Class 2 at the four probes of a class-1 block: left of its origin, right of its
// top-right cell, above its origin, below its bottom-left cell.
struct Probes {
    bool left, right, above, below;
    rules::StripeCase Case() const {
        return rules::StripeCaseOf([this](rules::Side side) {
            return side == rules::kLeft    ? left
                   : side == rules::kRight ? right
                   : side == rules::kAbove ? above
                                           : below;
        });
    }
};
Probes ProbesOf(const ClassMap& map, const Rect& r);

} // namespace korvane::scan
