/*
 * Builds the map file's bytes from TileGrid, as pieces pointing into the grid or as one vector,
 * and saves them. SaveToBinary classifies the picture first. SaveClassifiedToBinary then generates
 * the tiles with a seed and hands the pieces to WriteFileAtomic.
 */
#include "map_file.hpp"

#include "generate.hpp"
#include "map_state.hpp"

#include <cstdint>
#include <vector>

namespace korvane {

MapPieces::MapPieces() : sizes_{MapHeight, MapWidth} {
    pieces_.reserve(1 + std::size_t{MapHeight});
    // The first piece is the two size bytes held in sizes_.
    pieces_.emplace_back(sizes_, 2);
    for (int y = 0; y < MapHeight; ++y)
        pieces_.emplace_back(&TileGrid[CellIndex(0, y)], std::size_t{MapWidth});
}

std::vector<std::uint8_t> MapBytes() {
    const MapPieces map;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(2 + std::size_t{MapHeight} * MapWidth);
    for (const auto piece : map.Pieces()) bytes.insert(bytes.end(), piece.begin(), piece.end());
    return bytes;
}

std::string TargetPath(std::string_view chosen) {
    // "maps/town.png" gives "maps/town.bin". In "maps.v2/town" the last match is '/', so ".bin" is
    // appended: "maps.v2/town.bin".
    const std::size_t last = chosen.find_last_of(".\\:/");
    if (last != std::string_view::npos && chosen[last] == '.') chosen = chosen.substr(0, last);
    return std::string(chosen) + ".bin";
}

SaveResult SaveToBinary(const std::string& chosen, const PictureView& picture, const LogSink& log,
                        std::optional<std::uint32_t> seed, Variants variants) {
    Step1Execute(picture);
    return SaveClassifiedToBinary(chosen, log, seed, variants);
}

SaveResult SaveClassifiedToBinary(const std::string& chosen, const LogSink& log,
                                  std::optional<std::uint32_t> seed, Variants variants) {
    // The seed actually used goes back in SaveResult, including a clock seed.
    const std::uint32_t used = seed.value_or(TimeSeed());
    Step2Execute(used, variants);
    const std::string target = TargetPath(chosen);
    WriteFileAtomic(target, MapPieces().Pieces());
    log("File saved : " + target);
    return {target, used};
}

} // namespace korvane
