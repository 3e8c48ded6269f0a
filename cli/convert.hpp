#pragma once

#include "depfile.hpp"
#include "explain_cells.hpp"
#include "report.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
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
    std::optional<std::string> output;    // the chosen path for the one input; "-": standard output
    std::optional<std::string> outputDir; // the folder every input's files go to
    std::optional<std::string> depfile;   // a depfile of the converted inputs' files
    std::optional<std::string> report;    // a JSON report of the call; "-": standard output
    // The reader the depfile's names are written for.
    DepfileFormat depfileFormat = DepfileFormat::Make;
    std::optional<std::uint32_t> seed;
    Variants variants = Variants::Scan;
    bool quiet = false;
    bool strict = false;       // a finding about a picture fails its input instead of a warning
    bool strictShapes = false; // likewise for a shape finding
    // After the map is saved, also write it drawn with the tileset, scale times larger.
    bool preview = false;
    TilesetChoice tileset;
    int scale = 1;
    // Also write the map for Tiled, as XML (.tmx) and as JSON (.tmj), referring to the
    // tileset, or to the template (or numbered) sheet written beside the map
    // (TemplateTilesetPath).
    bool tmx = false;
    bool tmj = false;
    // Write no file: print how the rules tiled these cells of the one input.
    std::optional<ExplainRequest> explain;
};

struct LoadedTileset;

// What one call leaves for the next of a watch.
struct ConvertSession {
    // An input named here whose picture cannot be read (most often a save still being
    // written) is skipped without a line and named in held; when holdTileset is set and
    // the tileset cannot be read, every input is, and tilesetHeld is set. Both results
    // are filled anew by each call.
    std::vector<std::string> holdUnreadable;
    bool holdTileset = false;
    std::vector<std::string> held;
    bool tilesetHeld = false;
    // The tileset as the last call read it; reset it when its file changes.
    std::shared_ptr<const LoadedTileset> tileset;
    // Every input of the watch, in order, and what the report and the depfile last said of
    // each: each pass plans them all, converts those of its request and writes the report
    // and the depfile whole.
    std::vector<std::string> inputs;
    std::map<std::string, ReportInput> reported;
    std::map<std::string, std::string> rules;
    // The inputs last found to be files Korvane drew, said once while they stay so.
    std::set<std::string> skipped;
};

// The preview's path for a map target: its ".bin" replaced by ".preview.png".
std::string PreviewPath(std::string_view target);

// Converts each input as a freshly started program would (the map state reset before
// each), as one transaction per input. An input that is a file Korvane drew (its mark,
// render::MarkOf) is left out first, with a warning, as if it were not given; a watch
// says so once while it stays so. Before anything is written the call works out
// every file each input will write, each resolved to the file it really reaches, and
// refuses an input whose outputs would replace an input or the tileset of the call, a
// file another input makes, or anything but a regular file; the other inputs convert.
// A report or depfile that would replace an input, the tileset, an input's file or an
// existing picture (PictureFileFormat) stops the call.
// An input's files are all written to temporaries first and then renamed into place,
// the map last, so a failed input leaves its files untouched. The template tileset that
// Tiled maps refer to is shared by the maps of a folder: written once per call where it
// is missing or holds the template's pixels in other bytes, just before the renames of the
// first input that refers to it; one whose pixels differ is kept and used as the tileset.
// The folders written into are locked (FolderLocks) from before the plan to the last
// commit, another call's lock waited for ("waiting for another Korvane call writing in
// FOLDER" on err after a second); an input whose folder was replaced since the plan fails,
// its files untouched.
// Log lines go to out; findings about a picture ("korvane-convert: warning: FILE: ..."),
// other warnings and errors to err, every line escaped (EscapeText). A tileset is read
// once, before any input; when it cannot be read or cut nothing is converted. A signal
// caught in SignalEnd::Notify mode abandons the input being written and ends the call.
// With explain, the one input converts as ever but writes no file, lock or temporary: its
// log lines go to err and ExplainText of its map to out; a cell outside the map fails it.
// Returns 0 when every input converted, 1 when any failed (held inputs are neither).
int Convert(const ConvertRequest& request, std::ostream& out, std::ostream& err,
            ConvertSession* session = nullptr);

} // namespace korvane
