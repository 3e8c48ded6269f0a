#pragma once

#include <string>
#include <vector>

namespace korvane::app {

// What korvane's command line asks for, the same for every face. It is read before the
// toolkit starts, since Qt needs a display to start and --help and --version must not.
struct CommandLine {
    enum class Action { Run, Help, Version };
    Action action = Action::Run;
    // argv[0] to argv[toolkitArgc - 1] go to the toolkit (Qt takes its own options out;
    // Win32 takes none); the arguments after "--" are pictures whatever they look like.
    int toolkitArgc = 0;
    std::vector<std::string> afterDashes;
    // --live, the text of --seed N (empty without one) and of --variants V; ProgramArguments
    // leaves them out.
    bool live = false;
    std::string seed;
    bool seedGiven = false;
    std::string variants;
    bool variantsGiven = false;
};

CommandLine ReadCommandLine(int argc, const char* const* argv);

// The program's arguments as bytes, its name first: argv[0] to argv[toolkitArgc - 1] as the
// toolkit left them once it took its own options out, then the pictures after "--".
std::vector<std::string> ProgramArguments(const CommandLine& line, int toolkitArgc,
                                          const char* const* argv);

// The text of korvane --help.
extern const char* const kWindowHelp;

} // namespace korvane::app
