// Writes one of the palette files of examples/palettes/: the eleven class colours, in
// class order, named as the colour table names them where the format holds names. The
// file's name chooses the format:
//   korvane_make_palette korvane.gpl   GIMP palette
//   korvane_make_palette korvane.pal   JASC-PAL
//   korvane_make_palette korvane.txt   Paint.NET palette
//   korvane_make_palette korvane.aco   Photoshop swatches
//   korvane_make_palette korvane.ase   Adobe Swatch Exchange
//   korvane_make_palette korvane.hex   Lospec's hex list
//   korvane_make_palette korvane-swatches.png   one square per colour
#include "classify.hpp"
#include "map_file.hpp"
#include "png.hpp"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

using korvane::ClassColours;
using korvane::TableColour;
using Bytes = std::vector<std::uint8_t>;

Bytes Text(const std::string& text) { return {text.begin(), text.end()}; }

std::string Decimal(int value, int width) {
    std::string s = std::to_string(value);
    return std::string(width - std::min<int>(width, static_cast<int>(s.size())), ' ') + s;
}

std::string Hex(int value, bool upper = false) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    return {digits[value >> 4], digits[value & 15]};
}

// GIMP palette, text, lines ending in LF:
//   "GIMP Palette"
//   "Name: Korvane"
//   "Columns: 11"          how many swatches a row of GIMP's palette view shows
//   "#"                    a comment line
//   "RRR GGG BBB\tname"    per colour: decimal channels, each right-aligned in 3
Bytes Gimp() {
    std::string text = "GIMP Palette\nName: Korvane\nColumns: 11\n#\n";
    for (const TableColour& c : ClassColours)
        text += Decimal(c.red, 3) + ' ' + Decimal(c.green, 3) + ' ' + Decimal(c.blue, 3) + '\t' +
                c.name + '\n';
    return Text(text);
}

// JASC-PAL, text, lines ending in CR LF, no names:
//   "JASC-PAL"     the signature
//   "0100"         the version
//   "11"           the number of colours
//   "R G B"        per colour: decimal channels, single spaces
Bytes Jasc() {
    std::string text = "JASC-PAL\r\n0100\r\n" + std::to_string(ClassColours.size()) + "\r\n";
    for (const TableColour& c : ClassColours)
        text += std::to_string(c.red) + ' ' + std::to_string(c.green) + ' ' +
                std::to_string(c.blue) + "\r\n";
    return Text(text);
}

// Paint.NET palette, text, lines ending in CR LF, no names:
//   "; ..."        comment lines
//   "AARRGGBB"     per colour: hexadecimal alpha (always FF), red, green, blue
Bytes PaintNet() {
    std::string text = "; paint.net Palette File\r\n; Korvane: the eleven class colours, in "
                       "class order\r\n";
    for (const TableColour& c : ClassColours)
        text += "FF" + Hex(c.red, true) + Hex(c.green, true) + Hex(c.blue, true) + "\r\n";
    return Text(text);
}

void U16(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}
void U32(Bytes& out, std::uint32_t v) {
    U16(out, v >> 16);
    U16(out, v & 0xFFFF);
}
// The name in UTF-16, big-endian, then a 0 unit (the table's names are ASCII).
void Utf16(Bytes& out, std::string_view name) {
    for (const char ch : name) U16(out, static_cast<std::uint8_t>(ch));
    U16(out, 0);
}

// Photoshop swatches (.aco), every number big-endian: a version 1 section, then a
// version 2 section of the same colours with their names. Each section:
//   u16 version (1, then 2), u16 number of colours, then per colour:
//     u16 colour space (0, RGB)
//     u16 red, u16 green, u16 blue: 0-65535, the 8-bit value × 257
//     u16 0 (unused by RGB)
//   and in version 2 after each colour: u32 name length in UTF-16 units counting the
//   closing 0, the name in UTF-16, the 0 unit.
Bytes Aco() {
    Bytes out;
    for (const int version : {1, 2}) {
        U16(out, static_cast<std::uint32_t>(version));
        U16(out, ClassColours.size());
        for (const TableColour& c : ClassColours) {
            U16(out, 0);
            for (const std::uint8_t channel : {c.red, c.green, c.blue}) U16(out, channel * 257u);
            U16(out, 0);
            if (version == 2) {
                U32(out, static_cast<std::uint32_t>(std::strlen(c.name)) + 1);
                Utf16(out, c.name);
            }
        }
    }
    return out;
}

// Adobe Swatch Exchange (.ase), every number big-endian:
//   "ASEF", u16 version major 1, u16 minor 0, u32 number of blocks (11)
//   per colour, one block:
//     u16 block type 0x0001 (a colour entry)
//     u32 bytes of the block after this field
//     u16 name length in UTF-16 units counting the closing 0, the name in UTF-16, 0
//     "RGB " the colour model
//     f32 red, f32 green, f32 blue: IEEE 754 single, value / 255 (read back as
//         round(v × 255), which gives the value again)
//     u16 colour type 2 (normal; 0 global, 1 spot)
Bytes Ase() {
    Bytes out = Text("ASEF");
    U16(out, 1);
    U16(out, 0);
    U32(out, ClassColours.size());
    for (const TableColour& c : ClassColours) {
        Bytes block;
        U16(block, static_cast<std::uint32_t>(std::strlen(c.name)) + 1);
        Utf16(block, c.name);
        for (const char ch : std::string_view("RGB "))
            block.push_back(static_cast<std::uint8_t>(ch));
        for (const std::uint8_t channel : {c.red, c.green, c.blue})
            U32(block, std::bit_cast<std::uint32_t>(static_cast<float>(channel / 255.0)));
        U16(block, 2);
        U16(out, 0x0001);
        U32(out, static_cast<std::uint32_t>(block.size()));
        out.insert(out.end(), block.begin(), block.end());
    }
    return out;
}

// Lospec's hex list, text, lines ending in LF, no names: "rrggbb" per colour.
Bytes HexList() {
    std::string text;
    for (const TableColour& c : ClassColours)
        text += Hex(c.red) + Hex(c.green) + Hex(c.blue) + '\n';
    return Text(text);
}

// A PNG of one row of squares of kSquare pixels, one per colour in class order, indexed
// with the eleven colours as its palette in the same order.
constexpr int kSquare = 16;
Bytes Swatches() {
    korvane::png::Image image;
    image.width = kSquare * static_cast<int>(ClassColours.size());
    image.height = kSquare;
    for (const TableColour& c : ClassColours) image.palette.push_back({c.red, c.green, c.blue});
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            image.pixels.push_back(static_cast<std::uint8_t>(x / kSquare));
    return korvane::png::Encode(image, {.compressionLevel = 9, .filter = false, .software = {}});
}

Bytes PaletteFor(std::string_view path) {
    const auto ends = [&](std::string_view end) { return path.ends_with(end); };
    if (ends("-swatches.png")) return Swatches();
    if (ends(".gpl")) return Gimp();
    if (ends(".pal")) return Jasc();
    if (ends(".txt")) return PaintNet();
    if (ends(".aco")) return Aco();
    if (ends(".ase")) return Ase();
    if (ends(".hex")) return HexList();
    throw std::runtime_error(std::string(path) +
                             ": no palette format ends so (.gpl, .pal, .txt, .aco, .ase, .hex, "
                             "-swatches.png)");
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: korvane_make_palette OUTPUT\n");
        return 2;
    }
    try {
        korvane::WriteFileAtomic(argv[1], PaletteFor(argv[1]));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "korvane_make_palette: %s\n", e.what());
        return 1;
    }
    return 0;
}
