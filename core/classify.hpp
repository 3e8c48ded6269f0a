#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace korvane {

// Read-only view of a 24-bit picture: rows from the top, 3 bytes per pixel in
// blue, green, red order. An empty view (no rows) stands for "no picture".
struct PictureView {
    const std::uint8_t* data = nullptr;
    std::size_t stride = 0; // bytes from one row to the next
    int width = 0;
    int height = 0;

    const std::uint8_t* Row(int y) const { return data + static_cast<std::size_t>(y) * stride; }
};

struct TableColour {
    std::uint8_t red, green, blue;
    const char* name; // as the user's guide names it
};

// The colour table: each class's exact colour, by class code.
inline constexpr std::array<TableColour, 11> ClassColours = {{
    {255, 255, 255, "white"},
    {0, 0, 0, "black"},
    {192, 192, 192, "silver"},
    {0, 255, 0, "lime"},
    {0, 0, 255, "blue"},
    {64, 64, 64, "dark grey"},
    {255, 0, 0, "red"},
    {255, 0, 255, "magenta"},
    {0, 128, 0, "green"},
    {255, 128, 64, "orange"},
    {0, 255, 255, "aqua"},
}};

// Colour class of an exact red, green, blue triple; 0 for any colour not in the table.
std::uint8_t ColourClass(std::uint8_t red, std::uint8_t green, std::uint8_t blue);

// How many of count pixels (3 bytes each, blue, green, red) from pixels on have a colour
// of the table: the index of the first that has not, or count.
int TableColourRun(const std::uint8_t* pixels, int count);

// Classifies the cells in use into ClassGrid; returns whether every one of them has a
// colour of the table. Throws std::runtime_error, writing nothing, when the picture is
// smaller than the map.
bool Step1Execute(const PictureView& picture);

} // namespace korvane
