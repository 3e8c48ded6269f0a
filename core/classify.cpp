#include "classify.hpp"

#include "map_state.hpp"
#include "prefault.hpp"

#include <bit>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string>

namespace korvane {

namespace {

constexpr std::uint32_t Rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return r << 16 | g << 8 | b;
}

// A look-up keyed by the packed colour: a multiplicative hash that sends each class
// colour to a slot of its own, which holds the colour (to tell it from the colours
// that share its slot) and the class.
class ColourTable {
  public:
    constexpr ColourTable() {
        for (multiplier_ = 0x9E3779B1u;; multiplier_ += 2) {
            for (std::uint32_t& c : colours_) c = kEmpty;
            bool clash = false;
            for (std::uint8_t cls = 0; cls < ClassColours.size() && !clash; ++cls) {
                const TableColour& c = ClassColours[cls];
                const std::uint32_t rgb = Rgb(c.red, c.green, c.blue);
                const std::uint32_t slot = Slot(rgb);
                clash = colours_[slot] != kEmpty;
                colours_[slot] = rgb;
                classes_[slot] = cls;
            }
            if (!clash) return;
        }
    }
    constexpr bool Holds(std::uint32_t rgb) const { return colours_[Slot(rgb)] == rgb; }
    constexpr std::uint8_t ClassOf(std::uint32_t rgb) const {
        const std::uint32_t slot = Slot(rgb);
        return colours_[slot] == rgb ? classes_[slot] : 0;
    }
    // The same, leaving misses non-zero when the colour is not in the table.
    constexpr std::uint8_t ClassOf(std::uint32_t rgb, std::uint32_t& misses) const {
        const std::uint32_t slot = Slot(rgb);
        const std::uint32_t miss = colours_[slot] ^ rgb;
        misses |= miss;
        // A mask rather than a branch: the hot loop stays free of jumps.
        return classes_[slot] & static_cast<std::uint8_t>(-static_cast<int>(miss == 0));
    }

  private:
    static constexpr int kBits = 6;
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFF; // no packed colour is this
    constexpr std::uint32_t Slot(std::uint32_t rgb) const {
        return (rgb * multiplier_) >> (32 - kBits);
    }

    std::uint32_t multiplier_ = 0;
    std::uint32_t colours_[1 << kBits] = {};
    std::uint8_t classes_[1 << kBits] = {};
};

constexpr ColourTable kColourTable;

// The pixel at px as 0xRRGGBB.
std::uint32_t PackedAt(const std::uint8_t* px) {
    return std::uint32_t{px[2]} << 16 | std::uint32_t{px[1]} << 8 | px[0];
}

// The same from one load of four bytes, for a pixel that is not the picture's last byte.
std::uint32_t PackedBefore(const std::uint8_t* px) {
    std::uint32_t v;
    std::memcpy(&v, px, 4);
    if constexpr (std::endian::native == std::endian::big) v >>= 8;
    else v &= 0xFFFFFF;
    return v;
}

} // namespace

std::uint8_t ColourClass(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    return kColourTable.ClassOf(Rgb(red, green, blue));
}

int TableColourRun(const std::uint8_t* pixels, int count) {
    int x = 0;
    // Four-byte reads but for the last pixel, which may end the picture.
#pragma GCC unroll 4
    for (; x + 1 < count; ++x, pixels += 3)
        if (!kColourTable.Holds(PackedBefore(pixels))) return x;
    if (x < count && !kColourTable.Holds(PackedAt(pixels))) return x;
    return count;
}

bool Step1Execute(const PictureView& picture) {
    if (picture.width < MapWidth || picture.height < MapHeight) {
        if (picture.width == 0 && picture.height == 0)
            throw std::runtime_error("No picture is open");
        throw std::runtime_error("The picture is " + std::to_string(picture.width) + " × " +
                                 std::to_string(picture.height) +
                                 " pixels, smaller than the map's " + std::to_string(MapWidth) +
                                 " × " + std::to_string(MapHeight) + " cells");
    }
    const int width = MapWidth, height = MapHeight;
    static std::size_t mapped = 0; // the grid's pages stay, from map to map
    PrefaultOnceForWrite(ClassGrid.data(), CellIndex(0, height), mapped);
    std::uint32_t misses = 0;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* px = picture.Row(y);
        std::uint8_t* out = &ClassGrid[CellIndex(0, y)];
        // A painted picture's rows often repeat the one above, and so do their classes.
        if (y > 0 && width > 0 &&
            std::memcmp(px, picture.Row(y - 1), 3 * static_cast<std::size_t>(width)) == 0) {
            std::memcpy(out, &ClassGrid[CellIndex(0, y - 1)], width);
            continue;
        }
        // Only the last pixel of the picture's last row has no byte after it.
        const int wide = y + 1 == picture.height && width == picture.width ? width - 1 : width;
        int x = 0;
#pragma GCC unroll 4
        for (; x < wide; ++x, px += 3) out[x] = kColourTable.ClassOf(PackedBefore(px), misses);
        for (; x < width; ++x, px += 3) out[x] = kColourTable.ClassOf(PackedAt(px), misses);
    }
    return misses == 0;
}

} // namespace korvane
