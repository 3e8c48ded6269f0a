/*
 * Holds the window's help text and two passes over argv. ReadCommandLine runs before the toolkit
 * starts: it notes --live, --seed, --variants, --help and --version, and splits off what follows
 * "--". ProgramArguments runs once the toolkit has taken its own options out of argv. It rebuilds
 * the argument list without korvane's own options and then appends the pictures that followed
 * "--". Setting toolkitArgc to the position of "--" keeps the toolkit from ever seeing those
 * pictures.
 */
#include "command_line.hpp"

#include <string_view>

namespace korvane::app {

const char* const kWindowHelp =
    "Usage: korvane [--live [--seed N] [--variants scan|local]] [--] [PICTURE]\n"
    "\n"
    "Opens Korvane's window, which turns a colour-coded picture into a tile map file,\n"
    "and with PICTURE opens that BMP or PNG picture in it. The window needs a display.\n"
    "\n"
    "Options:\n"
    "  --live      open PICTURE with \"Save on Change\" on: its map is saved at once to\n"
    "              the name \"Save To Binary...\" proposes (the picture's own name with\n"
    "              .bin), and again each time the picture's file changes, and the\n"
    "              preview is shown on its Map view\n"
    "  --seed N    with --live, seed the random choices with N (0 to 4294967295)\n"
    "              instead of the time, so the map is korvane-convert --seed N's\n"
    "  --variants scan|local\n"
    "              with --live, draw the random choices in scan order (the default)\n"
    "              or each block's from the seed and the block alone (\"Local\n"
    "              Variants\"), so that a change moves only the tiles of the blocks\n"
    "              it touches\n"
    "  --help      print this help and exit\n"
    "  --version   print the version and exit\n"
    "  --          take the next argument as the picture even if it starts with a dash\n"
    "\n"
    "The converter without a window is korvane-convert.\n";

CommandLine ReadCommandLine(int argc, const char* const* argv) {
    CommandLine line;
    // With no "--", every argument goes to the toolkit.
    line.toolkitArgc = argc;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--") {
            // "--" and everything after it are kept from the toolkit. For example, {korvane,
            // --live, --, -x.png} gives toolkitArgc 2 and afterDashes {"-x.png"}.
            line.toolkitArgc = i;
            line.afterDashes.assign(argv + i + 1, argv + argc);
            break;
        }
        if (argument == "--live") line.live = true;
        // The next argument is taken as the value even when it starts with a dash. A --seed given
        // last has no value: seedGiven stays false, and ProgramArguments keeps it as an ordinary
        // argument.
        if (argument == "--seed" && i + 1 < argc) {
            line.seedGiven = true;
            line.seed = argv[++i];
            continue;
        }
        if (argument == "--variants" && i + 1 < argc) {
            line.variantsGiven = true;
            line.variants = argv[++i];
            continue;
        }
        // Help wins in either order. "--version --help" ends on Help, and after --help the check
        // below keeps --version from replacing it.
        if (argument == "--help") line.action = CommandLine::Action::Help;
        if (argument == "--version" && line.action != CommandLine::Action::Help)
            line.action = CommandLine::Action::Version;
    }
    return line;
}

std::vector<std::string> ProgramArguments(const CommandLine& line, int toolkitArgc,
                                          const char* const* argv) {
    std::vector<std::string> arguments;
    // Index 0, the program's name, is always kept; every test below needs i > 0.
    for (int i = 0; i < toolkitArgc; ++i) {
        const std::string_view argument = argv[i];
        if (i > 0 && argument == "--live") continue;
        // Its value, even one that looks like an option, goes with it.
        if (i > 0 && argument == "--seed" && line.seedGiven && i + 1 < toolkitArgc) {
            ++i;
            continue;
        }
        if (i > 0 && argument == "--variants" && line.variantsGiven && i + 1 < toolkitArgc) {
            ++i;
            continue;
        }
        arguments.emplace_back(argument);
    }
    // Pictures given after "--" come last, behind any arguments kept before it.
    arguments.insert(arguments.end(), line.afterDashes.begin(), line.afterDashes.end());
    return arguments;
}

} // namespace korvane::app
