#include "convert.hpp"

#include "atomic_save.hpp"
#include "bitmap.hpp"
#include "classify.hpp"
#include "colour_report.hpp"
#include "depfile.hpp"
#include "escape.hpp"
#include "folder_lock.hpp"
#include "generate.hpp"
#include "input_file.hpp"
#include "korvane_mark.hpp"
#include "map_file.hpp"
#include "map_snapshot.hpp"
#include "map_state.hpp"
#include "open_bitmap.hpp"
#include "picture_format.hpp"
#include "plan.hpp"
#include "png.hpp"
#include "png_picture.hpp"
#include "render_map.hpp"
#include "report.hpp"
#include "shape_warnings.hpp"
#include "standard_streams.hpp"
#include "tiled_export.hpp"
#include "tiled_template.hpp"
#include "tileset.hpp"
#include "tileset_setup.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <stdexcept>
#include <thread>

namespace korvane {

namespace {

// Test-only: with KORVANE_TEST_PAUSE naming a file, each INPUT stops before its files are
// written, its folders locked, until the test removes the file the call makes there.
void TestPause() {
    const char* pause = std::getenv("KORVANE_TEST_PAUSE");
    if (pause == nullptr || *pause == '\0') return;
    WriteFileAtomic(pause, std::span<const std::uint8_t>());
    while (ExistingFile(pause)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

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

// A picture given as "-": the bytes of standard input, as many as a picture file may hold.
std::vector<std::uint8_t> ReadStandardInput() {
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[65536];
    for (;;) {
        const std::ptrdiff_t got = ReadFromStandardInput(chunk, sizeof chunk);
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

ReportFinding ReportFindingOf(const PictureFinding& finding) {
    return {finding.kind == PictureFinding::Kind::NotOpaque ? ReportFinding::Kind::NotOpaque
                                                            : ReportFinding::Kind::UnknownColours,
            finding.count, finding.first, finding.message};
}

// A picture that could not be read, in a call that holds such inputs back.
struct PictureHeld {};

// Reads the picture and classifies its cells, saying its findings, which it returns.
// A picture that cannot be read throws PictureHeld when holdUnreadable is set.
std::vector<PictureFinding> ReadAndClassify(const InputPlan& plan, const ConvertRequest& request,
                                            const Reporter& report, ReportInput* record,
                                            bool holdUnreadable) {
    const std::string& input = plan.input;
    Bitmap picture;
    std::vector<std::string> opened;
    const LogSink keep = [&](const std::string& line) { opened.push_back(line); };
    try {
        if (input == "-") OpenBitmap(ReadStandardInput(), input, picture, keep);
        else OpenBitmap(input, picture, keep);
        // Only an empty file reads as 0 × 0; here it is more likely a picture still being
        // written than one chosen, and its map would replace a good one.
        if (picture.Width() == 0 && picture.Height() == 0)
            throw std::runtime_error(input == "-" ? "standard input is empty"
                                                  : input + " is empty");
    } catch (const std::exception&) {
        if (holdUnreadable) throw PictureHeld{};
        throw;
    }
    for (const std::string& line : opened) report.log(line);
    if (record) {
        record->width = MapWidth;
        record->height = MapHeight;
    }
    // Classified first, the picture's colours are scanned for the findings only when
    // some cell's colour is outside the table.
    const bool allInTable = Step1Execute(picture.View());
    const bool wholePicture = MapWidth == picture.Width() && MapHeight == picture.Height();
    const std::vector<PictureFinding> findings =
        PictureFindingsOf(picture.View(), picture.NotOpaquePixels(), !allInTable || !wholePicture);
    picture = Bitmap(); // its pixels are not needed again, and the outputs take the room
    if (!findings.empty()) {
        report.out.flush();
        for (const PictureFinding& finding : findings)
            // Each line in one write.
            report.err << ((request.strict ? "korvane-convert: " : "korvane-convert: warning: ") +
                           EscapeText(input + ": " + finding.message) + '\n');
    }
    return findings;
}

// How an input's outputs are drawn, once nothing stops them.
struct Checked {
    std::uint32_t seed;
    const render::Tileset* drawWith;
    png::Dimensions sheet;
    std::string sheetName;
    TiledTileset tiledSet;
};

// Runs the rules and makes every check an output can fail before anything is written.
// Returns nothing when --strict or --strict-shapes turns a finding into an error.
std::optional<Checked> Check(const InputPlan& plan, const ConvertRequest& request, Extras& extras,
                             const Reporter& report, ReportInput* record,
                             const std::vector<PictureFinding>& findings) {
    const std::string& input = plan.input;
    // The run writes only the grids, so it may come first: the shape findings are read
    // from what it recorded, and a refused input still writes nothing.
    const std::uint32_t seed = request.seed.value_or(TimeSeed());
    Step2Execute(seed, request.variants);
    const std::vector<ShapeFinding> shapes =
        SayShapeFindings(input, request.strictShapes, report.out, report.err);
    if (record) {
        for (const PictureFinding& finding : findings)
            record->findings.push_back(ReportFindingOf(finding));
        for (const ShapeFinding& shape : shapes) record->findings.push_back(ReportFindingOf(shape));
    }
    const bool shapesFail = !shapes.empty() && request.strictShapes;
    if ((request.strict && !findings.empty()) || shapesFail) {
        if (record)
            record->error = request.strict && !findings.empty() ? findings.front().message
                                                                : shapes.front().message;
        return std::nullopt;
    }

    // The sheet this INPUT's outputs use: the call's, or a template the user painted.
    const TemplateFound* painted = nullptr;
    if (plan.templatePath) {
        const TemplateFound& found = extras.TemplateAt(plan, request, report.log);
        if (found.error) throw std::runtime_error(*found.error);
        if (found.painted) painted = &found;
    }
    const render::Tileset* drawWith = !painted          ? extras.tileset
                                      : painted->pixels ? &*painted->pixels
                                                        : nullptr;
    const png::Dimensions sheet = painted ? painted->sheet : extras.sheet;
    const std::string sheetName = painted ? *plan.templatePath : extras.tilesetName;

    // Every check a preview or a Tiled map can fail is made before anything is written;
    // an empty map, which has no preview, is refused here too.
    if (request.preview) {
        try {
            render::CheckPreviewSize(MapWidth, MapHeight, extras.tile, request.scale);
        } catch (const std::runtime_error& e) {
            std::string why = e.what();
            if (!why.empty()) why[0] = static_cast<char>(std::tolower(why[0]));
            throw std::runtime_error("Cannot write " + *plan.preview + ": " + why);
        }
    }
    TiledTileset tiledSet;
    if (!plan.tiledMaps.empty()) {
        tiledSet = {plan.templatePath ? *plan.templatePath : *request.tileset.file, sheet.width,
                    sheet.height, extras.tile.width, extras.tile.height};
        for (const TiledMap& map : plan.tiledMaps) {
            const TiledTileset referred = ReferToTileset(map.path, map.format, tiledSet);
            if (const std::string drive = OtherDrive(referred); !drive.empty())
                report.Warn(map.path + " refers to its tileset by the absolute path " +
                            referred.image + ": the tileset is on another drive, so the map " +
                            "then depends on drive " + drive);
        }
    }

    if (record) {
        record->seed = seed;
        record->variants = request.variants;
        record->blocks = BlocksTaken(CurrentClasses(), seed, request.variants);
    }
    return Checked{seed, drawWith, sheet, sheetName, tiledSet};
}

// Stages every file of the input in one transaction, the map last, and commits them; the
// map alone goes to standard output. Returns the files written.
std::vector<std::string> StageAndCommit(const InputPlan& plan, const ConvertRequest& request,
                                        Extras& extras, const Reporter& report,
                                        std::ostream& mapOut, ReportInput* record,
                                        const Checked& checked) {
    if (plan.target == "-") {
        // Outside any transaction: a failed standard output is said at the end.
        const MapPieces map;
        for (const auto piece : map.Pieces())
            mapOut.write(reinterpret_cast<const char*>(piece.data()),
                         static_cast<std::streamsize>(piece.size()));
        if (record) record->outputs = {"-"};
        return std::vector<std::string>{"-"};
    }
    std::optional<MapSnapshot> snapshot;
    if (request.preview || !plan.tiledMaps.empty()) {
        snapshot = TakeSnapshot(checked.seed, FileName(plan.input), request.variants);
        // Once per index, whichever of the preview and the Tiled maps show it.
        for (const render::MissingTile& missing :
             render::MissingTiles(*snapshot, (checked.sheet.width / extras.tile.width) *
                                                 (checked.sheet.height / extras.tile.height)))
            report.Warn(render::Describe(missing, checked.sheetName,
                                         request.preview ? "drawn as a placeholder"
                                                         : app::MissingInTiledMaps));
    }

    TestPause();
    FileTransaction files;
    std::vector<std::string> saved{plan.target};
    // The shared template is written once a call, and kept.
    const bool writeTemplate = plan.templatePath &&
                               !extras.templatesDone.contains(plan.templateFile) &&
                               extras.templates.at(plan.templateFile).write;
    app::TiledExport tiled{plan.templatePath ? &*plan.templatePath : nullptr,
                           writeTemplate,
                           writeTemplate ? std::span(extras.TemplatePng())
                                         : std::span<const std::uint8_t>(),
                           {},
                           snapshot ? &*snapshot : nullptr,
                           checked.tiledSet};
    for (const TiledMap& map : plan.tiledMaps) tiled.maps.push_back({map.format, map.path});
    app::StageTiledExport(files, tiled, [&] {
        if (!plan.preview) return;
        // Drawn a band at a time straight into its temporary; a signal stops it there.
        files.Stage(*plan.preview, [&](FileWriter& writer) {
            render::StreamPreview(*snapshot, *checked.drawWith, request.scale,
                                  [&](const std::uint8_t* data, std::size_t size) {
                                      writer.Write({data, size});
                                  });
        });
        saved.push_back(*plan.preview);
    });
    if (writeTemplate) saved.push_back(*plan.templatePath);
    for (const TiledMap& map : plan.tiledMaps) saved.push_back(map.path);
    // In one piece, so that it goes out in one write and not one a row.
    files.Stage(plan.target, MapBytes());
    // A folder replaced since the plan lacks what the plan found there (the template).
    try {
        for (const std::string& path : OutputsOf(plan)) extras.locks->CheckUnchanged(path);
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(std::string(e.what()) + "; " + plan.input + " is not converted");
    }
    files.Commit();
    if (plan.templatePath) extras.templatesDone.insert(plan.templateFile);
    for (const std::string& path : saved) report.log("File saved : " + path);
    if (record) record->outputs = saved;
    if (writeTemplate) std::erase(saved, *plan.templatePath); // shared, not the input's own
    return saved;
}

// Returns the files written, or nothing (having written nothing) when --strict turns a
// finding into an error. Fills record, when there is one, for the report.
std::optional<std::vector<std::string>> ConvertOne(const InputPlan& plan,
                                                   const ConvertRequest& request, Extras& extras,
                                                   const Reporter& report, std::ostream& mapOut,
                                                   ReportInput* record, bool holdUnreadable) {
    const std::vector<PictureFinding> findings =
        ReadAndClassify(plan, request, report, record, holdUnreadable);
    const std::optional<Checked> checked = Check(plan, request, extras, report, record, findings);
    if (!checked) return std::nullopt;
    return StageAndCommit(plan, request, extras, report, mapOut, record, *checked);
}

// --explain's one input: read, classified and run through the rules as ever, its cells
// told on out and no file written.
int ExplainInput(const ConvertRequest& request, const Reporter& report, std::ostream& out) {
    if (request.inputs.empty()) return 0; // a file Korvane drew, left out with a warning
    InputPlan plan;
    plan.input = request.inputs.front();
    ResetForConversion();
    try {
        const std::vector<PictureFinding> findings =
            ReadAndClassify(plan, request, report, nullptr, false);
        if (const auto outside = CellOutside(*request.explain, MapWidth, MapHeight))
            throw std::runtime_error((plan.input == "-" ? "standard input" : plan.input) + ": " +
                                     *outside);
        Extras extras;
        const std::optional<Checked> checked =
            Check(plan, request, extras, report, nullptr, findings);
        if (!checked) return 1;
        out << ExplainText(TakeSnapshot(checked->seed, FileName(plan.input), request.variants),
                           *request.explain);
    } catch (const std::exception& e) {
        report.Error(e.what());
        return 1;
    }
    return 0;
}

// The request without its inputs that are files Korvane drew, each warned of (once in a
// watch, which forgets what it reported of them).
ConvertRequest WithoutKorvaneFiles(const ConvertRequest& request, ConvertSession* session,
                                   const Reporter& report) {
    ConvertRequest planned = request;
    std::erase_if(planned.inputs, [&](const std::string& input) {
        const std::optional<std::string> skipped = DrawnByKorvane(input);
        if (!skipped) return false;
        if (!session || session->skipped.insert(input).second) report.Warn(*skipped);
        if (session) {
            session->reported.erase(input);
            session->rules.erase(input);
        }
        return true;
    });
    if (session)
        std::erase_if(session->skipped, [&](const std::string& input) {
            return std::find(planned.inputs.begin(), planned.inputs.end(), input) !=
                   planned.inputs.end();
        });
    return planned;
}

// The plan of a call, or of a watch's pass: planned is the request without Korvane's files.
CallPlan PlanPass(const ConvertRequest& request, const ConvertRequest& planned,
                  const ConvertSession* session) {
    if (session && !session->inputs.empty()) {
        ConvertRequest whole = planned;
        whole.inputs.clear();
        const auto inPass = [&](const std::string& input) {
            return std::find(request.inputs.begin(), request.inputs.end(), input) !=
                   request.inputs.end();
        };
        for (const std::string& input : session->inputs)
            if (inPass(input) ? std::find(planned.inputs.begin(), planned.inputs.end(), input) !=
                                    planned.inputs.end()
                              : !DrawnByKorvane(input))
                whole.inputs.push_back(input);
        CallPlan call = PlanCall(whole);
        std::erase_if(call.inputs, [&](const InputPlan& plan) { return !inPass(plan.input); });
        return call;
    }
    return PlanCall(planned);
}

// The depfile's rule for a converted input: the files it wrote depend on it and on the
// tileset they were drawn from.
std::string DepfileRule(const InputPlan& plan, const std::vector<std::string>& written,
                        const ConvertRequest& request, const Extras& extras) {
    std::string rule;
    const DepfileFormat format = request.depfileFormat;
    for (const std::string& path : written) rule += DepfileName(path, format) + ' ';
    rule.back() = ':';
    rule += ' ' + DepfileName(plan.input, format);
    if (request.tileset.file) rule += ' ' + DepfileName(*request.tileset.file, format);
    // A template the user painted is what the maps and the preview were drawn from.
    if (plan.templatePath && extras.templates.at(plan.templateFile).painted)
        rule += ' ' + DepfileName(*plan.templatePath, format);
    return rule + '\n';
}

// Every file the call may write, for the locks of their folders.
std::vector<std::string> FilesOfCall(const ConvertRequest& request) {
    std::vector<std::string> outputs;
    for (const std::string& input : request.inputs) {
        try {
            const std::vector<std::string> files = OutputsOf(PathsOf(input, request));
            outputs.insert(outputs.end(), files.begin(), files.end());
        } catch (const std::runtime_error&) {
            // the plan refuses it, saying why
        }
    }
    for (const std::optional<std::string>* own : {&request.depfile, &request.report})
        if (*own && **own != "-") outputs.push_back(**own);
    return outputs;
}

// The depfile's text: the rules of the call's converted inputs, in order; a watch's holds
// a rule for every INPUT of the watch last converted.
std::string DepfileText(const CallPlan& call, const std::map<std::string, std::string>& rules,
                        ConvertSession* session) {
    std::string depfile;
    if (session) {
        for (const InputPlan& plan : call.inputs)
            if (!rules.contains(plan.input) && std::find(session->held.begin(), session->held.end(),
                                                         plan.input) == session->held.end())
                session->rules.erase(plan.input);
        for (auto& [input, rule] : rules) session->rules.insert_or_assign(input, rule);
        for (const std::string& input : session->inputs)
            if (const auto found = session->rules.find(input); found != session->rules.end())
                depfile += found->second;
    } else {
        for (const InputPlan& plan : call.inputs)
            if (const auto found = rules.find(plan.input); found != rules.end())
                depfile += found->second;
    }
    return depfile;
}

} // namespace

std::string PreviewPath(std::string_view target) {
    if (target.size() >= 4 && target.substr(target.size() - 4) == ".bin") target.remove_suffix(4);
    return std::string(target) + ".preview.png";
}

int Convert(const ConvertRequest& request, std::ostream& out, std::ostream& err,
            ConvertSession* session) {
    // With the map, the report or the cells' words on standard output, the log lines go
    // beside the errors.
    std::ostream& logOut =
        request.output == "-" || request.report == "-" || request.explain ? err : out;
    const LogSink log = [&](const std::string& line) {
        if (!request.quiet) logOut << EscapeText(line) << '\n';
    };
    const Reporter report{log, logOut, err};

    // Korvane's own files leave the call before anything else, so that they clash with nothing.
    const ConvertRequest planned = WithoutKorvaneFiles(request, session, report);
    if (request.explain) return ExplainInput(planned, report, out);

    std::vector<ReportInput> records;
    bool reportRefused = false; // its own path is in the way: nothing may be written there
    // The report, when asked for, goes through its own transaction at the end of the call.
    const auto finish = [&](int status) {
        if (!request.report || reportRefused) return status;
        // A watch's report holds every INPUT of the watch, as each last converted.
        if (session) {
            for (ReportInput& record : records)
                session->reported.insert_or_assign(record.picture, std::move(record));
            records.clear();
            for (const std::string& input : session->inputs)
                if (const auto found = session->reported.find(input);
                    found != session->reported.end())
                    records.push_back(found->second);
        }
        const std::string text = ReportText(records);
        const std::span bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        if (*request.report == "-") {
            out.write(text.data(), static_cast<std::streamsize>(text.size()));
            return status;
        }
        try {
            WriteFileAtomic(*request.report, bytes);
        } catch (const std::exception& e) {
            report.Error(e.what());
            return 1;
        }
        return status;
    };
    const auto failAll = [&](const std::string& error) {
        records.clear();
        for (const std::string& input : planned.inputs)
            records.push_back(ReportInput{input, false, error, {}, {}, {}, {}, {}, {}, {}});
        report.Error(error);
        return finish(1);
    };

    Extras extras;
    if (session) {
        session->held.clear();
        session->tilesetHeld = false;
    }
    std::shared_ptr<const LoadedTileset> loaded; // extras may point into it
    if (request.preview || request.tmx || request.tmj) {
        if (request.tileset.file) {
            try {
                loaded = LoadCallTileset(request, session);
            } catch (const std::exception& e) {
                if (session && session->holdTileset) {
                    session->tilesetHeld = true;
                    session->held = planned.inputs;
                    return 0;
                }
                return failAll(e.what());
            }
        }
        SetUpExtras(request, loaded.get(), extras);
    }

    // The folders written into are locked from the plan to the last commit.
    FolderLocks locks;
    try {
        locks.Take(FilesOfCall(request), [&](const std::string& folder) {
            report.Error("waiting for another Korvane call writing in " + folder);
        });
    } catch (const SaveInterrupted&) {
        return 0;
    }
    extras.locks = &locks;

    // A watch plans every INPUT it watches, as one call over them all would, so that the
    // clash checks see them all; it converts those of the pass. Korvane's own files stay
    // out of both.
    const CallPlan call = PlanPass(request, planned, session);
    reportRefused = call.reportRefused;
    if (call.refused) return failAll(*call.refused);
    int status = 0;
    std::map<std::string, std::string> rules; // the depfile's, by INPUT
    for (const InputPlan& plan : call.inputs) {
        ReportInput* record = nullptr;
        if (request.report) {
            records.push_back(ReportInput{plan.input, false, {}, {}, {}, {}, {}, {}, {}, {}});
            record = &records.back();
        }
        if (plan.refused) {
            report.Error(*plan.refused);
            if (record) record->error = *plan.refused;
            status = 1;
            continue;
        }
        ResetForConversion();
        try {
            const auto written = ConvertOne(
                plan, request, extras, report, out, record,
                session && std::find(session->holdUnreadable.begin(), session->holdUnreadable.end(),
                                     plan.input) != session->holdUnreadable.end());
            if (!written) {
                status = 1;
                continue;
            }
            if (record) record->converted = true;
            // A failed standard output is said once, at the end; the report tells it too.
            if (record && plan.target == "-" && !out.flush()) {
                record->converted = false;
                record->error = "cannot write standard output";
            }
            if (!request.depfile) continue;
            rules[plan.input] = DepfileRule(plan, *written, request, extras);
        } catch (const PictureHeld&) {
            session->held.push_back(plan.input);
            if (record) records.pop_back();
        } catch (const SaveInterrupted&) {
            return status; // the input's temporaries are gone and its files untouched
        } catch (const std::exception& e) {
            report.Error(e.what());
            if (record) {
                *record = ReportInput{
                    plan.input,       false, e.what(), record->width, record->height, {}, {},
                    record->findings, {},    {}};
            }
            status = 1;
        }
    }
    if (request.depfile) {
        // A watch's depfile holds a rule for every INPUT of the watch last converted.
        const std::string depfile = DepfileText(call, rules, session);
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
    return finish(status);
}

} // namespace korvane
