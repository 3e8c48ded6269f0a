/*
 * Turns a picture, or the shared grid of the current map, into a ClassMap, and scans it for
 * blocks. Blocks::Find reads each row eight cells to a 64-bit word. It records, in scan order, the
 * origin rectangle of each class that forms blocks, a mask of the classes present, and a bit per
 * cell whose class has no base tile. The result lives in the thread's ScratchBlocks and is reused
 * from map to map. LastCovering and ProbesOf answer questions about one cell by direct lookup.
 */
#include "class_scan.hpp"

#include <stdexcept>
#include <utility>

namespace korvane {

// Only the top-left width by height cells of a larger picture are used. Each pixel's three bytes
// are passed to ColourClass last byte first.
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

// Each row's MapWidth cells must be contiguous from CellIndex(0, y).
ClassMap CurrentClasses() {
    ClassMap map{MapWidth, MapHeight, {}};
    for (int y = 0; y < MapHeight; ++y) {
        const auto row = ClassGrid.begin() + static_cast<std::ptrdiff_t>(CellIndex(0, y));
        map.classes.insert(map.classes.end(), row, row + MapWidth);
    }
    return map;
}

namespace scan {

namespace {

// Repeats a byte value across all eight bytes; for example, Ones(3) is 0x0303030303030303.
constexpr Word Ones(int byte) { return Word{0x0101010101010101u} * static_cast<Word>(byte); }

// The high bit of each byte holding a class without a base tile.
template <std::size_t... Class> Word NoBaseClasses(Word cells, std::index_sequence<Class...>) {
    // For each class without a base tile, cells ^ Ones(Class) is zero in exactly the bytes holding
    // that class.
    return ((rules::HasBaseTile(Class) ? Word{0} : ZeroBytes(cells ^ Ones(Class))) | ...);
}

} // namespace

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

// The rectangle grows along the origin's own row and column only.
Rect RectAt(const ClassMap& map, int x, int y) {
    const std::uint8_t cls = map.At(x, y);
    Rect r{x, y, x, y};
    while (r.xEnd + 1 < map.width && map.At(r.xEnd + 1, y) == cls) ++r.xEnd;
    while (r.yEnd + 1 < map.height && map.At(x, r.yEnd + 1) == cls) ++r.yEnd;
    return r;
}

void Blocks::Find(const ClassMap& map) {
    static constexpr int kClasses = rules::kClasses;
    for (auto& list : of) list.clear();
    present = 0;
    const int width = map.width;
    // Rounds up: a width of 100 gives 2 words per row.
    words = (width + 63) / 64;
    const std::size_t bitmap =
        static_cast<std::size_t>(words) * static_cast<std::size_t>(map.height);
    written.assign(bitmap, 0);
    noBase.assign(bitmap, 0);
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
            // Classes without a base tile, and bytes from 11 up.
            const Word high = (((cells & kLowBits) + Ones(0x80 - kClasses)) | cells) & kHighBits;
            const Word classes = high | NoBaseClasses(cells, std::make_index_sequence<kClasses>{});
            // The high bit of byte i to bit i.
            const Word packed = ((classes & InUse(x, width)) >> 7) * 0x0102040810204080u >> 56;
            bits[x / 64] |= packed << (x % 64);
            // Column 0 has no left neighbour: a byte unlike the cell stands in for it.
            const Word left = cells << 8 | (x > 0 ? row[x - 1] : (~cells & 0xFF));
            Word same = ZeroBytes(cells ^ left);
            if (y > 0) same |= ZeroBytes(cells ^ Load8(row - width, x, width));
            // A cell is an origin when it matches neither neighbour. countr_zero / 8 gives its
            // byte: bit 23 is byte 2, so ox is x + 2.
            for (Word origins = ~same & InUse(x, width); origins != 0; origins &= origins - 1) {
                const int ox = x + std::countr_zero(origins) / 8;
                const std::uint8_t cls = row[ox];
                // Out-of-range classes are neither counted as present nor given blocks.
                if (cls >= kClasses) continue;
                present |= 1u << cls;
                if (!rules::FormsBlocks(cls)) continue;
                of[cls].push_back(cls == rules::kStamped ? Rect{ox, y, ox + 1, y + 1}
                                                         : RectAt(map, ox, y));
            }
        }
    }
}

// thread_local gives each thread its own buffers, so scans on different threads do not share
// lists.
Blocks& ScratchBlocks() {
    thread_local Blocks blocks;
    return blocks;
}

// Scans every cell up to (x, y) in row order; an origin there of the class whose rectangle
// contains the cell replaces any earlier one, so the last in scan order wins.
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

namespace {

// Holds keeps probes outside the map from being read; such a probe counts as not silver.
bool IsSilver(const ClassMap& map, int x, int y) {
    return map.Holds(x, y) && map.At(x, y) == rules::kSilver;
}

} // namespace

// The probes are given in the field order of Probes: left, right, above, below.
Probes ProbesOf(const ClassMap& map, const Rect& r) {
    return {IsSilver(map, r.x - 1, r.y), IsSilver(map, r.xEnd + 1, r.y),
            IsSilver(map, r.x, r.y - 1), IsSilver(map, r.x, r.yEnd + 1)};
}

} // namespace scan
} // namespace korvane
