#pragma once

// The map file: no magic number, version, checksum or padding; every value is an
// unsigned byte.
//
//   offset  size                   field
//   0       1                      MapHeight: number of rows that follow
//   1       1                      MapWidth: number of tile bytes in each row
//   2       MapHeight * MapWidth   TileGrid rows, top row first, each from column 0,
//                                  packed (the grid's stride of 256 does not reach the file)

#include "atomic_save.hpp"
#include "classify.hpp"
#include "log.hpp"
#include "variants.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// The bytes of the current map as the file holds them, in pieces: the two size bytes,
// then each row read from TileGrid in place, so a save copies nothing. Valid while the
// map is unchanged; neither copied nor moved, since the pieces point into it.
class MapPieces {
  public:
    MapPieces();
    MapPieces(const MapPieces&) = delete;
    MapPieces& operator=(const MapPieces&) = delete;
    std::span<const std::span<const std::uint8_t>> Pieces() const { return pieces_; }

  private:
    std::uint8_t sizes_[2];
    std::vector<std::span<const std::uint8_t>> pieces_;
};

// The same bytes in one piece.
std::vector<std::uint8_t> MapBytes();

// The file a chosen path saves to: an extension after the last '/', '\' or ':'
// is replaced by ".bin", and a path without one gets ".bin" appended.
std::string TargetPath(std::string_view chosen);

struct SaveResult {
    std::string target; // the file written
    std::uint32_t seed; // the seed the generation run used
};

// The save operation: classifies the picture, generates the tiles (seeded with seed,
// or the clock when it has none, with the draws of variants), writes the map to
// TargetPath(chosen) and logs "File saved : <target>". On any error nothing is logged.
SaveResult SaveToBinary(const std::string& chosen, const PictureView& picture, const LogSink& log,
                        std::optional<std::uint32_t> seed = std::nullopt,
                        Variants variants = Variants::Scan);

// The same after Step1Execute has classified the picture already.
SaveResult SaveClassifiedToBinary(const std::string& chosen, const LogSink& log,
                                  std::optional<std::uint32_t> seed = std::nullopt,
                                  Variants variants = Variants::Scan);

} // namespace korvane
