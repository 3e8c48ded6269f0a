#include "map_state.hpp"
#include "map_snapshot.hpp"

namespace korvane {

std::uint8_t MapWidth = 128;
std::uint8_t MapHeight = 128;
// 4 KiB-aligned, so on 4 KiB pages a map touches no page beyond its rows.
alignas(4096) Grid ClassGrid{};
alignas(4096) Grid TileGrid{};

void ResetMapState() {
    MapWidth = 128;
    MapHeight = 128;
    ClassGrid.fill(0);
    TileGrid.fill(0);
}

MapSnapshot TakeSnapshot(std::uint32_t seed, std::string pictureName) {
    MapSnapshot snapshot;
    snapshot.width = MapWidth;
    snapshot.height = MapHeight;
    snapshot.seed = seed;
    snapshot.pictureName = std::move(pictureName);
    snapshot.tiles.reserve(static_cast<std::size_t>(MapWidth) * MapHeight);
    for (int y = 0; y < MapHeight; ++y) {
        const auto row = TileGrid.begin() + static_cast<std::ptrdiff_t>(CellIndex(0, y));
        snapshot.tiles.insert(snapshot.tiles.end(), row, row + MapWidth);
    }
    return snapshot;
}

} // namespace korvane
