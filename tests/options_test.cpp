/*
 * Tests for ParseCommandLine and OutputExtensionWarning, driven by tables of argument lists. Parse
 * puts a program name in front of the arguments, as a real argv has, and Fields turns a
 * ConvertRequest into a tuple so that two requests can be compared in one expression. Each success
 * case starts from a default ConvertRequest and changes only what its arguments ask for. This
 * means an unexpected change to any compared field shows up as a failure. Failing cases are
 * checked by the exact text of their usage error.
 */
#include "options.hpp"
#include "plan.hpp"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace korvane::test {
namespace {

// The pointers in argv point into the caller's strings, so args must outlive the call to
// ParseCommandLine.
CommandLine Parse(const std::vector<std::string>& args) {
    std::vector<const char*> argv{"korvane-convert"};
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    return ParseCommandLine(static_cast<int>(argv.size()), argv.data());
}

// std::tie gives a tuple of references, and tuple == compares these members in order; members left
// out of this list are never compared.
auto Fields(const ConvertRequest& r) {
    return std::tie(r.inputs, r.output, r.outputDir, r.depfile, r.report, r.depfileFormat, r.seed,
                    r.quiet, r.strict, r.strictShapes, r.preview, r.tileset.file,
                    r.tileset.numbered, r.tileset.tileWidth, r.tileset.tileHeight, r.scale, r.tmx,
                    r.tmj);
}

// Only the fields a case names differ from the default request, so a field the parser changes
// unasked makes the case fail.
TEST(ParseCommandLine, OptionsBecomeTheRequest) {
    // Each case's request: the default one, changed as the arguments ask.
    const struct {
        std::vector<std::string> args;
        void (*expect)(ConvertRequest&);
    } cases[] = {
        {{"town.png"}, [](ConvertRequest& r) { r.inputs = {"town.png"}; }},
        {{"--seed", "42", "-o", "maps/town", "-q", "town.png"},
         [](ConvertRequest& r) {
             r.inputs = {"town.png"};
             r.output = "maps/town";
             r.seed = 42;
             r.quiet = true;
         }},
        // Given twice, an option's last value counts; a value may follow "=".
        {{"--seed=1", "--seed", "4294967295", "--strict", "--strict-shapes", "a.bmp"},
         [](ConvertRequest& r) {
             r.inputs = {"a.bmp"};
             // 4294967295 is the largest seed accepted, the top of the 0 to 4294967295 range given
             // in the bad-seed message.
             r.seed = 4294967295u;
             r.strict = r.strictShapes = true;
         }},
        {{"-d", "out", "--preview", "--tileset", "t.png", "--tile-size", "8x12", "--scale", "3",
          "a.png", "b.bmp"},
         [](ConvertRequest& r) {
             r.inputs = {"a.png", "b.bmp"};
             r.outputDir = "out";
             r.preview = true;
             // The aggregate follows the tileset's member order (file, numbered, tileWidth,
             // tileHeight), so "8x12" means width 8 and height 12.
             r.tileset = {"t.png", false, 8, 12};
             r.scale = 3;
         }},
        {{"--depfile", "maps.d", "--depfile-format", "ninja", "--report", "-", "--tmx", "--tmj",
          "--numbered-tileset", "a.png"},
         [](ConvertRequest& r) {
             r.inputs = {"a.png"};
             r.depfile = "maps.d";
             r.report = "-";
             r.depfileFormat = DepfileFormat::Ninja;
             r.tileset.numbered = true;
             r.tmx = r.tmj = true;
         }},
        {{"-", "-o", "-"},
         [](ConvertRequest& r) {
             // "-" as the input and "-o -" are both accepted here, because the input from standard
             // input is given a map name by -o.
             r.inputs = {"-"};
             r.output = "-";
         }},
    };
    for (const auto& c : cases) {
        const CommandLine line = Parse(c.args);
        // The first argument labels each case's failures, since the table has no other name for
        // its rows.
        SCOPED_TRACE(c.args.front());
        EXPECT_EQ(line.usageError, std::nullopt);
        EXPECT_FALSE(line.help || line.version || line.watch);
        ConvertRequest expected;
        c.expect(expected);
        EXPECT_TRUE(Fields(line.request) == Fields(expected));
    }
}

TEST(ParseCommandLine, HelpAndVersionAskForNoInput) {
    // -h still gives help after another option, and no INPUT is needed.
    EXPECT_TRUE(Parse({"--help"}).help);
    EXPECT_TRUE(Parse({"-q", "-h"}).help);
    EXPECT_TRUE(Parse({"--version"}).version);
    EXPECT_EQ(Parse({"--version"}).usageError, std::nullopt);
}

// Messages are compared word for word, so changing a message's wording means changing this table
// too.
TEST(ParseCommandLine, UsageErrorsSayWhy) {
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{}, "no INPUT given"},
        {{"-x", "a.png"}, "unknown option '-x'"},
        {{"a.png", "-o"}, "option '-o' needs a value"},
        {{"--seed=", "a.png"}, "option '--seed' needs a value"},
        {{"--tmx=yes", "a.png"}, "option '--tmx' takes no value"},
        {{"--seed", "-1", "a.png"}, "bad seed '-1': give a whole number from 0 to 4294967295"},
        {{"--preview", "--tileset", "t.png", "--tile-size", "0", "a.png"},
         "bad tile size '0': give N or WxH, each from 1 to 256"},
        {{"--scale", "2", "a.png"}, "option '--scale' is for --preview"},
        {{"-o", "x", "a.png", "b.png"}, "-o takes one INPUT only, not 2; --output-dir takes many"},
        {{"-"}, "a picture from standard input ('-') needs -o to name its map"},
        {{"-o", "-", "--preview", "a.png"},
         "-o - writes only the map, to standard output: not with --preview"},
    };
    for (const auto& c : cases) {
        const CommandLine line = Parse(c.args);
        EXPECT_EQ(line.usageError, c.message);
    }
}

// The map's name always ends in .bin; an OUTPUT that names another extension is warned of.
TEST(OutputExtensionWarning, NamesTheMapWhereOutputHasAnotherExtension) {
    const struct {
        std::vector<std::string> args;
        std::optional<std::string> warning;
    } cases[] = {
        {{"-o", "t/level1.map", "a.png"},
         "the map is saved as t/level1.bin (the extension is always .bin)"},
        {{"-o", "maps.v2/town.BIN", "a.png"},
         "the map is saved as maps.v2/town.bin (the extension is always .bin)"},
        {{"-o", "t/level1.bin", "a.png"}, std::nullopt},
        {{"-o", "t/level1", "a.png"}, std::nullopt},     // .bin appended, as documented
        {{"-o", "maps.v2/town", "a.png"}, std::nullopt}, // the dot is the folder's
        {{"-o", "-", "a.png"}, std::nullopt},
        {{"-o", "t/.map", "a.png"}, std::nullopt}, // refused: no name before ".bin"
        {{"a.png"}, std::nullopt},
        {{"-d", "out", "a.map.png"}, std::nullopt},
    };
    // Every case here must parse without a usage error, so the warning is checked on its own.
    for (const auto& c : cases) {
        const CommandLine line = Parse(c.args);
        ASSERT_EQ(line.usageError, std::nullopt);
        // Every row has at least two arguments, so args[1] is the -o or -d value that the row is
        // about.
        EXPECT_EQ(OutputExtensionWarning(line.request), c.warning) << c.args[1];
    }
}

} // namespace
} // namespace korvane::test
