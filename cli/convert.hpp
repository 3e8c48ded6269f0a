#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// The tileset a preview is drawn with: a PNG file cut into tiles of the given size,
// or the template tileset when there is no file.
struct TilesetChoice {
    std::optional<std::string> file;
    int tileWidth = 16;
    int tileHeight = 16;
};

struct ConvertRequest {
    std::vector<std::string> inputs;
    std::optional<std::string> output; // the chosen path for the one input
    std::optional<std::uint32_t> seed;
    bool quiet = false;
    // After the map is saved, also write it drawn with the tileset, scale times larger.
    bool preview = false;
    TilesetChoice tileset;
    int scale = 1;
};

// The preview's path for a map target: its ".bin" replaced by ".preview.png".
std::string PreviewPath(std::string_view target);

// Converts each input as a freshly started program would: open, then save to the
// target formed from the output or the input, then write the extra outputs asked for.
// Log lines go to out; errors and warnings ("korvane-convert: warning: ...") to err.
// A tileset is read once, before any input; when it cannot be read or cut nothing is
// converted. Returns 0 when every input converted, 1 when any failed.
int Convert(const ConvertRequest& request, std::ostream& out, std::ostream& err);

} // namespace korvane
