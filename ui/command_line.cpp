/*
 * Scans the raw argv before the toolkit starts, picking out help and version requests and the
 * arguments after "--". Afterwards it rebuilds the program's argument list from what the toolkit
 * left, followed by those.
 */
#include "command_line.hpp"

#include <string_view>

namespace korvane::ui {

const char* const kWindowHelp =
    "Usage: korvane [--] [PICTURE]\n"
    "\n"
    "Opens Korvane's window, which turns a colour-coded picture into a tile map file,\n"
    "and with PICTURE opens that BMP or PNG picture in it. The window needs a display.\n"
    "\n"
    "Options:\n"
    "  --help      print this help and exit\n"
    "  --version   print the version and exit\n"
    "  --          take the next argument as the picture even if it starts with a dash\n"
    "\n"
    "The converter without a window is korvane-convert.\n";

// --help wins in either order: "--version --help" and "--help --version" both give Help. Scanning
// stops at "--": for {prog, a, --, -x}, qtArgc is 2 and afterDashes holds "-x", so nothing after
// it counts as an option.
CommandLine ReadCommandLine(int argc, const char* const* argv) {
    CommandLine line;
    line.qtArgc = argc;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--") {
            line.qtArgc = i;
            line.afterDashes.assign(argv + i + 1, argv + argc);
            break;
        }
        if (argument == "--help") line.action = CommandLine::Action::Help;
        if (argument == "--version" && line.action != CommandLine::Action::Help)
            line.action = CommandLine::Action::Version;
    }
    return line;
}

std::vector<std::string> ProgramArguments(const CommandLine& line, int qtArgc,
                                          const char* const* argv) {
    std::vector<std::string> arguments(argv, argv + qtArgc);
    arguments.insert(arguments.end(), line.afterDashes.begin(), line.afterDashes.end());
    return arguments;
}

} // namespace korvane::ui
