#include "map_state.hpp"

namespace korvane {

std::uint8_t MapWidth = 128;
std::uint8_t MapHeight = 128;
Grid ClassGrid{};
Grid TileGrid{};

void ResetMapState() {
    MapWidth = 128;
    MapHeight = 128;
    ClassGrid.fill(0);
    TileGrid.fill(0);
}

} // namespace korvane
