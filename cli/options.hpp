#pragma once

#include "convert.hpp"

#include <optional>
#include <string>

namespace korvane {

// What a command line asks for: the conversion (or the watch) of its request, the help,
// the version, or nothing, for a usage error, with its message.
struct CommandLine {
    ConvertRequest request;
    bool watch = false;
    bool help = false;
    bool version = false;
    std::optional<std::string> usageError; // as said after "korvane-convert: "
};

// Reads korvane-convert's arguments (argv[0] the program) without touching a file or a
// stream; --help and --version win over any usage error found after the parse.
CommandLine ParseCommandLine(int argc, const char* const* argv);

// The text --help prints, with the --watch entry this system has.
std::string UsageText();

} // namespace korvane
