#pragma once

#include "atomic_save.hpp"
#include "convert.hpp"
#include "input_file.hpp"
#include "tiled_export.hpp"

#include <optional>
#include <string>
#include <vector>

namespace korvane {

// The last part of a path, after its last separator.
std::string FileName(const std::string& path);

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

// Every file the input writes (none for standard output).
std::vector<std::string> OutputsOf(const InputPlan& plan);

// The paths an input writes, before they are resolved; throws std::runtime_error for an
// input that has no map name.
InputPlan PathsOf(const std::string& input, const ConvertRequest& request);

// The warning for an OUTPUT whose extension is not .bin, which the map's name replaces
// ("-o t/level1.map" saves t/level1.bin); nothing for one without an extension, which gets
// .bin appended, or for a name the plan refuses.
std::optional<std::string> OutputExtensionWarning(const ConvertRequest& request);

// The warning for an INPUT that is a file Korvane drew (its mark says so), which the call
// leaves out: a wildcard given again takes in what the last call wrote.
std::optional<std::string> DrawnByKorvane(const std::string& input);

struct CallPlan {
    std::vector<InputPlan> inputs;
    std::optional<std::string> refused; // nothing converts
    bool reportRefused = false;         // and the report cannot be written either
};

// Works out every input's files and refuses, before anything is written, each input
// whose files would replace an input, the tileset, or a file another input makes.
CallPlan PlanCall(const ConvertRequest& request);

} // namespace korvane
