#pragma once

#include "map_state.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace korvane {

// A copy of the map as one save wrote it, so that what is drawn or exported after
// the save (by the window, by the exports) is the saved map, whatever came after.
struct MapSnapshot {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> tiles; // row-major, packed: width * height bytes
    std::uint32_t seed = 0;          // the seed the generation run used
    std::string pictureName;         // the source picture's file name, without folders

    std::uint8_t At(int x, int y) const {
        return tiles[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                     static_cast<std::size_t>(x)];
    }
};

// The cells of TileGrid in use (MapWidth × MapHeight) as a snapshot.
MapSnapshot TakeSnapshot(std::uint32_t seed, std::string pictureName);

} // namespace korvane
