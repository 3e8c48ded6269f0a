#include "convert.hpp"

#include "bitmap.hpp"
#include "classify.hpp"
#include "colour_report.hpp"
#include "escape.hpp"
#include "map_file.hpp"
#include "map_snapshot.hpp"
#include "map_state.hpp"
#include "open_bitmap.hpp"
#include "png.hpp"
#include "render_map.hpp"
#include "tiled_export.hpp"
#include "tileset.hpp"

#include <stdexcept>
#include <sys/stat.h>

namespace korvane {

namespace {

std::optional<std::pair<std::uint64_t, std::uint64_t>> FileId(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return std::pair<std::uint64_t, std::uint64_t>{st.st_dev, st.st_ino};
}

bool SameFile(const std::string& a, const std::string& b) {
    const auto ia = FileId(a);
    return ia && ia == FileId(b);
}

std::string FileName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What the outputs after the map need, prepared once per call.
struct Extras {
    const render::Tileset* tileset = nullptr; // set when a preview or a Tiled map is asked for
    std::optional<std::vector<std::uint8_t>> templatePng;
    bool numbered = false; // the template written beside Tiled maps is the numbered sheet

    const std::vector<std::uint8_t>& TemplatePng() {
        if (!templatePng)
            templatePng = numbered ? render::NumberedSheetPng() : render::TemplateSheetPng();
        return *templatePng;
    }
};

struct TiledMap {
    TiledFormat format;
    std::string path;
};

// Where one input's lines go, errors aside.
struct Reporter {
    const LogSink& log;
    std::ostream& out;
    std::ostream& err;
    void Warn(const std::string& message) const {
        out.flush();
        err << "korvane-convert: warning: " << EscapeText(message) << '\n';
    }
};

// Returns false, having written nothing, when --strict turns a finding into an error.
bool ConvertOne(const std::string& input, const ConvertRequest& request, Extras& extras,
                TargetRegistry& targets, const Reporter& report) {
    const std::string chosen = request.output.value_or(input);
    const std::string target = TargetPath(chosen);
    if (target.substr(target.rfind('/') + 1) == ".bin")
        throw std::runtime_error("Cannot write " + target + ": a map needs a name before \".bin\"");
    targets.Check(target, input);
    const std::string preview = PreviewPath(target);
    if (request.preview) targets.Check(preview, input);
    std::vector<TiledMap> tiledMaps;
    if (request.tmx)
        tiledMaps.push_back({TiledFormat::Tmx, TiledMapPath(target, TiledFormat::Tmx)});
    if (request.tmj)
        tiledMaps.push_back({TiledFormat::Tmj, TiledMapPath(target, TiledFormat::Tmj)});
    std::optional<std::string> templatePath;
    if (!tiledMaps.empty() && !request.tileset.file)
        templatePath = TemplateTilesetPath(target, request.tileset.numbered ? NumberedTilesetName
                                                                            : TemplateTilesetName);
    for (const TiledMap& map : tiledMaps) targets.Check(map.path, input);
    if (templatePath) targets.Check(*templatePath, input, TargetRegistry::Use::Shared);

    Bitmap picture;
    std::vector<std::string> opened;
    OpenBitmap(input, picture, [&](const std::string& line) { opened.push_back(line); });
    // Only an empty file reads as 0 × 0; here it is more likely a picture still being
    // written than one chosen, and its map would replace a good one.
    if (picture.Width() == 0 && picture.Height() == 0)
        throw std::runtime_error(input + " is empty");
    for (const std::string& line : opened) report.log(line);
    // Classified first, the picture's colours are scanned for the findings only when
    // some cell's colour is outside the table.
    const bool allInTable = Step1Execute(picture.View());
    const bool wholePicture = MapWidth == picture.Width() && MapHeight == picture.Height();
    const std::vector<std::string> findings =
        PictureFindings(picture.View(), picture.NotOpaquePixels(), !allInTable || !wholePicture);
    if (!findings.empty()) {
        report.out.flush();
        for (const std::string& finding : findings)
            report.err << (request.strict ? "korvane-convert: " : "korvane-convert: warning: ")
                       << EscapeText(input + ": " + finding) << '\n';
        if (request.strict) return false;
    }

    // A picture named like its map ('town.bin') would be replaced by it.
    if (SameFile(input, target))
        throw std::runtime_error(target + " is the picture itself; choose another output with -o");

    // Every check a preview or a Tiled map can fail is made before anything is written;
    // an empty map, which has no preview, is refused here too.
    std::vector<std::string> outputs; // written after the map
    if (request.preview) outputs.push_back(preview);
    if (templatePath) outputs.push_back(*templatePath);
    for (const TiledMap& map : tiledMaps) outputs.push_back(map.path);
    for (const std::string& path : outputs)
        if (SameFile(input, path))
            throw std::runtime_error(path +
                                     " is the picture itself; choose another output with -o");
    if (extras.tileset && request.tileset.file) {
        outputs.push_back(target);
        for (const std::string& path : outputs)
            if (SameFile(*request.tileset.file, path))
                throw std::runtime_error(path + " is the tileset; choose another output with -o");
    }
    if (request.preview)
        render::CheckPreviewSize(MapWidth, MapHeight, extras.tileset->Tile(), request.scale);
    TiledTileset tiledSet;
    if (!tiledMaps.empty()) {
        const png::Image& sheet = extras.tileset->Picture();
        tiledSet = {templatePath ? *templatePath : *request.tileset.file, sheet.width, sheet.height,
                    extras.tileset->Tile().width, extras.tileset->Tile().height};
        for (const TiledMap& map : tiledMaps) ReferToTileset(map.path, map.format, tiledSet);
    }

    const SaveResult saved = SaveClassifiedToBinary(chosen, report.log, request.seed);
    targets.Record(target, input);

    std::optional<MapSnapshot> snapshot;
    if (request.preview || !tiledMaps.empty()) snapshot = TakeSnapshot(saved.seed, FileName(input));

    if (request.preview) {
        const render::Preview drawn = render::RenderMap(*snapshot, *extras.tileset, request.scale);
        for (const render::MissingTile& missing : drawn.missing)
            report.Warn(render::Describe(missing, *extras.tileset));
        WriteFileAtomic(preview, png::Encode(drawn.image));
        targets.Record(preview, input);
        report.log("File saved : " + preview);
    }

    if (templatePath) {
        if (!targets.Written(*templatePath) &&
            WriteFileIfChanged(*templatePath, extras.TemplatePng()))
            report.log("File saved : " + *templatePath);
        targets.Record(*templatePath, input, TargetRegistry::Use::Shared);
    }
    for (const TiledMap& map : tiledMaps) {
        SaveTiledMap(map.path, map.format, *snapshot, tiledSet);
        targets.Record(map.path, input);
        report.log("File saved : " + map.path);
    }
    return true;
}

} // namespace

void TargetRegistry::Check(const std::string& target, const std::string& input, Use use) const {
    const auto id = FileId(target);
    if (!id) return;
    const auto found = written_.find(*id);
    if (found == written_.end()) return;
    if (use == Use::Shared && found->second.use == Use::Shared) return;
    throw std::runtime_error(input + " and " + found->second.input + " both make " + target + "; " +
                             input + " is not converted");
}

void TargetRegistry::Record(const std::string& target, const std::string& input, Use use) {
    if (const auto id = FileId(target)) written_.insert_or_assign(*id, Entry{input, use});
}

bool TargetRegistry::Written(const std::string& target) const {
    const auto id = FileId(target);
    return id && written_.contains(*id);
}

std::string PreviewPath(std::string_view target) {
    if (target.size() >= 4 && target.substr(target.size() - 4) == ".bin") target.remove_suffix(4);
    return std::string(target) + ".preview.png";
}

int Convert(const ConvertRequest& request, std::ostream& out, std::ostream& err) {
    const LogSink log = [&](const std::string& line) {
        if (!request.quiet) out << EscapeText(line) << '\n';
    };
    const Reporter report{log, out, err};

    Extras extras;
    std::optional<render::Tileset> loaded;
    if (request.preview || request.tmx || request.tmj) {
        try {
            if (request.tileset.file)
                loaded = render::LoadTileset(
                    *request.tileset.file, {request.tileset.tileWidth, request.tileset.tileHeight});
        } catch (const std::exception& e) {
            err << "korvane-convert: " << EscapeText(e.what()) << '\n';
            return 1;
        }
        extras.numbered = request.tileset.numbered;
        extras.tileset = loaded                     ? &*loaded
                         : request.tileset.numbered ? &render::NumberedTileset()
                                                    : &render::TemplateTileset();
    }

    TargetRegistry targets;
    int status = 0;
    for (const std::string& input : request.inputs) {
        // Each input starts from the state of a fresh start, which the first one has already.
        if (&input != &request.inputs.front()) ResetMapState();
        try {
            if (!ConvertOne(input, request, extras, targets, report)) status = 1;
        } catch (const std::exception& e) {
            out.flush();
            err << "korvane-convert: " << EscapeText(e.what()) << '\n';
            status = 1;
        }
    }
    out.flush();
    return status;
}

} // namespace korvane
