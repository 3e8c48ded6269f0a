#include "convert.hpp"

#include "atomic_save.hpp"
#include "bitmap.hpp"
#include "classify.hpp"
#include "colour_report.hpp"
#include "escape.hpp"
#include "generate.hpp"
#include "map_file.hpp"
#include "map_snapshot.hpp"
#include "map_state.hpp"
#include "open_bitmap.hpp"
#include "png.hpp"
#include "png_picture.hpp"
#include "render_map.hpp"
#include "save_signals.hpp"
#include "shape_warnings.hpp"
#include "tiled_export.hpp"
#include "tileset.hpp"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane {

namespace {

std::string FileName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

struct TiledMap {
    TiledFormat format;
    std::string path;
};

// Every file one input will write, and why it may not.
struct InputPlan {
    std::string input;
    std::string target; // the map; "-" for standard output
    std::optional<std::string> preview;
    std::vector<TiledMap> tiledMaps;
    std::optional<std::string> templatePath; // shared with the other maps of its folder
    FileIdentity templateFile;
    std::optional<std::string> refused; // the error that stops it before it starts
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
    void Error(const std::string& message) const {
        out.flush();
        err << "korvane-convert: " << EscapeText(message) << '\n';
    }
};

// The paths an input writes, before they are resolved.
InputPlan PathsOf(const std::string& input, const ConvertRequest& request) {
    InputPlan plan{input, {}, {}, {}, {}, {}, {}};
    if (input.empty()) throw std::runtime_error("an INPUT is an empty name: give a picture's path");
    if (request.output == "-") {
        plan.target = "-";
        return plan;
    }
    plan.target = request.outputDir ? TargetPath(*request.outputDir + "/" + FileName(input))
                                    : TargetPath(request.output.value_or(input));
    if (FileName(plan.target) == ".bin")
        throw std::runtime_error("Cannot write " + plan.target +
                                 ": a map needs a name before \".bin\"" +
                                 (request.output && request.output->ends_with('/')
                                      ? "; to write into a folder, use --output-dir"
                                      : ""));
    if (request.preview) plan.preview = PreviewPath(plan.target);
    if (request.tmx)
        plan.tiledMaps.push_back({TiledFormat::Tmx, TiledMapPath(plan.target, TiledFormat::Tmx)});
    if (request.tmj)
        plan.tiledMaps.push_back({TiledFormat::Tmj, TiledMapPath(plan.target, TiledFormat::Tmj)});
    if (!plan.tiledMaps.empty() && !request.tileset.file)
        plan.templatePath = TemplateTilesetPath(
            plan.target, request.tileset.numbered ? NumberedTilesetName : TemplateTilesetName);
    return plan;
}

// A name as a Make depfile holds it; names Make cannot hold are refused.
std::string MakeName(const std::string& name) {
    if (name.find_first_of(":\n") != std::string::npos)
        throw std::runtime_error(name +
                                 " cannot go into a depfile: its name holds ':' or a newline");
    std::string escaped;
    for (const char c : name) {
        if (c == ' ' || c == '#') escaped += '\\';
        if (c == '$') escaped += '$';
        escaped += c;
    }
    return escaped;
}

struct CallPlan {
    std::vector<InputPlan> inputs;
    std::optional<std::string> refused; // nothing converts
};

// Works out every input's files and refuses, before anything is written, each input
// whose files would replace an input, the tileset, or a file another input makes.
CallPlan PlanCall(const ConvertRequest& request) {
    std::vector<std::optional<FileIdentity>> pictures;
    for (const std::string& input : request.inputs) pictures.push_back(ExistingFile(input));
    const std::optional<FileIdentity> tileset =
        request.tileset.file ? ExistingFile(*request.tileset.file) : std::nullopt;
    // A second INPUT cannot take -o, so only a lone one is advised to.
    const bool alone = request.inputsGiven ? request.inputsGiven == 1 : request.inputs.size() == 1;

    struct Claim {
        std::string input;
        bool shared;
    };
    std::map<FileIdentity, Claim> claims;
    CallPlan call;
    try {
        if (request.outputDir) {
            struct stat st {};
            if (::stat(request.outputDir->c_str(), &st) != 0)
                throw std::runtime_error("Cannot write into " + *request.outputDir + ": " +
                                         std::strerror(errno));
            if (!S_ISDIR(st.st_mode))
                throw std::runtime_error("Cannot write into " + *request.outputDir +
                                         ": not a folder");
        }
        if (request.depfile) {
            const FileIdentity file = ReplaceableFile(*request.depfile);
            for (std::size_t j = 0; j < pictures.size(); ++j)
                if (pictures[j] == file)
                    throw std::runtime_error("the depfile " + *request.depfile +
                                             " is the picture " + request.inputs[j]);
            if (tileset == file)
                throw std::runtime_error("the depfile " + *request.depfile + " is the tileset");
            claims.try_emplace(file, Claim{"--depfile", false});
        }
    } catch (const std::runtime_error& e) {
        call.refused = std::string(e.what()) + "; nothing is converted";
        return call;
    }
    for (std::size_t i = 0; i < request.inputs.size(); ++i) {
        const std::string& input = request.inputs[i];
        InputPlan plan{input, {}, {}, {}, {}, {}, {}};
        try {
            plan = PathsOf(input, request);
            if (plan.target == "-") {
                call.inputs.push_back(std::move(plan));
                continue;
            }
            if (request.depfile) {
                MakeName(input);
                MakeName(plan.target); // the others differ from it only by their extension
            }
            struct Output {
                std::string path;
                bool shared;
                FileIdentity file;
            };
            std::vector<Output> outputs{{plan.target, false, {}}};
            if (plan.preview) outputs.push_back({*plan.preview, false, {}});
            for (const TiledMap& map : plan.tiledMaps) outputs.push_back({map.path, false, {}});
            if (plan.templatePath) outputs.push_back({*plan.templatePath, true, {}});
            const std::string refusal = "; " + input + " is not converted";
            const std::string advice = alone ? "; choose another output with -o" : refusal;
            for (std::size_t k = 0; k < outputs.size(); ++k) {
                Output& output = outputs[k];
                output.file = ReplaceableFile(output.path);
                if (pictures[i] == output.file)
                    throw std::runtime_error(output.path + " is the picture itself" + advice);
                for (std::size_t j = 0; j < pictures.size(); ++j)
                    if (j != i && pictures[j] == output.file)
                        throw std::runtime_error(input + " would write " + output.path +
                                                 " over the picture " + request.inputs[j] +
                                                 refusal);
                if (tileset == output.file)
                    throw std::runtime_error(output.path + " is the tileset" + advice);
                for (std::size_t e = 0; e < k; ++e)
                    if (outputs[e].file == output.file)
                        throw std::runtime_error(outputs[e].path + " and " + output.path +
                                                 " are one file" + refusal);
                const auto claim = claims.find(output.file);
                if (claim != claims.end() && !(output.shared && claim->second.shared))
                    throw std::runtime_error(input + " and " + claim->second.input + " both make " +
                                             output.path + refusal);
            }
            for (const Output& output : outputs) {
                claims.try_emplace(output.file, Claim{input, output.shared});
                if (output.shared) plan.templateFile = output.file;
            }
        } catch (const std::runtime_error& e) {
            plan.refused = e.what();
        }
        call.inputs.push_back(std::move(plan));
    }
    return call;
}

// What the outputs after the map need, prepared once per call.
struct Extras {
    const render::Tileset* tileset = nullptr; // set when a preview or a Tiled map is asked for
    std::optional<std::vector<std::uint8_t>> templatePng;
    bool numbered = false; // the template written beside Tiled maps is the numbered sheet
    std::set<FileIdentity> templatesDone; // in place, as this call wants them

    const std::vector<std::uint8_t>& TemplatePng() {
        if (!templatePng)
            templatePng = numbered ? render::NumberedSheetPng() : render::TemplateSheetPng();
        return *templatePng;
    }
};

void CheckInterrupt() {
    if (CaughtSignal() != 0) throw SaveInterrupted();
}

// A picture given as "-": the bytes of standard input, as many as a picture file may hold.
std::vector<std::uint8_t> ReadStandardInput() {
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[65536];
    for (;;) {
        const ssize_t got = ::read(0, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0)
            throw std::runtime_error(std::string("Cannot read standard input: ") +
                                     std::strerror(errno));
        if (got == 0) return bytes;
        bytes.insert(bytes.end(), chunk, chunk + got);
        if (bytes.size() > MaxPngFileSize)
            throw std::runtime_error("standard input holds more than " +
                                     std::to_string(MaxPngFileSize) +
                                     " bytes; a picture may take at most that");
    }
}

// Returns the files written, or nothing (having written nothing) when --strict turns a
// finding into an error.
std::optional<std::vector<std::string>> ConvertOne(const InputPlan& plan,
                                                   const ConvertRequest& request, Extras& extras,
                                                   const Reporter& report, std::ostream& mapOut) {
    const std::string& input = plan.input;
    Bitmap picture;
    std::vector<std::string> opened;
    const LogSink keep = [&](const std::string& line) { opened.push_back(line); };
    if (input == "-") OpenBitmap(ReadStandardInput(), input, picture, keep);
    else OpenBitmap(input, picture, keep);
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
    }
    const bool shapesFail =
        !SayShapeFindings(input, request.strictShapes, report.out, report.err).empty() &&
        request.strictShapes;
    if ((request.strict && !findings.empty()) || shapesFail) return std::nullopt;

    // Every check a preview or a Tiled map can fail is made before anything is written;
    // an empty map, which has no preview, is refused here too.
    if (request.preview) {
        try {
            render::CheckPreviewSize(MapWidth, MapHeight, extras.tileset->Tile(), request.scale);
        } catch (const std::runtime_error& e) {
            std::string why = e.what();
            if (!why.empty()) why[0] = static_cast<char>(std::tolower(why[0]));
            throw std::runtime_error("Cannot write " + *plan.preview + ": " + why);
        }
    }
    TiledTileset tiledSet;
    if (!plan.tiledMaps.empty()) {
        const png::Image& sheet = extras.tileset->Picture();
        tiledSet = {plan.templatePath ? *plan.templatePath : *request.tileset.file, sheet.width,
                    sheet.height, extras.tileset->Tile().width, extras.tileset->Tile().height};
        for (const TiledMap& map : plan.tiledMaps) ReferToTileset(map.path, map.format, tiledSet);
    }

    const std::uint32_t seed = request.seed.value_or(TimeSeed());
    Step2Execute(seed);
    if (plan.target == "-") {
        // Outside any transaction: a failed standard output is said at the end.
        const MapPieces map;
        for (const auto piece : map.Pieces())
            mapOut.write(reinterpret_cast<const char*>(piece.data()),
                         static_cast<std::streamsize>(piece.size()));
        return std::vector<std::string>{};
    }
    std::optional<MapSnapshot> snapshot;
    if (request.preview || !plan.tiledMaps.empty()) {
        snapshot = TakeSnapshot(seed, FileName(input));
        // Once per index, whichever of the preview and the Tiled maps show it.
        for (const render::MissingTile& missing :
             render::MissingTiles(*snapshot, extras.tileset->TileCount()))
            report.Warn(request.preview
                            ? render::Describe(missing, *extras.tileset)
                            : render::Describe(missing, extras.tileset->Name(),
                                               "the Tiled maps refer to a tile that is not there"));
    }

    FileTransaction files;
    std::vector<std::string> saved{plan.target};
    // The shared template goes first: in place before any map refers to it, and kept.
    const bool writeTemplate = plan.templatePath &&
                               !extras.templatesDone.contains(plan.templateFile) &&
                               !FileHolds(*plan.templatePath, extras.TemplatePng());
    if (writeTemplate) files.Stage(*plan.templatePath, extras.TemplatePng());
    if (plan.preview) {
        CheckInterrupt();
        const render::Preview drawn = render::RenderMap(*snapshot, *extras.tileset, request.scale);
        CheckInterrupt();
        files.Stage(*plan.preview, png::Encode(drawn.image));
        saved.push_back(*plan.preview);
    }
    if (writeTemplate) saved.push_back(*plan.templatePath);
    for (const TiledMap& map : plan.tiledMaps) {
        StageTiledMap(files, map.path, map.format, *snapshot, tiledSet);
        saved.push_back(map.path);
    }
    files.Stage(plan.target, MapPieces().Pieces());
    files.Commit();
    if (plan.templatePath) extras.templatesDone.insert(plan.templateFile);
    for (const std::string& path : saved) report.log("File saved : " + path);
    if (writeTemplate) std::erase(saved, *plan.templatePath); // shared, not the input's own
    return saved;
}

} // namespace

std::string PreviewPath(std::string_view target) {
    if (target.size() >= 4 && target.substr(target.size() - 4) == ".bin") target.remove_suffix(4);
    return std::string(target) + ".preview.png";
}

int Convert(const ConvertRequest& request, std::ostream& out, std::ostream& err) {
    // With the map on standard output, the log lines go beside the errors.
    std::ostream& logOut = request.output == "-" ? err : out;
    const LogSink log = [&](const std::string& line) {
        if (!request.quiet) logOut << EscapeText(line) << '\n';
    };
    const Reporter report{log, logOut, err};

    Extras extras;
    std::optional<render::Tileset> loaded;
    if (request.preview || request.tmx || request.tmj) {
        try {
            if (request.tileset.file)
                loaded = render::LoadTileset(
                    *request.tileset.file, {request.tileset.tileWidth, request.tileset.tileHeight});
        } catch (const std::exception& e) {
            report.Error(e.what());
            return 1;
        }
        extras.numbered = request.tileset.numbered;
        extras.tileset = loaded                     ? &*loaded
                         : request.tileset.numbered ? &render::NumberedTileset()
                                                    : &render::TemplateTileset();
    }

    const CallPlan call = PlanCall(request);
    if (call.refused) {
        report.Error(*call.refused);
        return 1;
    }
    int status = 0;
    std::string depfile;
    for (const InputPlan& plan : call.inputs) {
        if (plan.refused) {
            report.Error(*plan.refused);
            status = 1;
            continue;
        }
        ResetMapState();
        try {
            const auto written = ConvertOne(plan, request, extras, report, out);
            if (!written) {
                status = 1;
                continue;
            }
            if (!request.depfile) continue;
            for (const std::string& path : *written) depfile += MakeName(path) + ' ';
            depfile.back() = ':';
            depfile += ' ' + MakeName(plan.input);
            if (request.tileset.file) depfile += ' ' + MakeName(*request.tileset.file);
            depfile += '\n';
        } catch (const SaveInterrupted&) {
            return status; // the input's temporaries are gone and its files untouched
        } catch (const std::exception& e) {
            report.Error(e.what());
            status = 1;
        }
    }
    if (request.depfile) {
        try {
            WriteFileAtomic(
                *request.depfile,
                std::span(reinterpret_cast<const std::uint8_t*>(depfile.data()), depfile.size()));
        } catch (const SaveInterrupted&) {
            return status;
        } catch (const std::exception& e) {
            report.Error(e.what());
            status = 1;
        }
    }
    logOut.flush();
    return status;
}

} // namespace korvane
