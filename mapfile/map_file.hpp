#pragma once

// The map file: no magic number, version, checksum or padding; every value is an
// unsigned byte.
//
//   offset  size                   field
//   0       1                      MapHeight: number of rows that follow
//   1       1                      MapWidth: number of tile bytes in each row
//   2       MapHeight * MapWidth   TileGrid rows, top row first, each from column 0,
//                                  packed (the grid's stride of 256 does not reach the file)

#include "classify.hpp"
#include "log.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// The bytes of the current map as the file holds them.
std::vector<std::uint8_t> MapBytes();

// The file a chosen path saves to: an extension after the last '/', '\' or ':'
// is replaced by ".bin", and a path without one gets ".bin" appended.
std::string TargetPath(std::string_view chosen);

// Replaces the file at path with bytes, or leaves it as it was: the bytes go to a
// temporary file beside it, which is flushed and renamed over it. An existing file
// keeps its permission bits. Throws std::runtime_error naming the path and the reason.
void WriteFileAtomic(const std::string& path, std::span<const std::uint8_t> bytes);

struct SaveResult {
    std::string target;  // the file written
    std::uint32_t seed;  // the seed the generation run used
};

// The save operation: classifies the picture, generates the tiles (seeded with seed,
// or the clock when it has none), writes the map to TargetPath(chosen) and logs
// "File saved : <target>". On any error nothing is logged.
SaveResult SaveToBinary(const std::string& chosen, const PictureView& picture, const LogSink& log,
                         std::optional<std::uint32_t> seed = std::nullopt);

} // namespace korvane
