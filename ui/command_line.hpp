#pragma once

#include <string>
#include <vector>

namespace korvane::ui {

// What korvane's command line asks for. It is read before the QApplication is made,
// since Qt needs a display to start and --help and --version must not.
struct CommandLine {
    enum class Action { Run, Help, Version };
    Action action = Action::Run;
    // argv[0] to argv[qtArgc - 1] go to Qt, which takes its own options out; the
    // arguments after "--" are pictures whatever they look like.
    int qtArgc = 0;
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

// The program's arguments as bytes, its name first: argv[0] to argv[qtArgc - 1] as Qt
// left them once it took its own options out, then the pictures after "--".
std::vector<std::string> ProgramArguments(const CommandLine& line, int qtArgc,
                                          const char* const* argv);

// The text of korvane --help.
extern const char* const kWindowHelp;

} // namespace korvane::ui
