#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane {

// The tileset a preview is drawn with: a PNG file cut into tiles of the given size,
// or, when there is no file, the numbered tileset when asked for, the template otherwise.
struct TilesetChoice {
    std::optional<std::string> file;
    bool numbered = false;
    int tileWidth = 16;
    int tileHeight = 16;
};

struct ConvertRequest {
    std::vector<std::string> inputs;
    std::optional<std::string> output; // the chosen path for the one input
    std::optional<std::uint32_t> seed;
    bool quiet = false;
    bool strict = false; // a finding about a picture fails its input instead of a warning
    // After the map is saved, also write it drawn with the tileset, scale times larger.
    bool preview = false;
    TilesetChoice tileset;
    int scale = 1;
    // Also write the map for Tiled, as XML (.tmx) and as JSON (.tmj), referring to the
    // tileset, or to the template (or numbered) sheet written beside the map
    // (TemplateTilesetPath).
    bool tmx = false;
    bool tmj = false;
};

// The preview's path for a map target: its ".bin" replaced by ".preview.png".
std::string PreviewPath(std::string_view target);

// The files one call has written, so that no input replaces what another input of
// the same call wrote. Files are told apart by device and inode, so two spellings of
// one path (or a link and its file) are the same target.
//
//   registry.Check(target, input);   // before writing; throws on a collision
//   WriteFileAtomic(target, ...);
//   registry.Record(target, input);  // after writing
//
// An output meant to be shared (a template written once beside several maps) is
// checked and recorded as Shared: a shared file may be met again by later inputs as
// Shared (Written() tells whether to write it again), never as Own, nor the reverse.
class TargetRegistry {
  public:
    enum class Use { Own, Shared };

    // Throws std::runtime_error "<input> and <earlier input> both make <target>;
    // <input> is not converted" when an earlier input wrote target.
    void Check(const std::string& target, const std::string& input, Use use = Use::Own) const;
    void Record(const std::string& target, const std::string& input, Use use = Use::Own);
    // Whether target is a file this call has written.
    bool Written(const std::string& target) const;

  private:
    struct Entry {
        std::string input;
        Use use;
    };
    std::map<std::pair<std::uint64_t, std::uint64_t>, Entry> written_; // (device, inode)
};

// Converts each input as a freshly started program would: open, then save to the
// target formed from the output or the input, then write the extra outputs asked for
// (the preview, the template tileset when it differs, the Tiled maps). Log lines go to out;
// findings about a picture ("korvane-convert: warning: FILE: ..."), other warnings and errors to
// err, every line escaped (EscapeText). An empty input file, a target whose name is only the
// extension, and a target that an earlier input wrote are refused. A tileset is read once, before
// any input; when it cannot be read or cut nothing is converted. The template tileset is a Shared
// target: one file for all the maps of a folder. Returns 0 when every input converted, 1 when any
// failed.
int Convert(const ConvertRequest& request, std::ostream& out, std::ostream& err);

} // namespace korvane
