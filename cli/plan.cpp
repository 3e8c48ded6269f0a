/*
 * Works out, before anything is written, every file each INPUT of a call would write, and refuses
 * the inputs whose files clash. PathsOf derives an input's map, preview, Tiled maps and template
 * tileset paths from the request alone. PlanCall first checks the output folder and the call's
 * depfile and report, then walks the inputs in order, resolving each output to a FileIdentity and
 * checking it against the pictures, the tileset, the input's other outputs and the claims map. The
 * claims map persists across inputs, so the earlier input keeps a contested file and the later one
 * is refused; only template tilesets may be claimed by several inputs.
 */
#include "plan.hpp"

#include "atomic_save.hpp"
#include "depfile.hpp"
#include "korvane_mark.hpp"
#include "map_file.hpp"
#include "picture_format.hpp"
#include "tileset.hpp"

#include <map>
#include <stdexcept>
#include <utility>

namespace korvane {

std::string FileName(const std::string& path) {
    // With no separator the whole path is the name: "maps/a.png" gives "a.png", "a.png" gives
    // "a.png", and a path ending in a separator gives "".
    const std::size_t slash = path.find_last_of(PathSeparators);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::vector<std::string> OutputsOf(const InputPlan& plan) {
    // Standard output writes no file, so a "-" plan lists nothing to replace.
    if (plan.target == "-") return {};
    // The order is the map, the preview, the Tiled maps in the order PathsOf added them (TMX
    // before TMJ), then the template.
    std::vector<std::string> paths{plan.target};
    if (plan.preview) paths.push_back(*plan.preview);
    for (const TiledMap& map : plan.tiledMaps) paths.push_back(map.path);
    if (plan.templatePath) paths.push_back(*plan.templatePath);
    return paths;
}

InputPlan PathsOf(const std::string& input, const ConvertRequest& request) {
    // Everything but the input starts empty, so a plan refused early or sent to standard output
    // carries no paths.
    InputPlan plan{input, {}, {}, {}, {}, {}, {}};
    if (input.empty()) throw std::runtime_error("an INPUT is an empty name: give a picture's path");
    // With "-o -" only the map is planned; no preview, Tiled map or template path is set even when
    // the request asks for them.
    if (request.output == "-") {
        plan.target = "-";
        return plan;
    }
    // --output-dir puts the input's file name inside that folder; otherwise -o, or failing that
    // the input itself, names the map, and TargetPath gives it its .bin name.
    plan.target = request.outputDir ? TargetPath(JoinPath(*request.outputDir, FileName(input)))
                                    : TargetPath(request.output.value_or(input));
    // A target whose name is just ".bin" has no map name; the --output-dir advice is added only
    // when -o ended in '/', the case that produced it.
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
    // A template tileset is planned only for Tiled maps without a --tileset file; its name follows
    // --numbered.
    if (!plan.tiledMaps.empty() && !request.tileset.file)
        plan.templatePath = TemplateTilesetPath(
            plan.target, request.tileset.numbered ? NumberedTilesetName : TemplateTilesetName);
    return plan;
}

std::optional<std::string> OutputExtensionWarning(const ConvertRequest& request) {
    if (!request.output || *request.output == "-") return std::nullopt;
    const std::string& chosen = *request.output;
    const std::string target = TargetPath(chosen);
    // No warning when TargetPath kept the name, only appended ".bin", or left a bare ".bin", which
    // PathsOf refuses anyway.
    if (target == chosen || target == chosen + ".bin" || FileName(target) == ".bin")
        return std::nullopt;
    return "the map is saved as " + target + " (the extension is always .bin)";
}

std::optional<std::string> DrawnByKorvane(const std::string& input) {
    // Standard input is never checked for a mark.
    if (input == "-") return std::nullopt;
    const std::optional<render::Drawing> drawing = render::MarkOf(input);
    if (!drawing) return std::nullopt;
    // Any drawing that is neither Preview nor Template is named a numbered tileset.
    const char* what = *drawing == render::Drawing::Preview    ? "a preview"
                       : *drawing == render::Drawing::Template ? "a tileset"
                                                               : "a numbered tileset";
    return input + " is " + what + " Korvane drew; skipped";
}

CallPlan PlanCall(const ConvertRequest& request) {
    std::vector<std::optional<FileIdentity>> pictures;
    // Identities are taken before any output is planned; pictures[j] stays paired with
    // request.inputs[j], including inputs whose identity is empty.
    for (const std::string& input : request.inputs) pictures.push_back(ExistingFile(input));
    const std::optional<FileIdentity> tileset =
        request.tileset.file ? ExistingFile(*request.tileset.file) : std::nullopt;
    // A second INPUT cannot take -o, so only a lone one is advised to.
    const bool alone = request.inputs.size() == 1;

    // Who made a file: shared marks a template tileset that other inputs may also make.
    struct Claim {
        std::string input;
        bool shared;
        bool callFile = false; // the depfile or the report
    };
    std::map<FileIdentity, Claim> claims;
    CallPlan call;
    // Any error in this block refuses the whole call, not one input.
    try {
        if (request.outputDir) {
            if (const std::string problem = FolderProblem(*request.outputDir); !problem.empty())
                throw std::runtime_error("Cannot write into " + *request.outputDir + ": " +
                                         problem);
        }
        // The call's own files: none may be an input, the tileset or the other.
        const std::pair<const char*, const std::optional<std::string>*> own[] = {
            {"depfile", &request.depfile}, {"report", &request.report}};
        // Each of the two own files is checked against every picture, the tileset, any picture
        // format, and the other own file; "-" and absent ones are skipped.
        for (const auto& [what, path] : own) {
            if (!*path || **path == "-") continue;
            // Set while the report itself is being checked, so a throw now also marks the report
            // as unwritable; the depfile sets it false.
            call.reportRefused = path == &request.report;
            const FileIdentity file = ReplaceableFile(**path);
            for (std::size_t j = 0; j < pictures.size(); ++j)
                if (pictures[j] == file)
                    throw std::runtime_error(std::string("the ") + what + " " + **path +
                                             " is the picture " + request.inputs[j]);
            if (tileset == file)
                throw std::runtime_error(std::string("the ") + what + " " + **path +
                                         " is the tileset");
            // Any other picture too: a wildcard may have made the first one this name.
            if (const auto format = PictureFileFormat(**path))
                throw std::runtime_error(std::string("the ") + what + " " + **path + " is a " +
                                         (*format == PictureFormat::Png ? "PNG" : "BMP") +
                                         " picture");
            // try_emplace fails only when the report resolves to the file the depfile already
            // claimed.
            if (!claims.try_emplace(file, Claim{std::string("the ") + what, false, true}).second)
                throw std::runtime_error("the depfile and the report are one file, " + **path);
        }
        // Both own files passed, so the report can be written.
        call.reportRefused = false;
    } catch (const std::runtime_error& e) {
        call.refused = std::string(e.what()) + "; nothing is converted";
        return call;
    }
    // Errors from here on refuse only the current input; each INPUT adds exactly one plan, so
    // call.inputs lines up with request.inputs.
    for (std::size_t i = 0; i < request.inputs.size(); ++i) {
        const std::string& input = request.inputs[i];
        InputPlan plan{input, {}, {}, {}, {}, {}, {}};
        try {
            plan = PathsOf(input, request);
            if (plan.target == "-") {
                call.inputs.push_back(std::move(plan));
                continue;
            }
            // DepfileName is called only for its throw: every name this input adds to the depfile
            // must be one the depfile format can hold.
            if (request.depfile) {
                try {
                    DepfileName(input, request.depfileFormat);
                    DepfileName(plan.target, request.depfileFormat);
                    if (plan.preview) DepfileName(*plan.preview, request.depfileFormat);
                    for (const TiledMap& map : plan.tiledMaps)
                        DepfileName(map.path, request.depfileFormat);
                } catch (const std::runtime_error& e) {
                    throw std::runtime_error(std::string(e.what()) + "; rename it; " + input +
                                             " is not converted");
                }
            }
            struct Output {
                std::string path;
                bool shared;
                FileIdentity file;
            };
            // Only the template is shared; identities are filled in by the loop below.
            std::vector<Output> outputs{{plan.target, false, {}}};
            if (plan.preview) outputs.push_back({*plan.preview, false, {}});
            for (const TiledMap& map : plan.tiledMaps) outputs.push_back({map.path, false, {}});
            if (plan.templatePath) outputs.push_back({*plan.templatePath, true, {}});
            // A template the user painted is kept, not written: no clash with it as an INPUT. A
            // file that is no PNG is no tileset of theirs, and stays a picture in the way.
            const auto PaintedTemplate = [](const Output& output, const ConvertRequest& call) {
                // A shared PNG that does not show the built-in sheet counts as a tileset the user
                // painted, so it may coincide with another INPUT; a non-PNG never does.
                return output.shared && PictureFileFormat(output.path) == PictureFormat::Png &&
                       !render::FileShowsSheet(output.path, call.tileset.numbered
                                                                ? render::NumberedTileset()
                                                                : render::TemplateTileset());
            };
            const std::string refusal = "; " + input + " is not converted";
            // Only a lone INPUT is told to use -o; with several, the message just says this one is
            // not converted.
            const std::string advice = alone ? "; choose another output with -o" : refusal;
            for (std::size_t k = 0; k < outputs.size(); ++k) {
                Output& output = outputs[k];
                output.file = ReplaceableFile(output.path);
                // An output that is the input itself is refused even when it is a painted
                // template.
                if (pictures[i] == output.file)
                    throw std::runtime_error(output.path + " is the picture itself" + advice);
                for (std::size_t j = 0; j < pictures.size(); ++j)
                    if (j != i && pictures[j] == output.file && !PaintedTemplate(output, request))
                        throw std::runtime_error(input + " would write " + output.path +
                                                 " over the picture " + request.inputs[j] +
                                                 refusal);
                if (tileset == output.file)
                    throw std::runtime_error(output.path + " is the tileset" + advice);
                // Compares with this input's earlier outputs only; clashes with other inputs go
                // through the claims map.
                for (std::size_t e = 0; e < k; ++e)
                    if (outputs[e].file == output.file)
                        throw std::runtime_error(outputs[e].path + " and " + output.path +
                                                 " are one file" + refusal);
                const auto claim = claims.find(output.file);
                // The call's own files were named outright: neither they nor the INPUT's
                // file may win, so nothing is written at all.
                if (claim != claims.end() && claim->second.callFile) {
                    call.reportRefused = true;
                    call.refused = input + " and " + claim->second.input + " both make " +
                                   output.path + "; nothing is converted";
                    return call;
                }
                // Two inputs may make one file only when both make it as a template.
                if (claim != claims.end() && !(output.shared && claim->second.shared))
                    throw std::runtime_error(input + " and " + claim->second.input + " both make " +
                                             output.path + refusal);
            }
            // Claims are recorded only after every output passed, so a refused input claims
            // nothing; try_emplace keeps the first input's claim of a shared template.
            for (const Output& output : outputs) {
                claims.try_emplace(output.file, Claim{input, output.shared});
                // templateFile is the key Extras::TemplateAt uses to decide each template file
                // once.
                if (output.shared) plan.templateFile = output.file;
            }
        } catch (const std::runtime_error& e) {
            // The plan keeps whatever paths were worked out before the error.
            plan.refused = e.what();
        }
        call.inputs.push_back(std::move(plan));
    }
    return call;
}

} // namespace korvane
