#pragma once

#include "map_state.hpp"
#include "variants.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace korvane {

// A copy of the map as one save wrote it, so that what is drawn or exported after
// the save (by the window, by the exports) is the saved map, whatever came after.
struct MapSnapshot {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> tiles;    // row-major, packed: width * height bytes
    std::vector<std::uint8_t> classes;  // the classes the tiles were made from, packed alike
    std::vector<std::uint8_t> rules;    // the CellRule that wrote each tile, packed alike
    std::uint32_t seed = 0;             // the seed the generation run used
    Variants variants = Variants::Scan; // and where its draws came from
    std::string pictureName;            // the source picture's file name, without folders

    std::uint8_t At(int x, int y) const { return tiles[Index(x, y)]; }
    std::uint8_t ClassAt(int x, int y) const { return classes[Index(x, y)]; }
    CellRule RuleAt(int x, int y) const { return static_cast<CellRule>(rules[Index(x, y)]); }
    std::size_t Index(int x, int y) const {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
               static_cast<std::size_t>(x);
    }
};

// The cells of TileGrid, ClassGrid and RuleGrid in use (MapWidth × MapHeight) as a snapshot.
MapSnapshot TakeSnapshot(std::uint32_t seed, std::string pictureName,
                         Variants variants = Variants::Scan);

} // namespace korvane
