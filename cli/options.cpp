/*
 * Reads korvane-convert's command line into a CommandLine with CLI11. Options are bound to local
 * strings or to request fields, and after the parse each given value is checked and moved into the
 * request. The combinations are checked next, and CheckStreams comes last. Any CLI11 ParseError or
 * UsageError ends the parse with line.usageError set, so ParseCommandLine itself does not throw
 * them. A help or version request skips every check. UsageText puts the watch help into the usage
 * text.
 */
#include "options.hpp"

#include "depfile.hpp"
#include "watch.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string_view>
#include <vector>

namespace korvane {

namespace {

// Must hold "%WATCH%" exactly once: UsageText replaces it without checking that find succeeded.
constexpr const char* kUsage =
    "Usage: korvane-convert [--seed N] [-o OUTPUT | -d DIR] [-q] [--strict]\n"
    "                       [--strict-shapes] [--preview] [--tmx] [--tmj]\n"
    "                       [--tileset FILE] [--tile-size N|WxH] [--scale K]\n"
    "                       [--numbered-tileset] [--depfile FILE] [--report FILE]\n"
    "                       [--depfile-format make|ninja] [--variants scan|local]\n"
    "                       [--watch] [--explain X,Y|all]... INPUT...\n"
    "Convert each BMP or PNG picture INPUT into a map file. The map is saved next\n"
    "to INPUT, its extension replaced by .bin (or .bin appended), or to OUTPUT.bin\n"
    "likewise. An INPUT of - is read from standard input (with -o or --explain).\n"
    "\n"
    "  --seed N            seed the random choices with N (0 to 4294967295) instead of\n"
    "                      the time, so a picture and a seed always give the same file\n"
    "  --variants scan|local\n"
    "                      how the random choices are drawn: scan (the default) draws\n"
    "                      them in one sequence in reading order, so a block painted\n"
    "                      anywhere can change the tiles of the blocks after it; local\n"
    "                      draws each block's from the seed, its class and its origin\n"
    "                      alone, so a block keeps its tiles until what its rule\n"
    "                      reads is painted\n"
    "  -o, --output OUTPUT\n"
    "                      the path to save to, its extension replaced by .bin (a\n"
    "                      warning says so); with one INPUT only; - writes the map to\n"
    "                      standard output and the log lines to standard error\n"
    "  -d, --output-dir DIR\n"
    "                      save each INPUT's files into the folder DIR, under the\n"
    "                      INPUT's file name\n"
    "  -q, --quiet         print no log lines (warnings and errors still show)\n"
    "  --strict            fail an INPUT, writing nothing, when it has a colour outside\n"
    "                      the table or pixels that are not fully opaque (warnings\n"
    "                      otherwise)\n"
    "  --strict-shapes     fail an INPUT, writing nothing, when it has cells that get no\n"
    "                      tile from the rules or take their tile from a block of\n"
    "                      another class (warnings otherwise)\n"
    "  --preview           also draw the map with a tileset, as PNG, to the map's path\n"
    "                      with .bin replaced by .preview.png\n"
    "  --tmx               also write the map for Tiled (XML) to the map's path with\n"
    "                      .bin replaced by .tmx\n"
    "  --tmj               likewise as JSON, .bin replaced by .tmj\n"
    "  --tileset FILE      the PNG tileset to draw with and the Tiled maps refer to\n"
    "                      (default: the template tileset; for Tiled maps it is written\n"
    "                      beside them as korvane-tileset.png)\n"
    "  --tile-size N|WxH   the tileset's tile size in pixels, 1 to 256 (default 16)\n"
    "  --numbered-tileset  draw with the template with each tile's index on it instead\n"
    "                      (for Tiled maps written beside them as\n"
    "                      korvane-tileset-numbered.png)\n"
    "  --scale K           draw every pixel K × K, 1 to 8 (default 1)\n"
    "  --report FILE       also write a JSON report of the call: for each INPUT, its\n"
    "                      findings, the blocks the rules took and the files written;\n"
    "                      - writes it to standard output and the log lines to\n"
    "                      standard error\n"
    "  --depfile FILE      also write a depfile: for each converted INPUT, its files\n"
    "                      depend on it and on the tileset\n"
    "  --depfile-format make|ninja\n"
    "                      write the depfile's names as GNU Make (the default) or\n"
    "                      Ninja reads them; a name that one would misread is refused\n"
    "%WATCH%"
    "  --explain X,Y       write no file: convert the one INPUT and print how the rules\n"
    "                      tiled the cell at column X, row Y, in the words of the\n"
    "                      window's status line, a line per --explain in the order\n"
    "                      given; --explain all prints every cell as tab-separated\n"
    "                      fields; the log lines go to standard error\n"
    "  -h, --help          print this help and exit\n"
    "  --version           print the version and exit\n"
    "\n"
    "Exit status: 0 if every INPUT converted, 1 if any failed, 2 for a usage error.\n";

// Used when WatchSupported is set, kNoWatchHelp otherwise.
constexpr const char* kWatchHelp =
    "  --watch             convert again each time an INPUT or the tileset changes,\n"
    "                      until interrupted; without --seed, one seed drawn at start\n"
    "                      serves the whole watch (with --variants local, a change\n"
    "                      moves only the tiles of the blocks it touches)\n";
constexpr const char* kNoWatchHelp =
    "  --watch             not available on Windows yet: a usage error\n";

// Thrown by the checks below and caught in ParseCommandLine, where its message becomes
// line.usageError.
struct UsageError {
    std::string message;
};

// The whole text must be read: "12 " fails the end check and "" the empty test. An out-of-range
// value fails too, so "4294967296" fails for a std::uint32_t. For int, from_chars accepts a
// leading '-', which the callers' range checks then refuse.
template <typename Number> bool ParseWhole(std::string_view text, Number& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

std::uint32_t ParseSeed(const std::string& text) {
    std::uint32_t seed = 0;
    if (!ParseWhole(text, seed))
        throw UsageError{"bad seed '" + text + "': give a whole number from 0 to 4294967295"};
    return seed;
}

// Splits at the first 'x' or 'X': "24x16" gives 24 by 16 and "32" gives 32 by 32, the comma
// expression copying width into height. "16x" fails on the empty height, "16x16x16" fails because
// "16x16" is not a whole number, and "0x10" fails the range check.
void ParseTileSize(const std::string& text, TilesetChoice& tileset) {
    const std::size_t x = text.find_first_of("xX");
    const std::string_view all(text);
    int width = 0, height = 0;
    const bool ok = x == std::string::npos ? ParseWhole(all, width) && (height = width, true)
                                           : ParseWhole(all.substr(0, x), width) &&
                                                 ParseWhole(all.substr(x + 1), height);
    if (!ok || width < 1 || width > 256 || height < 1 || height > 256)
        throw UsageError{"bad tile size '" + text + "': give N or WxH, each from 1 to 256"};
    tileset.tileWidth = width;
    tileset.tileHeight = height;
}

// ParseVariants gives nothing for an unknown name, which becomes the usage error.
Variants ParseVariantsOption(const std::string& text) {
    if (const auto variants = ParseVariants(text)) return *variants;
    throw UsageError{"bad variants '" + text + "': give scan or local"};
}

DepfileFormat ParseDepfileFormat(const std::string& text) {
    if (text == "make") return DepfileFormat::Make;
    if (text == "ninja") return DepfileFormat::Ninja;
    throw UsageError{"bad depfile format '" + text + "': give make or ninja"};
}

// Cells are kept in the order given, repeats too. "all" together with any cell is refused,
// whichever comes first, and the message quotes the first cell. cell points into texts, which
// outlives the loop.
ExplainRequest ParseExplain(const std::vector<std::string>& texts) {
    ExplainRequest explain;
    const std::string* cell = nullptr; // the first given
    for (const std::string& text : texts) {
        if (text == "all") {
            explain.all = true;
            continue;
        }
        const auto parsed = ParseExplainCell(text);
        if (!parsed)
            throw UsageError{"bad cell '" + text +
                             "' for --explain: give X,Y, two whole numbers from 0 to "
                             "2147483647, or all"};
        explain.cells.push_back(*parsed);
        if (!cell) cell = &text;
    }
    if (explain.all && cell)
        throw UsageError{"--explain all tells every cell: not with --explain " + *cell};
    return explain;
}

// --explain tells one INPUT's cells and writes nothing.
void CheckExplain(const CLI::App& app, const ConvertRequest& request, bool watch) {
    // app.count finds an option by any of its names, so "-o" also counts "--output".
    for (const char* name :
         {"-o", "--output-dir", "--preview", "--tmx", "--tmj", "--depfile", "--report"})
        if (app.count(name) > 0)
            throw UsageError{std::string("--explain writes no file: not with ") + name};
    if (watch) throw UsageError{"--explain and --watch cannot go together"};
    // Zero inputs were already refused before this call.
    if (request.inputs.size() > 1)
        throw UsageError{"--explain takes one INPUT only, not " +
                         std::to_string(request.inputs.size())};
}

// "0" and "9" fail the range check; "-1" parses as int and then fails it too.
int ParseScale(const std::string& text) {
    int scale = 0;
    if (!ParseWhole(std::string_view(text), scale) || scale < 1 || scale > 8)
        throw UsageError{"bad scale '" + text + "': give a whole number from 1 to 8"};
    return scale;
}

// CLI11's own errors, said in our words.
std::string Explain(const CLI::ParseError& error, const CLI::App& app,
                    const std::vector<const CLI::Option*>& options) {
    // Maps CLI11 errors to this program's words. An ExtrasError with arguments left over names the
    // first of them as an unknown option. A message that starts with one of an option's names and
    // ':' means a missing value. One that starts with a long name and " was given" means a flag
    // was given a value. Anything else is passed on with a prefix.
    const std::string what = error.what();
    if (dynamic_cast<const CLI::ExtrasError*>(&error) && !app.remaining().empty())
        return "unknown option '" + app.remaining().front() + "'";
    for (const CLI::Option* option : options) {
        std::vector<std::string> names;
        // Short names go first, so names[0] is "-o" rather than "--output" for an option that has
        // both.
        for (const std::string& shortName : option->get_snames()) names.push_back("-" + shortName);
        for (const std::string& longName : option->get_lnames()) names.push_back("--" + longName);
        // CLI11 names an option by its long name; we say the first, as --help lists it.
        for (const std::string& name : names)
            if (what.rfind(name + ":", 0) == 0) return "option '" + names[0] + "' needs a value";
        for (const std::string& longName : option->get_lnames())
            if (what.rfind(longName + " was given", 0) == 0)
                return "option '--" + longName + "' takes no value";
    }
    return "cannot read the command line: " + what;
}

// What standard input and standard output can carry: one picture in, one map out.
void CheckStreams(const ConvertRequest& request, bool watch) {
    // Each "-" among the inputs stands for standard input.
    const auto readsInput = std::count(request.inputs.begin(), request.inputs.end(), "-");
    if (readsInput > 1) throw UsageError{"standard input ('-') can be read only once"};
    if (readsInput == 1) {
        if (!request.output && !request.explain)
            throw UsageError{"a picture from standard input ('-') needs -o to name its map"};
        if (watch) throw UsageError{"--watch cannot watch standard input ('-')"};
        if (request.depfile)
            throw UsageError{"--depfile cannot name standard input ('-') as a prerequisite"};
    }
    // Standard output then carries the map, so the chain refuses the first of the other outputs
    // that is set, in this order.
    if (request.output == "-") {
        const char* other = request.preview         ? "--preview"
                            : request.tmx           ? "--tmx"
                            : request.tmj           ? "--tmj"
                            : request.depfile       ? "--depfile"
                            : request.report == "-" ? "--report -"
                                                    : nullptr;
        if (other)
            throw UsageError{
                std::string("-o - writes only the map, to standard output: not with ") + other};
    }
    // The tileset is a prerequisite of every depfile line, so a name the reader would misread is
    // refused here, before any conversion.
    if (request.depfile && request.tileset.file)
        if (const auto refusal = DepfileRefusal(*request.tileset.file, request.depfileFormat))
            throw UsageError{"--depfile cannot name the tileset " + *request.tileset.file + ": " +
                             *refusal};
}

// CLI11 takes the next argument as the value of "--seed=", so such an argument is
// refused before it parses.
void RefuseEmptyValues(int argc, const char* const* argv,
                       const std::vector<const CLI::Option*>& options) {
    // Scans the raw arguments before CLI11 sees them. It stops at "--", after which every argument
    // is an input. "--seed=" has size 7 and gives the name "seed". An option needing a value says
    // so, and a flag says it takes none. A name matching no option is left for CLI11 to report.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--") return;
        if (arg.size() < 4 || !arg.starts_with("--") || !arg.ends_with('=')) continue;
        const std::string_view name = arg.substr(2, arg.size() - 3);
        for (const CLI::Option* option : options)
            if (option->check_lname(std::string(name)))
                throw UsageError{
                    "option '--" + std::string(name) +
                    (option->get_type_size_min() > 0 ? "' needs a value" : "' takes no value")};
    }
}

} // namespace

// 7 is the length of "%WATCH%".
std::string UsageText() {
    std::string text = kUsage;
    text.replace(text.find("%WATCH%"), 7, WatchSupported ? kWatchHelp : kNoWatchHelp);
    return text;
}

CommandLine ParseCommandLine(int argc, const char* const* argv) {
    CommandLine line;
    ConvertRequest& request = line.request;
    bool& help = line.help;
    bool& version = line.version;
    bool& watch = line.watch;
    std::vector<std::string> explain;
    std::string output, outputDir, depfile, depfileFormat, reportFile, seed, variants, tileset,
        tileSize, scale;

    CLI::App app("", "korvane-convert");
    // Called with no arguments, it removes CLI11's own help flag, so "-h,--help" below is a plain
    // flag bound to help.
    app.set_help_flag();
    // Paths start with '/' on every system, never an option (CLI11 takes one on Windows).
    app.allow_windows_style_options(false);
    // Given twice, an option's last value counts.
    const auto last = CLI::MultiOptionPolicy::TakeLast;
    // Kept so that Explain and RefuseEmptyValues can look up names and value counts.
    // disable_flag_override makes a flag refuse a value such as "--quiet=false".
    const std::vector<const CLI::Option*> options = {
        app.add_flag("-h,--help", help)->disable_flag_override(),
        app.add_flag("--version", version)->disable_flag_override(),
        app.add_flag("-q,--quiet", request.quiet)->disable_flag_override(),
        app.add_flag("--strict", request.strict)->disable_flag_override(),
        app.add_flag("--strict-shapes", request.strictShapes)->disable_flag_override(),
        app.add_flag("--preview", request.preview)->disable_flag_override(),
        app.add_flag("--watch", watch)->disable_flag_override(),
        app.add_flag("--tmx", request.tmx)->disable_flag_override(),
        app.add_flag("--tmj", request.tmj)->disable_flag_override(),
        app.add_option("-o,--output", output)->multi_option_policy(last),
        app.add_option("-d,--output-dir", outputDir)->multi_option_policy(last),
        app.add_option("--depfile", depfile)->multi_option_policy(last),
        app.add_option("--depfile-format", depfileFormat)->multi_option_policy(last),
        app.add_option("--report", reportFile)->multi_option_policy(last),
        app.add_flag("--numbered-tileset", request.tileset.numbered)->disable_flag_override(),
        app.add_option("--seed", seed)->multi_option_policy(last),
        app.add_option("--variants", variants)->multi_option_policy(last),
        app.add_option("--tileset", tileset)->multi_option_policy(last),
        app.add_option("--tile-size", tileSize)->multi_option_policy(last),
        app.add_option("--scale", scale)->multi_option_policy(last),
        app.add_option("--explain", explain)
            ->allow_extra_args(false)
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll),
    };
    // Every argument that is not an option or an option's value becomes an input, in order.
    app.add_option("INPUT", request.inputs);

    try {
        // Runs first, so "--seed=" is refused before CLI11 would take the next argument as its
        // value.
        RefuseEmptyValues(argc, argv, options);
        app.parse(argc, argv);
        // Help and version return before any check, so "--help" alone, with no INPUT, is no usage
        // error.
        if (help || version) return line;
        if (app.count("-o") > 0) {
            // An empty value, as in -o "", is refused here; CLI11 accepts it.
            if (output.empty()) throw UsageError{"option '-o' needs a path"};
            request.output = output;
        }
        if (app.count("-d") > 0) {
            if (outputDir.empty()) throw UsageError{"option '--output-dir' needs a folder"};
            // -o is read just above, so request.output is already set when both are given.
            if (request.output) throw UsageError{"-o and --output-dir cannot go together"};
            request.outputDir = outputDir;
        }
        if (app.count("--report") > 0) {
            if (reportFile.empty()) throw UsageError{"option '--report' needs a path"};
            request.report = reportFile;
        }
        // Compares the two paths as written: the same file reached by two spellings is not caught
        // here.
        if (app.count("--report") > 0 && app.count("--depfile") > 0 && reportFile == depfile)
            throw UsageError{"--report and --depfile name one file, " + depfile};
        if (app.count("--depfile") > 0) {
            if (depfile.empty()) throw UsageError{"option '--depfile' needs a path"};
            if (depfile == "-") throw UsageError{"--depfile writes a file, not standard output"};
            request.depfile = depfile;
        }
        if (app.count("--depfile-format") > 0) {
            // Checked after --depfile was read just above, so the two options may come in either
            // order.
            if (!request.depfile) throw UsageError{"option '--depfile-format' is for --depfile"};
            request.depfileFormat = ParseDepfileFormat(depfileFormat);
        }
        if (app.count("--seed") > 0) request.seed = ParseSeed(seed);
        if (app.count("--variants") > 0) request.variants = ParseVariantsOption(variants);
        if (app.count("--tileset") > 0) {
            if (tileset.empty()) throw UsageError{"option '--tileset' needs a path"};
            request.tileset.file = tileset;
        }
        if (app.count("--tile-size") > 0) ParseTileSize(tileSize, request.tileset);
        if (app.count("--scale") > 0) request.scale = ParseScale(scale);
        // The tileset options only matter to these three outputs.
        const bool tiles = request.preview || request.tmx || request.tmj;
        for (const char* name : {"--tileset", "--tile-size", "--numbered-tileset"})
            if (app.count(name) > 0 && !tiles)
                throw UsageError{"option '" + std::string(name) +
                                 "' is for --preview, --tmx or --tmj"};
        if (app.count("--scale") > 0 && !request.preview)
            throw UsageError{"option '--scale' is for --preview"};
        // The template's tiles have a fixed size, so a tile size is accepted only with a tileset
        // file.
        if (app.count("--tile-size") > 0 && !request.tileset.file)
            throw UsageError{"option '--tile-size' is for --tileset: the template's tiles are "
                             "16 × 16"};
        if (request.tileset.numbered && request.tileset.file)
            throw UsageError{"options '--tileset' and '--numbered-tileset' choose two tilesets; "
                             "give one"};
        if (request.inputs.empty()) throw UsageError{"no INPUT given"};
        // Only when --explain was given, so request.explain stays empty otherwise and the checks
        // below can tell an explain call apart.
        if (app.count("--explain") > 0) {
            request.explain = ParseExplain(explain);
            CheckExplain(app, request, watch);
        }
        // With --explain, CheckExplain already refused many inputs, so this message is reached
        // only without it.
        if (request.output && request.inputs.size() > 1)
            throw UsageError{"-o takes one INPUT only, not " +
                             std::to_string(request.inputs.size()) + "; --output-dir takes many"};
        if (watch && !WatchSupported) throw UsageError{"--watch is not available on Windows yet"};
        // Last, since it reads output, explain, depfile, report and the tileset, all set above.
        CheckStreams(request, watch);
    } catch (const CLI::ParseError& error) {
        line.usageError = Explain(error, app, options);
    } catch (const UsageError& error) {
        line.usageError = error.message;
    }
    return line;
}

} // namespace korvane
