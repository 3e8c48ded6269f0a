#include "convert.hpp"

#include "bitmap.hpp"
#include "escape.hpp"
#include "map_file.hpp"
#include "map_snapshot.hpp"
#include "map_state.hpp"
#include "open_bitmap.hpp"
#include "png.hpp"
#include "render_map.hpp"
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
    const render::Tileset* tileset = nullptr; // set when a preview is asked for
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
bool ConvertOne(const std::string& input, const ConvertRequest& request, const Extras& extras,
                TargetRegistry& targets, const Reporter& report) {
    ResetMapState();
    const std::string chosen = request.output.value_or(input);
    const std::string target = TargetPath(chosen);
    if (target.substr(target.rfind('/') + 1) == ".bin")
        throw std::runtime_error("Cannot write " + target + ": a map needs a name before \".bin\"");
    targets.Check(target, input);
    const std::string preview = PreviewPath(target);
    if (extras.tileset) targets.Check(preview, input);

    Bitmap picture;
    std::vector<std::string> opened, findings;
    OpenBitmap(
        input, picture, [&](const std::string& line) { opened.push_back(line); },
        [&](const std::string& finding) { findings.push_back(finding); });
    // Only an empty file reads as 0 × 0; here it is more likely a picture still being
    // written than one chosen, and its map would replace a good one.
    if (picture.Width() == 0 && picture.Height() == 0)
        throw std::runtime_error(input + " is empty");
    for (const std::string& line : opened) report.log(line);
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

    // Every check a preview can fail is made before anything is written; an empty map,
    // which has no preview, is refused here too.
    if (extras.tileset) {
        if (SameFile(input, preview))
            throw std::runtime_error(preview +
                                     " is the picture itself; choose another output with -o");
        if (request.tileset.file)
            for (const std::string& path : {target, preview})
                if (SameFile(*request.tileset.file, path))
                    throw std::runtime_error(path +
                                             " is the tileset; choose another output with -o");
        render::CheckPreviewSize(MapWidth, MapHeight, extras.tileset->Tile(), request.scale);
    }

    const SaveResult saved = SaveToBinary(chosen, picture.View(), report.log, request.seed);
    targets.Record(target, input);

    if (extras.tileset) {
        const render::Preview drawn = render::RenderMap(TakeSnapshot(saved.seed, FileName(input)),
                                                        *extras.tileset, request.scale);
        for (const render::MissingTile& missing : drawn.missing)
            report.Warn(render::Describe(missing, *extras.tileset));
        WriteFileAtomic(preview, png::Encode(drawn.image));
        targets.Record(preview, input);
        report.log("File saved : " + preview);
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
    if (request.preview) {
        try {
            if (request.tileset.file)
                loaded = render::LoadTileset(
                    *request.tileset.file, {request.tileset.tileWidth, request.tileset.tileHeight});
        } catch (const std::exception& e) {
            err << "korvane-convert: " << EscapeText(e.what()) << '\n';
            return 1;
        }
        extras.tileset = loaded ? &*loaded : &render::TemplateTileset();
    }

    TargetRegistry targets;
    int status = 0;
    for (const std::string& input : request.inputs) {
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
