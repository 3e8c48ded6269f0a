#include "classify.hpp"

#include "map_state.hpp"

#include <stdexcept>
#include <string>

namespace korvane {

namespace {

constexpr std::uint32_t Rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return r << 16 | g << 8 | b;
}

} // namespace

std::uint8_t ColourClass(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    switch (Rgb(red, green, blue)) {
    case Rgb(255, 255, 255): return 0; // white
    case Rgb(0, 0, 0): return 1;       // black
    case Rgb(192, 192, 192): return 2; // silver
    case Rgb(0, 255, 0): return 3;     // lime
    case Rgb(0, 0, 255): return 4;     // blue
    case Rgb(64, 64, 64): return 5;    // dark grey
    case Rgb(255, 0, 0): return 6;     // red
    case Rgb(255, 0, 255): return 7;   // magenta
    case Rgb(0, 128, 0): return 8;     // green
    case Rgb(255, 128, 64): return 9;  // orange
    case Rgb(0, 255, 255): return 10;  // aqua
    default: return 0;
    }
}

void Step1Execute(const PictureView& picture) {
    if (picture.width < MapWidth || picture.height < MapHeight) {
        if (picture.width == 0 && picture.height == 0)
            throw std::runtime_error("No picture is open");
        throw std::runtime_error("The picture is " + std::to_string(picture.width) + " × " +
                                 std::to_string(picture.height) +
                                 " pixels, smaller than the map's " + std::to_string(MapWidth) +
                                 " × " + std::to_string(MapHeight) + " cells");
    }
    for (int y = 0; y < MapHeight; ++y) {
        const std::uint8_t* px = picture.Row(y);
        std::uint8_t* out = &ClassGrid[CellIndex(0, y)];
        for (int x = 0; x < MapWidth; ++x, px += 3) out[x] = ColourClass(px[2], px[1], px[0]);
    }
}

} // namespace korvane
