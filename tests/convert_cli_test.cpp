// End to end through the built korvane-convert binary.
#include "bmp_writer.hpp"
#include "convert.hpp"
#include "map_file.hpp"
#include "png_writer.hpp"
#include "process.hpp"
#include "temp_dir.hpp"

#include "png.hpp"
#include "render_map.hpp"
#include "tileset.hpp"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <map>
#include <regex>
#include <spawn.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

// Declared so that posix_spawn can hand the test's own environment to the child.
extern char** environ;

namespace korvane::test {
namespace {

// status is the child's exit code, or -1 when it could not start or did not exit normally. out is
// empty unless standard output went to a file.
struct Result {
    int status;
    std::string out, err;
};

// Reads the whole file into a string, including any zero bytes.
std::string Slurp(const std::string& path) {
    const Bytes b = ReadFile(path);
    return {b.begin(), b.end()};
}

// Where the child's standard output goes, and whether it starts without standard input.
struct Streams {
    // File captures the child's output. Full sends it to /dev/full, where every write fails with
    // "No space left on device". Closed leaves descriptor 1 closed, so writes fail with "Bad file
    // descriptor".
    enum { File, Full, Closed } out = File;
    bool closeIn = false;
    std::string in = ""; // a file to read standard input from
};

// Runs the built binary with the given arguments and waits for it to finish. Its standard output
// and error are captured in dot files inside dir, which are read and then deleted so that later
// dir.Entries() comparisons do not see them. The binary's path goes in as argv[0].
Result RunConvert(const TempDir& dir, std::vector<std::string> args, Streams streams = {}) {
    args.insert(args.begin(), KORVANE_CONVERT);
    std::vector<char*> argv;
    // The pointers stay valid because args is not changed again before the spawn. The trailing
    // nullptr ends the list as posix_spawn requires.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string out = dir.Path(".stdout"), err = dir.Path(".stderr");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Closing first and then opening lets a case close standard input or replace it with a file.
    if (streams.closeIn) posix_spawn_file_actions_addclose(&actions, 0);
    if (!streams.in.empty())
        posix_spawn_file_actions_addopen(&actions, 0, streams.in.c_str(), O_RDONLY, 0);
    if (streams.out == Streams::Closed) posix_spawn_file_actions_addclose(&actions, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1,
                                         streams.out == Streams::Full ? "/dev/full" : out.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << argv[0];
        return {-1, "", ""};
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal has no exit code, so it counts as -1.
    Result r{WIFEXITED(status) ? WEXITSTATUS(status) : -1,
             streams.out == Streams::File ? Slurp(out) : "", Slurp(err)};
    std::remove(out.c_str());
    std::remove(err.c_str());
    return r;
}

// A picture of the given width and height painted by colour(x, y) → 0xRRGGBB.
template <typename Paint> Bytes Picture(int w, int h, Paint colour) {
    // Colours are collected row by row from y = 0, in the order PackRows receives them at 24 bits
    // per pixel.
    std::vector<std::uint32_t> px;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) px.push_back(colour(x, y));
    BmpFile f;
    f.width = w;
    f.height = h;
    f.pixelData = PackRows(w, h, 24, px);
    return f.Encode();
}

Bytes White(int w, int h) {
    return Picture(w, h, [](int, int) { return 0xFFFFFFu; });
}

// Red 3 × 3 blocks on white, each taking two draws.
Bytes ManyFrames() {
    // With x % 4 < 3 and y % 4 < 3, each red 3 × 3 block is followed by one white column and one
    // white row. A 40 × 40 picture therefore holds 10 × 10 blocks.
    return Picture(40, 40,
                   [](int x, int y) { return (x % 4 < 3 && y % 4 < 3) ? 0xFF0000u : 0xFFFFFFu; });
}

// Each test gets its own empty folder.
class ConvertCli : public ::testing::Test {
  protected:
    TempDir dir_;
};

TEST_F(ConvertCli, PrintsTheLogLinesAndWritesTheMap) {
    const std::string input = dir_.Write("town.bmp", White(64, 48));
    const Result r = RunConvert(dir_, {input});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "File opened : " + input +
                         "\nSize : Y=48 X=64\nFile saved : " + dir_.Path("town.bin") + "\n");
    EXPECT_EQ(r.err, "");
    const Bytes map = ReadFile(dir_.Path("town.bin"));
    // The map file is 2 header bytes plus one byte per cell: 2 + 64 × 48 = 3074. Byte 0 is the
    // height and byte 1 is the width.
    ASSERT_EQ(map.size(), 3074u);
    EXPECT_EQ(map[0], 48);
    EXPECT_EQ(map[1], 64);
}

TEST_F(ConvertCli, OutputAndTheExtensionRule) {
    std::filesystem::create_directory(dir_.path() / "maps.v2");
    // The input has no extension, so the dot in "maps.v2" must not be taken for one: the map is
    // maps.v2/town.bin. Its 8 bytes are height 2, width 3 and six tiles of 24.
    const std::string input = dir_.Write("maps.v2/town", White(3, 2));
    EXPECT_EQ(RunConvert(dir_, {input}).status, 0);
    EXPECT_EQ(ReadFile(dir_.Path("maps.v2/town.bin")), (Bytes{2, 3, 24, 24, 24, 24, 24, 24}));
    // -o gives the map's stem, which gets .bin added, and -q silences standard output even when it
    // comes after the input.
    const Result r = RunConvert(dir_, {"-o", dir_.Path("out"), input, "-q"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadFile(dir_.Path("out.bin")).size(), 8u);

    // Another extension is replaced too, and said once, the path as given and escaped.
    std::filesystem::create_directory(dir_.path() / "t\x01");
    const std::string level = dir_.Path("t\x01/level1");
    const Result renamed = RunConvert(dir_, {"-o", level + ".map", "--preview", "-q", input});
    EXPECT_EQ(renamed.status, 0);
    EXPECT_EQ(renamed.err, "korvane-convert: warning: the map is saved as " + dir_.Path("t\\x01") +
                               "/level1.bin (the extension is always .bin)\n");
    EXPECT_EQ(ReadFile(level + ".bin").size(), 8u);
    EXPECT_TRUE(std::filesystem::exists(level + ".preview.png"));
    EXPECT_FALSE(std::filesystem::exists(level + ".map"));
}

TEST_F(ConvertCli, SeedGivesTheSameFileAndAnotherSeedAnother) {
    const std::string input = dir_.Write("frames.bmp", ManyFrames());
    auto convert = [&](const std::string& seed, const std::string& out) {
        EXPECT_EQ(RunConvert(dir_, {"--seed", seed, "-o", dir_.Path(out), input}).status, 0);
        return ReadFile(dir_.Path(out + ".bin"));
    };
    // The same seed reproduces every byte, and another seed changes at least one.
    const Bytes first = convert("2024", "a");
    EXPECT_EQ(convert("2024", "b"), first);
    EXPECT_NE(convert("2025", "c"), first);
}

// A 2 × 2 lime block painted into an empty corner of a picture of frames: with local
// variants only its four cells change, in scan order the lime's draw comes before every
// frame's and moves them.
TEST_F(ConvertCli, LocalVariantsChangeOnlyWhatIsPainted) {
    // The frames stop before x 28, so cells 36 to 37 of rows 36 to 37 are white and empty until
    // the lime block is painted there.
    const auto frames = [](bool lime) {
        return Picture(40, 40, [lime](int x, int y) {
            if (lime && x >= 36 && x < 38 && y >= 36 && y < 38) return 0x00FF00u;
            return (x < 28 && x % 4 < 3 && y % 4 < 3) ? 0xFF0000u : 0xFFFFFFu;
        });
    };
    const std::string before = dir_.Write("before.bmp", frames(false));
    const std::string after = dir_.Write("after.bmp", frames(true));
    // -o - writes the map to standard output, so r.out holds the map's bytes.
    const auto convert = [&](const std::string& input, const std::vector<std::string>& extra) {
        std::vector<std::string> args = {"-q", "--seed", "11", "-o", "-"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(input);
        const Result r = RunConvert(dir_, args);
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    };
    // Skips the 2 header bytes and turns a byte index into (x, y) on the 40-wide map. For example,
    // index 2 + 36 × 40 + 37 is cell (37, 36).
    const auto changed = [](const std::string& a, const std::string& b) {
        std::vector<std::pair<int, int>> cells;
        for (std::size_t i = 2; i < a.size() && i < b.size(); ++i)
            if (a[i] != b[i]) cells.emplace_back((i - 2) % 40, (i - 2) / 40);
        return cells;
    };
    const std::vector<std::string> local = {"--variants", "local"};
    EXPECT_EQ(changed(convert(before, local), convert(after, local)),
              (std::vector<std::pair<int, int>>{{36, 36}, {37, 36}, {36, 37}, {37, 37}}));
    // With scan-order variants, the lime's draw moves the frames' draws, so more than its own four
    // cells change.
    EXPECT_GT(changed(convert(before, {}), convert(after, {})).size(), 4u);
    // scan is the default, and local gives a different map for the same picture.
    EXPECT_EQ(convert(before, {"--variants", "scan"}), convert(before, {}));
    EXPECT_NE(convert(before, local), convert(before, {}));
}

TEST_F(ConvertCli, EachInputConvertsAsInAFreshProgram) {
    // Alone, the grove's five unstamped cells keep the start value 0; after a picture
    // of blue water they must not show its tile 10.
    const std::string water =
        dir_.Write("water.bmp", Picture(5, 5, [](int, int) { return 0x0000FFu; }));
    const std::string grove =
        dir_.Write("grove.bmp", Picture(3, 3, [](int, int) { return 0x008000u; }));
    // The water picture comes first in the same call, so any leftover tile 10 would show in the
    // grove's unstamped cells. The expected bytes are height 3, width 3 and nine tiles, five of
    // them 0.
    EXPECT_EQ(RunConvert(dir_, {"--seed", "1", water, grove}).status, 0);
    EXPECT_EQ(ReadFile(dir_.Path("grove.bin")), (Bytes{3, 3, 148, 149, 0, 164, 165, 0, 0, 0, 0}));
}

TEST_F(ConvertCli, AMapAfterALargerOneConvertsAsAlone) {
    // The larger map leaves classes and rules beyond the smaller one's cells, and the
    // smaller one has both shape findings.
    const std::string big =
        dir_.Write("big.bmp", Picture(40, 40, [](int x, int y) {
                       static constexpr std::uint32_t kColours[] = {0xFF0000u, 0x000000u, 0x008000u,
                                                                    0xC0C0C0u, 0x00FF00u};
                       return kColours[(x / 3 + y / 2) % 5];
                   }));
    const std::string small =
        dir_.Write("small.bmp", Picture(3, 2, [](int x, int y) {
                       const char cell = (y == 0 ? "830" : "033")[x];
                       return cell == '8' ? 0x008000u : cell == '3' ? 0x00FF00u : 0xFFFFFFu;
                   }));
    // The picture is converted alone first, to get the reference map and warning text.
    const Result alone = RunConvert(dir_, {"--seed", "1", "-q", small});
    const Bytes map = ReadFile(dir_.Path("small.bin"));
    // Without findings, comparing the error text below would prove nothing.
    ASSERT_NE(alone.err, "");
    const Result after = RunConvert(dir_, {"--seed", "1", "-q", big, small});
    EXPECT_EQ(after.status, alone.status);
    EXPECT_EQ(ReadFile(dir_.Path("small.bin")), map);
    // The big picture's own warnings come first, so only the end of the text has to match.
    EXPECT_TRUE(after.err.ends_with(alone.err)) << after.err;
}

TEST_F(ConvertCli, BadInputInABatchFailsAloneAndLeavesItsTarget) {
    const std::string a = dir_.Write("a.bmp", White(2, 2));
    const std::string bad = dir_.Write("bad.bmp", {'n', 'o', 'p', 'e'});
    const std::string c = dir_.Write("c.bmp", White(1, 1));
    WriteFile(dir_.path() / "bad.bin", {7, 7, 7});
    // A file that is neither format, a missing file and two good pictures are converted in one
    // call.
    const Result r = RunConvert(dir_, {a, bad, dir_.Path("missing.bmp"), c});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "korvane-convert: " + bad +
                         ": neither a BMP nor a PNG file\n"
                         "korvane-convert: Cannot open " +
                         dir_.Path("missing.bmp") + ": No such file or directory\n");
    // The failed input's old map is left as it was, while each good one is written: a 2 × 2
    // picture gives 6 bytes and a 1 × 1 picture gives 3.
    EXPECT_EQ(ReadFile(dir_.Path("bad.bin")), (Bytes{7, 7, 7}));
    EXPECT_EQ(ReadFile(dir_.Path("a.bin")).size(), 6u);
    EXPECT_EQ(ReadFile(dir_.Path("c.bin")).size(), 3u);
    EXPECT_NE(r.out.find("File saved : " + dir_.Path("c.bin")), std::string::npos);
    EXPECT_EQ(RunConvert(dir_, {"-q", bad}).err.empty(), false); // errors are printed even with -q
}

TEST_F(ConvertCli, FindingsAreWarningsAndStrictMakesThemErrors) {
    // One white pixel and one pixel of 1,2,3 make a 2 × 1 picture.
    const std::string stray = dir_.Write(
        "stray.bmp", Picture(2, 1, [](int x, int) { return x ? 0x010203u : 0xFFFFFFu; }));
    PngFile translucent;
    translucent.colourType = kRgba;
    // A single red pixel at alpha 128 is not fully opaque.
    translucent.samples = {255, 0, 0, 128};
    const std::string png = dir_.Write("translucent.png", translucent.Encode());
    const std::string clean = dir_.Write("clean.bmp", White(2, 1));
    const std::string colours = "1 pixel in 1 colour matches no class and counts as white: 1,2,3 "
                                "(1 pixel, first at (1, 0), nearest black)";
    const std::string alpha = "1 pixel is not fully opaque; its stored colour was used";

    // Without --strict, both findings are warnings, status is 0, and both maps are written: 2 + 2
    // bytes and 2 + 1 bytes.
    Result r = RunConvert(dir_, {"-q", stray, png});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "korvane-convert: warning: " + stray + ": " + colours + "\n" +
                         "korvane-convert: warning: " + png + ": " + alpha + "\n");
    EXPECT_EQ(ReadFile(dir_.Path("stray.bin")).size(), 4u);
    EXPECT_EQ(ReadFile(dir_.Path("translucent.bin")).size(), 3u);
    // The maps are removed so that the strict run's absence checks mean something.
    std::filesystem::remove(dir_.path() / "stray.bin");
    std::filesystem::remove(dir_.path() / "translucent.bin");

    // Under --strict, the same text is printed without "warning: ", status is 1, and neither map
    // is written. The clean picture between them still converts.
    r = RunConvert(dir_, {"--strict", stray, clean, png});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "korvane-convert: " + stray + ": " + colours + "\n" +
                         "korvane-convert: " + png + ": " + alpha + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "stray.bin"));
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "translucent.bin"));
    EXPECT_TRUE(std::filesystem::exists(dir_.path() / "clean.bin"));
    EXPECT_EQ(r.out.find("File saved : " + dir_.Path("stray.bin")), std::string::npos);

    // With nothing to report, --strict alone does not fail.
    r = RunConvert(dir_, {"--strict", clean});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

TEST_F(ConvertCli, ShapeFindingsFollowTheColourFindingsAndStrictShapesMakesThemErrors) {
    // Green but for a stray colour at the bottom right: one stamp, four cells left over.
    const std::string green = dir_.Write("green.bmp", Picture(3, 3, [](int x, int y) {
                                             return x == 2 && y == 2 ? 0x010203u : 0x008000u;
                                         }));
    const std::string colours = green + ": 1 pixel in 1 colour matches no class and counts as "
                                        "white: 1,2,3 (1 pixel, first at (2, 2), nearest black)";
    const std::string shapes = green + ": 4 cells get no tile from the rules and keep the tile "
                                       "they held; the first is at (2, 0), class 8";

    // --strict turns only the colour finding into an error. The shape finding stays a warning, yet
    // the map is still not written.
    Result r = RunConvert(dir_, {"-q", "--strict", green});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "korvane-convert: " + colours + "\nkorvane-convert: warning: " + shapes + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "green.bin"));

    // --strict-shapes turns only the shape finding into an error. In all three runs the colour
    // line comes first.
    r = RunConvert(dir_, {"-q", "--strict-shapes", green});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "korvane-convert: warning: " + colours + "\nkorvane-convert: " + shapes + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "green.bin"));

    // With neither option, both findings are warnings and the 3 × 3 map of 2 + 9 bytes is written.
    r = RunConvert(dir_, {"-q", green});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "korvane-convert: warning: " + colours +
                         "\nkorvane-convert: warning: " + shapes + "\n");
    EXPECT_EQ(ReadFile(dir_.Path("green.bin")).size(), 11u);

    const std::string clean = dir_.Write("clean.bmp", White(2, 1));
    r = RunConvert(dir_, {"--strict-shapes", clean});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

TEST_F(ConvertCli, RefusesToReplaceThePictureWithItsMap) {
    const Bytes picture = White(2, 2);
    // The input is already named town.bin, which is its own default target.
    const std::string input = dir_.Write("town.bin", picture);
    const Result r = RunConvert(dir_, {input});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "korvane-convert: " + input +
                         " is the picture itself; choose another output with -o\n");
    EXPECT_EQ(ReadFile(input), picture);
}

// Every case must exit 2, print the message with the help hint on standard error, and print
// nothing on standard output.
TEST_F(ConvertCli, UsageErrorsExitTwoWithTheirMessage) {
    const std::string input = dir_.Write("t.bmp", White(1, 1));
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{}, "no INPUT given"},
        {{"-x", input}, "unknown option '-x'"},
        {{"--sed=3", input}, "unknown option '--sed=3'"},
        {{"-q", "--preview=yes", input}, "option '--preview' takes no value"},
        {{input, "-o"}, "option '-o' needs a value"},
        {{input, "--seed"}, "option '--seed' needs a value"},
        {{"--seed=", input}, "option '--seed' needs a value"}, // not the next argument as value
        {{"--variants", "sideways", input}, "bad variants 'sideways': give scan or local"},
        {{"--variants=", input}, "option '--variants' needs a value"},
        {{"--preview", "--tileset=", input}, "option '--tileset' needs a value"},
        {{"--preview", "--tile-size=", input}, "option '--tile-size' needs a value"},
        {{"--preview", "--scale=", input}, "option '--scale' needs a value"},
        {{"--seed", "abc", input}, "bad seed 'abc': give a whole number from 0 to 4294967295"},
        {{"--seed", "-1", input}, "bad seed '-1': give a whole number from 0 to 4294967295"},
        {{"--seed", "4294967296", input},
         "bad seed '4294967296': give a whole number from 0 to 4294967295"},
        {{"--seed", "12x", input}, "bad seed '12x': give a whole number from 0 to 4294967295"},
        {{"--seed", "", input}, "bad seed '': give a whole number from 0 to 4294967295"},
        {{"-o", "out", input, input}, "-o takes one INPUT only, not 2; --output-dir takes many"},
        {{"-o", "out", "-d", ".", input}, "-o and --output-dir cannot go together"},
        {{"-"}, "a picture from standard input ('-') needs -o to name its map"},
        {{"-o", "x", "-", "-"}, "-o takes one INPUT only, not 2; --output-dir takes many"},
        {{"-d", ".", "-", "-"}, "standard input ('-') can be read only once"},
        {{"--watch", "-o", "x", "-"}, "--watch cannot watch standard input ('-')"},
        {{"--depfile", "d", "-o", "x", "-"},
         "--depfile cannot name standard input ('-') as a prerequisite"},
        {{"-o", "-", "--preview", input},
         "-o - writes only the map, to standard output: not with --preview"},
        {{"-o", "-", "--tmj", input},
         "-o - writes only the map, to standard output: not with --tmj"},
        {{"-o", "-", "--depfile", "d", input},
         "-o - writes only the map, to standard output: not with --depfile"},
        {{"--depfile", "d", "--tmx", "--tileset", "a:b.png", input},
         "--depfile cannot name the tileset a:b.png: its name holds one of ':', ';', '%', '\\', a "
         "tab or a newline"},
        {{"--depfile-format", "ninja", input}, "option '--depfile-format' is for --depfile"},
        {{"--depfile", "d", "--depfile-format", "gnu", input},
         "bad depfile format 'gnu': give make or ninja"},
        {{"--depfile", "d", "--depfile-format", "ninja", "--tmx", "--tileset", "a'b.png", input},
         "--depfile cannot name the tileset a'b.png: Ninja ends a name at '''"},
        {{"-o", "", input}, "option '-o' needs a path"},
        {{"--preview", input, "--tileset"}, "option '--tileset' needs a value"},
        {{"--preview", "--tileset", "", input}, "option '--tileset' needs a path"},
        {{"--scale", "2", input}, "option '--scale' is for --preview"},
        {{"--tileset", "t.png", input}, "option '--tileset' is for --preview, --tmx or --tmj"},
        {{"--tmx", "--scale", "2", input}, "option '--scale' is for --preview"},
        {{"--preview", "--tile-size", "8", input},
         "option '--tile-size' is for --tileset: the template's tiles are 16 × 16"},
        {{"--preview", "--scale", "0", input}, "bad scale '0': give a whole number from 1 to 8"},
        {{"--preview", "--scale", "9", input}, "bad scale '9': give a whole number from 1 to 8"},
        {{"--preview", "--scale", "2.5", input},
         "bad scale '2.5': give a whole number from 1 to 8"},
        {{"--numbered-tileset", input},
         "option '--numbered-tileset' is for --preview, --tmx or --tmj"},
        {{"--preview", "--numbered-tileset", "--tileset", "t.png", input},
         "options '--tileset' and '--numbered-tileset' choose two tilesets; give one"},
    };
    // Structured binding of each table row into its arguments and expected message.
    for (const auto& [args, message] : cases) {
        const Result r = RunConvert(dir_, args);
        EXPECT_EQ(r.status, 2) << message;
        EXPECT_EQ(r.err, "korvane-convert: " + message + "\nTry 'korvane-convert --help'.\n");
        EXPECT_EQ(r.out, "");
    }
    // A tile size must be N or WxH with each number from 1 to 256. Zero, 257, a missing side, a
    // wrong separator, a sign and an empty value are all refused.
    for (const std::string size : {"0", "257", "16x", "x16", "16x0", "8*8", "-8", ""}) {
        const Result r =
            RunConvert(dir_, {"--preview", "--tileset", "t.png", "--tile-size", size, input});
        EXPECT_EQ(r.status, 2) << size;
        EXPECT_EQ(r.err,
                  "korvane-convert: bad tile size '" + size +
                      "': give N or WxH, each from 1 to 256\nTry 'korvane-convert --help'.\n");
    }
    // None of the usage errors above converted t.bmp.
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "t.bin"));
    // After "--" it is an INPUT's name.
    const Result named = RunConvert(dir_, {"--", "--seed="});
    EXPECT_EQ(named.status, 1);
    EXPECT_EQ(named.err.find("needs a value"), std::string::npos) << named.err;
}

TEST_F(ConvertCli, GnuFormsOfTheOptions) {
    const std::string input = dir_.Write("frames.bmp", ManyFrames());
    EXPECT_EQ(RunConvert(dir_, {"--seed", "7", "-o", dir_.Path("a"), input}).status, 0);
    // --seed=7 is the same as "--seed 7", and -qo stacks -q with -o, which takes the next
    // argument.
    const Result r = RunConvert(dir_, {"--seed=7", "-qo", dir_.Path("b"), input});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(ReadFile(dir_.Path("b.bin")), ReadFile(dir_.Path("a.bin")));
    // Given twice, the last value counts.
    EXPECT_EQ(RunConvert(dir_, {"--seed", "1", "--seed", "7", "-o", dir_.Path("c"), input}).status,
              0);
    EXPECT_EQ(ReadFile(dir_.Path("c.bin")), ReadFile(dir_.Path("a.bin")));
}

TEST_F(ConvertCli, HelpAndVersion) {
    const Result help = RunConvert(dir_, {"--help"});
    EXPECT_EQ(help.status, 0);
    // rfind with position 0 is a starts-with check on the usage text.
    EXPECT_EQ(help.out.rfind(
                  "Usage: korvane-convert [--seed N] [-o OUTPUT | -d DIR] [-q] [--strict]\n"
                  "                       [--strict-shapes] [--preview] [--tmx] [--tmj]\n"
                  "                       [--tileset FILE] [--tile-size N|WxH] [--scale K]\n"
                  "                       [--numbered-tileset] [--depfile FILE] [--report FILE]\n"
                  "                       [--depfile-format make|ninja] [--variants scan|local]\n"
                  "                       [--watch] [--explain X,Y|all]... INPUT...\n",
                  0),
              0u);
    EXPECT_NE(help.out.find("  --scale K "), std::string::npos);
    EXPECT_NE(help.out.find("  --strict "), std::string::npos);
    EXPECT_NE(help.out.find("  --watch "), std::string::npos);
    EXPECT_NE(help.out.find("  --variants scan|local\n"), std::string::npos);
    EXPECT_NE(help.out.find("  --explain X,Y "), std::string::npos);
    const Result version = RunConvert(dir_, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "korvane-convert 1.0\n");
}

TEST_F(ConvertCli, DoubleDashEndsTheOptions) {
    const std::string input = dir_.Write("-q.bmp", White(1, 1));
    const auto cwd = std::filesystem::current_path();
    // The input is named by a relative path starting with '-', so the child must run inside the
    // folder. The old directory is restored right after the run.
    std::filesystem::current_path(dir_.path());
    const Result r = RunConvert(dir_, {"--", "-q.bmp"});
    std::filesystem::current_path(cwd);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("File opened : -q.bmp\n", 0), 0u);
    EXPECT_TRUE(std::filesystem::exists(dir_.path() / "-q.bin"));
}

// The map a .bin file holds, as a snapshot.
MapSnapshot MapOf(const Bytes& file) {
    MapSnapshot map;
    map.height = file.at(0);
    map.width = file.at(1);
    map.tiles.assign(file.begin() + 2, file.end());
    return map;
}

// A tileset of count tiles of 2 × 2, tile t all grey t.
Bytes GreyTiles(int count) {
    // Tile t covers columns 2t and 2t + 1, and its red, green and blue are all t, so x = 5 belongs
    // to tile 2 and has grey value 2. The value is stored in 8 bits, so count should stay at or
    // below 256.
    png::Image sheet = png::MakeRgba(2 * count, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2 * count; ++x)
            for (int c = 0; c < 4; ++c)
                sheet.pixels[(y * 2 * count + x) * 4 + c] =
                    c == 3 ? 255 : static_cast<std::uint8_t>(x / 2);
    return png::Encode(sheet);
}

TEST_F(ConvertCli, PreviewIsTheSavedMapDrawnWithTheTemplate) {
    const std::string input = dir_.Write("town.bmp", ManyFrames());
    const Result r = RunConvert(
        dir_, {"--preview", "--seed", "5", "--scale", "2", "-o", dir_.Path("out"), input});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "File opened : " + input +
                         "\nSize : Y=40 X=40\nFile saved : " + dir_.Path("out.bin") +
                         "\nFile saved : " + dir_.Path("out.preview.png") + "\n");
    const png::Image preview = png::ReadFile(dir_.Path("out.preview.png"));
    const render::Preview expected =
        render::RenderMap(MapOf(ReadFile(dir_.Path("out.bin"))), render::TemplateTileset(), 2);
    // 40 cells times 16-pixel template tiles times scale 2 gives 1280 pixels.
    EXPECT_EQ(preview.width, 40 * 32);
    EXPECT_TRUE(preview.pixels == png::ToRgba(expected.image).pixels);
}

TEST_F(ConvertCli, NumberedTilesetDrawsThePreviewAndIsWrittenBesideTiledMaps) {
    const std::string input = dir_.Write("town.bmp", ManyFrames());
    const Result r =
        RunConvert(dir_, {"--preview", "--tmx", "--numbered-tileset", "--seed", "5", input});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string sheet = dir_.Path("korvane-tileset-numbered.png");
    // Save order is the map, then the preview, then the numbered sheet, then the Tiled map.
    EXPECT_EQ(r.out, "File opened : " + input + "\nSize : Y=40 X=40\nFile saved : " +
                         dir_.Path("town.bin") + "\nFile saved : " + dir_.Path("town.preview.png") +
                         "\nFile saved : " + sheet + "\nFile saved : " + dir_.Path("town.tmx") +
                         "\n");
    const render::Preview expected =
        render::RenderMap(MapOf(ReadFile(dir_.Path("town.bin"))), render::NumberedTileset());
    EXPECT_TRUE(png::ReadFile(dir_.Path("town.preview.png")).pixels ==
                png::ToRgba(expected.image).pixels);
    EXPECT_EQ(ReadFile(sheet), render::NumberedSheetPng());
    // The Tiled map names the sheet by its bare file name, which works because both are written
    // into the same folder. The template sheet is not written.
    EXPECT_NE(Slurp(dir_.Path("town.tmx")).find("source=\"korvane-tileset-numbered.png\""),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "korvane-tileset.png"));
}

TEST_F(ConvertCli, TheReadmesPreviewIsTheExamplesPreview) {
    // The example picture and seed 1 must reproduce the picture checked in under docs.
    const Result r = RunConvert(dir_, {"-q", "--seed", "1", "--preview", "-o", dir_.Path("town"),
                                       KORVANE_SOURCE_DIR "/examples/town.bmp"});
    ASSERT_EQ(r.status, 0);
    EXPECT_TRUE(png::ReadFile(dir_.Path("town.preview.png")).pixels ==
                png::ReadFile(KORVANE_SOURCE_DIR "/docs/town.preview.png").pixels)
        << "docs/town.preview.png is out of date; run scripts/preview";
}

TEST_F(ConvertCli, MissingTilesAreWarningsAndBothFilesAreWritten) {
    const std::string input = dir_.Write("w.bmp", Picture(3, 2, [](int x, int y) {
                                             return x == 2 && y == 1 ? 0x0000FFu : 0xFFFFFFu;
                                         }));
    // The map's tiles are 24 in every white cell and 10 in the blue one, so only tile 24 is
    // missing from this 11-tile sheet.
    const std::string tiles = dir_.Write("tiles.png", GreyTiles(11)); // holds 0-10, not 24
    const Result r =
        RunConvert(dir_, {"--preview", "--tileset", tiles, "--tile-size", "2x2", "-q", input});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "korvane-convert: warning: " + tiles +
                         " has no tile 24 (first used at (0, 0)): drawn as a placeholder\n");
    EXPECT_EQ(ReadFile(dir_.Path("w.bin")), (Bytes{2, 3, 24, 24, 24, 24, 24, 10}));
    const png::Image preview = png::ReadFile(dir_.Path("w.preview.png"));
    // 3 cells times 2 pixels at scale 1 gives 6 pixels.
    EXPECT_EQ(preview.width, 6);
    // Pixel (0,0) falls in cell (0,0), which uses the missing tile 24 and is drawn as 255,0,255.
    EXPECT_EQ(preview.At(0, 0), (png::Rgba{255, 0, 255, 255}));
    // Pixel (5,3) falls in cell (5 / 2, 3 / 2) = (2,1), the blue cell, so it shows grey 10.
    EXPECT_EQ(preview.At(5, 3), (png::Rgba{10, 10, 10, 255}));
}

TEST_F(ConvertCli, ABadTilesetWritesNothingAtAll) {
    const std::string a = dir_.Write("a.bmp", White(2, 2));
    const std::string b = dir_.Write("b.bmp", White(2, 2));
    // Three 2 × 2 tiles make a 6 × 2 sheet, and 6 is not a multiple of 4.
    const std::string odd = dir_.Write("odd.png", GreyTiles(3)); // 6 × 2
    const std::string broken =
        dir_.Write("broken.png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0});
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--tileset", odd, "--tile-size", "4"},
         odd + " is 6 × 2 pixels, not a multiple of the tile size 4 × 4"},
        {{"--tileset", broken}, broken + ": the file is cut short: it ends before its IEND chunk"},
        {{"--tileset", dir_.Path("none.png")},
         "Cannot open " + dir_.Path("none.png") + ": No such file or directory"},
    };
    // Each bad tileset is refused before any input, so neither a.bin nor b.bin appears.
    for (const auto& [options, message] : cases) {
        std::vector<std::string> args{"--preview"};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {a, b});
        const Result r = RunConvert(dir_, args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "korvane-convert: " + message + "\n");
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(dir_.Entries(),
              (std::vector<std::string>{"a.bmp", "b.bmp", "broken.png", "odd.png"}));
}

// The preview reads the tileset's pixels and refuses an index past its palette as a
// picture's would be; Tiled maps alone read only its header, so they still convert.
TEST_F(ConvertCli, ATilesetPixelPastItsPaletteIsRefusedWhereThePixelsAreRead) {
    const std::string input = dir_.Write("w.bmp", White(2, 2));
    PngFile sheet;
    sheet.width = 4;
    sheet.height = 2;
    sheet.depth = 4;
    sheet.colourType = kPalette;
    sheet.palette = {0xFFFFFF, 0x000000};
    // The last sample, at pixel (3,1), is 7, past the two-entry palette.
    sheet.samples = {0, 1, 0, 1, 1, 0, 1, 7};
    const std::string tiles = dir_.Write("tiles.png", sheet.Encode());
    Result r = RunConvert(dir_, {"--preview", "--tileset", tiles, "--tile-size", "2", input});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "korvane-convert: " + tiles + ": pixel (3, 1) uses colour 7 of a 2-colour palette\n");
    EXPECT_EQ(dir_.Entries(), (std::vector<std::string>{"tiles.png", "w.bmp"}));

    // Writing only the Tiled map reads just the sheet's header, so the same sheet is accepted.
    r = RunConvert(dir_, {"-q", "--tmx", "--tileset", tiles, "--tile-size", "2", input});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(dir_.path() / "w.tmx"));
}

TEST_F(ConvertCli, PreviewRefusalsLeaveEveryFileAsItWas) {
    const Bytes picture = White(2, 2);
    const std::string own = dir_.Write("own.preview.png", picture);
    // The preview of output "own" would be the input itself.
    Result r = RunConvert(dir_, {"--preview", "-o", dir_.Path("own"), own});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "korvane-convert: " + own +
                         " is the picture itself; choose another output with -o\n");

    const std::string input = dir_.Write("in.bmp", picture);
    // The preview of output "t" would be the tileset.
    const std::string tiles = dir_.Write("t.preview.png", GreyTiles(256));
    r = RunConvert(
        dir_, {"--preview", "--tileset", tiles, "--tile-size", "2", "-o", dir_.Path("t"), input});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "korvane-convert: " + tiles + " is the tileset; choose another output with -o\n");
    EXPECT_EQ(ReadFile(tiles), GreyTiles(256));

    const std::string wide = dir_.Write("wide.bmp", White(255, 1));
    // 255 cells × 16 pixels × scale 5 gives 20400 pixels across, and 1 × 16 × 5 gives 80 down.
    // That width is past 16384, and the refusal comes before even the map is saved.
    r = RunConvert(dir_, {"--preview", "--scale", "5", wide});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "korvane-convert: Cannot write " + dir_.Path("wide.preview.png") +
                         ": the preview would be 20400 × 80 pixels, larger than 16384 × 16384\n");
    EXPECT_EQ(dir_.Entries(),
              (std::vector<std::string>{"in.bmp", "own.preview.png", "t.preview.png", "wide.bmp"}));
    EXPECT_EQ(ReadFile(own), picture);
}

TEST_F(ConvertCli, AFailedStandardOutputIsReportedAndTheMapsStaySaved) {
    const std::string input = dir_.Write("frames.bmp", ManyFrames());
    // A normal run gives the map that every case below must still produce.
    ASSERT_EQ(RunConvert(dir_, {"--seed", "5", "-o", dir_.Path("expected"), input}).status, 0);
    const Bytes expected = ReadFile(dir_.Path("expected.bin"));
    struct Case {
        Streams streams;
        std::vector<std::string> options;
        int status;
        std::string err;
    };
    const std::string failed = "korvane-convert: cannot write standard output: ";
    // A closed standard input on top of a closed standard output gives the same error. With -q
    // nothing is written to standard output, so nothing fails.
    const Case cases[] = {
        {{Streams::Full}, {}, 1, failed + "No space left on device\n"},
        {{Streams::Closed}, {}, 1, failed + "Bad file descriptor\n"},
        {{Streams::Closed, true}, {}, 1, failed + "Bad file descriptor\n"},
        {{Streams::Closed, true}, {"-q"}, 0, ""},
    };
    for (const Case& c : cases) {
        // The map is removed first, so each case has to write it again.
        std::filesystem::remove(dir_.path() / "frames.bin");
        std::vector<std::string> args = {"--seed", "5", input};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Result r = RunConvert(dir_, args, c.streams);
        EXPECT_EQ(r.status, c.status) << c.err;
        EXPECT_EQ(r.err, c.err);
        // No log text in the map, though descriptors 0 and 1 were free for it.
        EXPECT_EQ(ReadFile(dir_.Path("frames.bin")), expected) << c.err;
    }
}

TEST_F(ConvertCli, NamesAreEscapedInLogAndErrorLines) {
    // The name contains a newline followed by text that looks like a log line.
    const std::string evil = dir_.Write("a\nFile saved : evil.bmp", White(1, 1));
    // The name contains the byte 0xFF, an escape sequence and U+202E.
    const std::string bad = dir_.Write("\xff\x1b[2J\xe2\x80\xaegnp.bmp", {'n', 'o'});
    const Result r = RunConvert(dir_, {evil, bad});
    EXPECT_EQ(r.status, 1);
    const std::string folder = dir_.path().string();
    // The newline is printed as \x0A, so the forged "File saved" never starts a line of its own.
    EXPECT_EQ(r.out, "File opened : " + folder +
                         "/a\\x0AFile saved : evil.bmp\n"
                         "Size : Y=1 X=1\n"
                         "File saved : " +
                         folder + "/a\\x0AFile saved : evil.bin\n");
    EXPECT_EQ(r.err, "korvane-convert: " + folder +
                         "/\\xFF\\x1B[2J\\u202Egnp.bmp: neither a BMP nor a PNG file\n");
    // The file on disk keeps its real name, and its 1 × 1 map is 3 bytes.
    EXPECT_EQ(ReadFile(dir_.Path("a\nFile saved : evil.bin")).size(), 3u);
}

TEST_F(ConvertCli, AnInputWhoseMapAnotherInputWroteIsRefused) {
    const std::string a = dir_.Write("a.bmp", White(2, 2));
    const std::string b = dir_.Write("b.bmp", White(1, 1));
    const std::string dib = dir_.Write("a.dib", White(3, 3));
    std::filesystem::create_directory(dir_.path() / "sub");
    // sub/../a.gif reaches the same a.bin. The message shows the path as given, not normalised.
    const std::string again = dir_.Path("sub/../a.gif");
    WriteFile(again, White(4, 4));
    const Result r = RunConvert(dir_, {a, b, dib, again});
    EXPECT_EQ(r.status, 1);
    const std::string target = dir_.Path("a.bin");
    EXPECT_EQ(r.err, "korvane-convert: " + dib + " and " + a + " both make " + target + "; " + dib +
                         " is not converted\n"
                         "korvane-convert: " +
                         again + " and " + a + " both make " + dir_.Path("sub/../a.bin") + "; " +
                         again + " is not converted\n");
    // The first input to claim a target wins. Both later inputs are refused, and a.bin holds
    // a.bmp's 2 × 2 map.
    EXPECT_EQ(ReadFile(target).size(), 6u); // a.bmp's map
    EXPECT_EQ(ReadFile(dir_.Path("b.bin")).size(), 3u);
    EXPECT_EQ(r.out.find(dib), std::string::npos);
    // One input per call may write a.bin again.
    EXPECT_EQ(RunConvert(dir_, {dib}).status, 0);
    EXPECT_EQ(ReadFile(target).size(), 11u);
}

// An output of one INPUT that would replace another INPUT refuses the first, in either
// order, and the other still converts.
TEST_F(ConvertCli, AnOutputNeverReplacesAnInputOfTheCall) {
    struct Case {
        const char* option;
        const char* input;  // its output would be the other INPUT
        const char* victim; // a picture the user painted
        const char* output; // which of the input's outputs it is
    };
    // Each victim is a picture whose name is one of a.bmp's outputs under the given option.
    const Case cases[] = {
        {"--tmx", "a.bmp", "korvane-tileset.png", "korvane-tileset.png"},
        {"--preview", "a.bmp", "a.preview.png", "a.preview.png"},
        {"-q", "a.bmp", "a.bin", "a.bin"},
    };
    for (const Case& c : cases) {
        for (bool victimFirst : {false, true}) {
            TempDir dir;
            const std::string input = dir.Write(c.input, White(2, 2));
            const Bytes painted = Picture(3, 3, [](int, int) { return 0u; });
            const std::string victim = dir.Write(c.victim, painted);
            std::vector<std::string> args{c.option};
            if (victimFirst) args.push_back(victim);
            args.push_back(input);
            if (!victimFirst) args.push_back(victim);
            const Result r = RunConvert(dir, args);
            const std::string what =
                std::string(c.option) + " " + c.victim + (victimFirst ? " first" : " second");
            EXPECT_EQ(r.status, 1) << what;
            EXPECT_NE(r.err.find("korvane-convert: " + input + " would write " +
                                 dir.Path(c.output) + " over the picture " + victim + "; " + input +
                                 " is not converted\n"),
                      std::string::npos)
                << what << ": " << r.err;
            EXPECT_EQ(ReadFile(victim), painted) << what;
            // The refusal covers the whole input, so a.bmp gets no map either.
            if (std::string(c.victim) != "a.bin") {
                EXPECT_FALSE(std::filesystem::exists(dir.Path("a.bin"))) << what;
            }
            // A victim whose own outputs are free converts: its map is 3 × 3. (With --tmx,
            // korvane-tileset.png would be its own template; a.bin would be its own map.)
            if (std::string(c.option) == "--preview") {
                EXPECT_EQ(ReadFile(TargetPath(victim)).size(), 11u) << what;
            }
        }
    }
}

// Whatever stands in the way of one output, none of the INPUT's files change and no
// temporary is left; the INPUTs after it still convert.
TEST_F(ConvertCli, OneOutputThatCannotBeWrittenKeepsEveryFileOfItsInput) {
    const Bytes picture = ManyFrames();
    // The four files a first run writes with --preview and --tmj.
    const std::vector<std::string> outputs = {"town.bin", "town.preview.png", "town.tmj",
                                              "korvane-tileset.png"};
    // Each obstacle is put where town.tmx will go, so that only the Tiled map cannot be written.
    const std::pair<const char*, std::function<void(const std::string&)>> obstacles[] = {
        {"a folder", [](const std::string& p) { std::filesystem::create_directory(p); }},
        {"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }},
        {"a dangling link",
         [](const std::string& p) { std::filesystem::create_symlink("nowhere", p); }},
        {"a link to a device",
         [](const std::string& p) { std::filesystem::create_symlink("/dev/null", p); }},
        {"a link loop", [](const std::string& p) { std::filesystem::create_symlink(p, p); }},
    };
    for (const auto& [what, obstruct] : obstacles) {
        TempDir dir;
        const std::string town = dir.Write("town.bmp", picture);
        const std::string other = dir.Write("other.bmp", White(2, 2));
        // The first run, with seed 1 and without --tmx, writes the files the second run must leave
        // alone.
        ASSERT_EQ(RunConvert(dir, {"-q", "--seed", "1", "--preview", "--tmj", town}).status, 0);
        std::map<std::string, Bytes> before;
        for (const std::string& name : outputs) before[name] = ReadFile(dir.Path(name));
        obstruct(dir.Path("town.tmx"));
        // The other input's files are left out of the listing, because that input is expected to
        // convert.
        auto entries = dir.Entries();
        const auto others = [](const std::string& n) { return n.rfind("other.", 0) == 0; };
        std::erase_if(entries, others);
        // Seed 2 would change every output, so any byte that does change shows a file that was
        // replaced.
        const Result r =
            RunConvert(dir, {"-q", "--seed", "2", "--preview", "--tmx", "--tmj", town, other});
        EXPECT_EQ(r.status, 1) << what;
        EXPECT_EQ(r.err.rfind("korvane-convert: Cannot write " + dir.Path("town.tmx") + ": ", 0),
                  0u)
            << what << ": " << r.err;
        // Unchanged outputs and an unchanged listing show that nothing of the input was committed
        // and no temporary file was left behind.
        for (const std::string& name : outputs)
            EXPECT_EQ(ReadFile(dir.Path(name)), before[name]) << what << ": " << name;
        EXPECT_TRUE(std::filesystem::exists(dir.Path("other.tmx"))) << what;
        auto after = dir.Entries();
        std::erase_if(after, others);
        EXPECT_EQ(after, entries) << what;
    }
}

TEST_F(ConvertCli, AFullDiskDuringThePreviewKeepsTheMap) {
    const std::string town = dir_.Write("town.bmp", ManyFrames());
    ASSERT_EQ(RunConvert(dir_, {"-q", "--seed", "1", "--preview", town}).status, 0);
    const Bytes map = ReadFile(dir_.Path("town.bin"));
    const Bytes preview = ReadFile(dir_.Path("town.preview.png"));
    const auto entries = dir_.Entries();
    // Convert is called in the test's own process, so the save hooks can cap the free disk space.
    ConvertRequest request;
    request.inputs = {town};
    request.seed = 2;
    request.preview = true;
    std::ostringstream out, err;
    SetSaveTestHooks({.diskSpace = 100}); // less than the preview
    const int status = Convert(request, out, err);
    // The hooks are cleared at once so that later tests write normally.
    SetSaveTestHooks({});
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err.str(), "korvane-convert: Cannot write " + dir_.Path("town.preview.png") +
                             ": No space left on device\n");
    // Seed 2 would give another map, so the unchanged bytes show the map was not replaced even
    // though it is smaller than the 100-byte limit.
    EXPECT_EQ(ReadFile(dir_.Path("town.bin")), map);
    EXPECT_EQ(ReadFile(dir_.Path("town.preview.png")), preview);
    EXPECT_EQ(dir_.Entries(), entries);
}

TEST_F(ConvertCli, AWriteOverTheFileSizeLimitFailsItsInputAndKeepsItsFiles) {
    const std::string town = dir_.Write("town.bmp", ManyFrames());
    ASSERT_EQ(RunConvert(dir_, {"-q", "--seed", "1", "--preview", town}).status, 0);
    const Bytes map = ReadFile(dir_.Path("town.bin"));
    const Bytes preview = ReadFile(dir_.Path("town.preview.png"));
    // The map fits under the 4096-byte limit and the preview does not, so only the preview's write
    // goes over.
    ASSERT_LT(map.size(), 4096u);
    ASSERT_GT(preview.size(), 4096u);
    const auto entries = dir_.Entries();
    // As under `ulimit -f 4`, with SIGXFSZ's default action, which ends the program.
    const std::string err = dir_.Path(".stderr");
    // The limit is set in a forked child, so it never applies to the test runner itself.
    const pid_t pid = ::fork();
    if (pid == 0) {
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // With the default action, the signal would end the program. The expected normal exit with
        // status 1 shows it did not.
        std::signal(SIGXFSZ, SIG_DFL);
        // O_CLOEXEC closes these originals at exec, while the dup2 copies on descriptors 1 and 2
        // stay open.
        const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ::dup2(fd, 2);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        ::dup2(null, 1);
        ::execl(KORVANE_CONVERT, KORVANE_CONVERT, "--seed", "2", "--preview", town.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(Slurp(err), "korvane-convert: Cannot write " + dir_.Path("town.preview.png") +
                              ": File too large\n");
    std::remove(err.c_str());
    EXPECT_EQ(ReadFile(dir_.Path("town.bin")), map);
    EXPECT_EQ(ReadFile(dir_.Path("town.preview.png")), preview);
    EXPECT_EQ(dir_.Entries(), entries);
}

TEST_F(ConvertCli, APreviewNameTooLongKeepsTheMap) {
    // The map's name fits the folder; the preview's, 8 bytes longer, does not.
    const std::string stem(245, 'm');
    const std::string input = dir_.Write(stem + ".bmp", White(2, 2));
    const Bytes old{9, 9, 9};
    WriteFile(dir_.Path(stem + ".bin"), old);
    const Result r = RunConvert(dir_, {"--preview", input});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "korvane-convert: Cannot write " + dir_.Path(stem + ".preview.png") +
                         ": File name too long\n");
    EXPECT_EQ(ReadFile(dir_.Path(stem + ".bin")), old);
    // Only the input and the old map remain: no partial preview and no new map.
    EXPECT_EQ(dir_.Entries().size(), 2u);
}

// A map reached through a link to a folder refers to its tileset from where it really is.
TEST_F(ConvertCli, TiledMapsReferToTheirTilesetFromTheirRealPlace) {
    std::filesystem::create_directories(dir_.path() / "deep/maps");
    std::filesystem::create_directory(dir_.path() / "art");
    // link points to deep/maps, so link/.. is deep and not the test folder.
    std::filesystem::create_directory_symlink(dir_.path() / "deep/maps", dir_.path() / "link");
    const std::string tiles = dir_.Write("art/tiles.png", GreyTiles(256));
    dir_.Write("deep/maps/town.bmp", White(2, 2));
    dir_.Write("deep/cave.bmp", White(2, 2));
    ASSERT_EQ(RunConvert(dir_, {"-q", "--tmx", "--tileset", tiles, "--tile-size", "2",
                                dir_.Path("link/town.bmp")})
                  .status,
              0);
    ASSERT_EQ(RunConvert(dir_, {"-q", "--tmx", dir_.Path("link/../cave.bmp")}).status, 0);
    const auto image = [](const std::string& tmx) {
        const std::string text = Slurp(tmx);
        // 8 is the length of source=", and the value ends at the next quote.
        const std::size_t at = text.find("source=\"") + 8;
        return text.substr(at, text.find('"', at) - at);
    };
    // From deep/maps, the tileset in art is two folders up.
    EXPECT_EQ(image(dir_.Path("deep/maps/town.tmx")), "../../art/tiles.png");
    EXPECT_EQ(image(dir_.Path("deep/cave.tmx")), "korvane-tileset.png");
    // The template is written beside the map in deep, where link/.. really leads.
    EXPECT_TRUE(std::filesystem::exists(dir_.path() / "deep/korvane-tileset.png"));
}

TEST_F(ConvertCli, ATargetNamedOnlyByTheExtensionIsRefused) {
    const std::string a = dir_.Write(".a", White(1, 1));
    const std::string b = dir_.Write(".b", White(1, 1));
    const std::string town = dir_.Write("town.bmp", White(1, 1));
    std::filesystem::create_directory(dir_.path() / "outd");
    const std::vector<std::string> before = dir_.Entries();
    const std::string refusal = "korvane-convert: Cannot write " + dir_.Path(".bin") +
                                ": a map needs a name before \".bin\"\n";
    // ".a" and ".b" are all extension, so each would make a map named only ".bin", and each is
    // refused.
    const Result both = RunConvert(dir_, {a, b});
    EXPECT_EQ(both.status, 1);
    EXPECT_EQ(both.err, refusal + refusal);
    // An output ending in "/" is refused with a pointer to --output-dir rather than being written
    // as outd/.bin.
    const Result output = RunConvert(dir_, {"-o", dir_.Path("outd") + "/", town});
    EXPECT_EQ(output.status, 1);
    EXPECT_EQ(output.err, "korvane-convert: Cannot write " + dir_.Path("outd/.bin") +
                              ": a map needs a name before \".bin\"; to write into a folder, "
                              "use --output-dir\n");
    EXPECT_EQ(dir_.Entries(), before);
    EXPECT_TRUE(std::filesystem::is_empty(dir_.path() / "outd"));
}

TEST_F(ConvertCli, AnEmptyPictureIsRefusedAndItsMapKept) {
    // A zero-byte picture is refused before anything is written.
    const std::string input = dir_.Write("town.bmp", {});
    WriteFile(dir_.path() / "town.bin", {7, 7, 7});
    const Result r = RunConvert(dir_, {input});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "korvane-convert: " + input + " is empty\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(ReadFile(dir_.Path("town.bin")), (Bytes{7, 7, 7}));
}

TEST(HoldStandardDescriptors, AClosedStandardDescriptorIsHeldAndStillRefusesOutput) {
    // The child closes descriptors 0 and 1 itself, so the test runner keeps its own.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(0);
        ::close(1);
        HoldStandardDescriptors();
        // The new file must land above 2, which shows that 0 and 1 were filled by the call.
        const int file = ::open("/dev/zero", O_RDONLY);
        // Writing to descriptor 1 must still fail with EBADF, while fcntl shows descriptor 0 is
        // open. The child exits 0 only if all three hold.
        const bool refused = ::write(1, "x", 1) == -1 && errno == EBADF;
        ::_exit(file > 2 && refused && ::fcntl(0, F_GETFD) != -1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(ConvertCli, StandardInputAndOutputCarryWhatFilesDo) {
    const std::string input = dir_.Write("frames.bmp", ManyFrames());
    ASSERT_EQ(RunConvert(dir_, {"-q", "--seed", "4", "--tmx", input}).status, 0);
    // With -o -, the map's bytes go to standard output and the log lines move to standard error.
    Result r = RunConvert(dir_, {"--seed", "4", "-o", "-", input});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(Bytes(r.out.begin(), r.out.end()), ReadFile(dir_.Path("frames.bin")));
    EXPECT_EQ(r.err, "File opened : " + input + "\nSize : Y=40 X=40\n"); // the log beside
    // A picture read from standard input is named "-" in the log and in the Tiled map's picture
    // property.
    r = RunConvert(dir_, {"--seed", "4", "-o", dir_.Path("piped"), "--tmx", "-"}, {.in = input});
    EXPECT_EQ(r.status, 0) << r.err;
    // The first 28 characters are "File opened : -\n" (16) followed by "Size : Y=40 " (12).
    EXPECT_EQ(r.out.substr(0, 28), "File opened : -\nSize : Y=40 ");
    EXPECT_EQ(ReadFile(dir_.Path("piped.bin")), ReadFile(dir_.Path("frames.bin")));
    EXPECT_NE(Slurp(dir_.Path("piped.tmx")).find("name=\"picture\" value=\"-\""),
              std::string::npos);
    r = RunConvert(dir_, {"-q", "--seed", "4", "-o", "-", "-"}, {.in = input});
    EXPECT_EQ(Bytes(r.out.begin(), r.out.end()), ReadFile(dir_.Path("frames.bin")));
    // When standard output is full, the map cannot be delivered, so the call fails.
    r = RunConvert(dir_, {"-q", "-o", "-", input}, {.out = Streams::Full});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "korvane-convert: cannot write standard output: No space left on device\n");
}

TEST_F(ConvertCli, AnOutputFolderTakesEveryInputUnderItsFileName) {
    const std::string a = dir_.Write("a/town.bmp", White(2, 2));
    const std::string b = dir_.Write("b/cave.bmp", White(3, 3));
    const std::string again = dir_.Write("c/town.png", White(4, 4));
    std::filesystem::create_directory(dir_.path() / "out");
    // -d writes each map into out under its input's file name stem, so c/town.png and a/town.bmp
    // both aim at out/town.bin.
    const Result r = RunConvert(dir_, {"-q", "--preview", "-d", dir_.Path("out"), a, b, again});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "korvane-convert: " + again + " and " + a + " both make " +
                         dir_.Path("out/town.bin") + "; " + again + " is not converted\n");
    // a/town.bmp wins with its 2 × 2 map. cave's 3 × 3 map and its preview are written, and
    // nothing is written beside the inputs.
    EXPECT_EQ(ReadFile(dir_.Path("out/town.bin")).size(), 6u);
    EXPECT_EQ(ReadFile(dir_.Path("out/cave.bin")).size(), 11u);
    EXPECT_TRUE(std::filesystem::exists(dir_.path() / "out/cave.preview.png"));
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "a/town.bin"));
    // A missing output folder stops every input.
    const Result missing = RunConvert(dir_, {"-d", dir_.Path("nowhere"), a});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "korvane-convert: Cannot write into " + dir_.Path("nowhere") +
                               ": No such file or directory; nothing is converted\n");
}

TEST_F(ConvertCli, TheDepfileNamesEachConvertedInputsFiles) {
    const std::string a = dir_.Write("a b/t#1$.bmp", White(2, 2));
    const std::string bad = dir_.Write("bad.bmp", Bytes{'n', 'o'});
    const std::string tiles = dir_.Write("tiles.png", GreyTiles(256));
    const Result r =
        RunConvert(dir_, {"-q", "--preview", "--tmx", "--tileset", tiles, "--tile-size", "2",
                          "--depfile", dir_.Path("maps.d"), a, bad});
    EXPECT_EQ(r.status, 1);
    const auto make = [](std::string name) {
        std::string escaped;
        for (char c : name)
            escaped += c == ' ' ? "\\ " : c == '#' ? "\\#" : c == '$' ? "$$" : std::string(1, c);
        return escaped;
    };
    const std::string stem = make(dir_.Path("a b/t#1$"));
    // One rule lists the map, preview and Tiled map as targets, and the input and tileset as
    // prerequisites. The failed input adds no rule.
    EXPECT_EQ(Slurp(dir_.Path("maps.d")), stem + ".bin " + stem + ".preview.png " + stem +
                                              ".tmx: " + make(a) + " " + make(tiles) + "\n");
    // These characters cannot be escaped for make. Such an input is refused and not converted, and
    // the depfile is left empty.
    for (const char* name : {"x:y.bmp", "x;y.bmp", "x%y.bmp", "x\ty.bmp", "x\\ y.bmp"}) {
        const std::string odd = dir_.Write(name, White(2, 2));
        const Result refused = RunConvert(dir_, {"-q", "--depfile", dir_.Path("maps.d"), odd});
        EXPECT_EQ(refused.status, 1) << name;
        EXPECT_NE(refused.err.find(" cannot go into a depfile: its name holds one of"),
                  std::string::npos)
            << refused.err;
        EXPECT_NE(refused.err.find("; rename it; "), std::string::npos) << refused.err;
        EXPECT_EQ(Slurp(dir_.Path("maps.d")), "") << name;
        EXPECT_FALSE(std::filesystem::exists(TargetPath(odd))) << name;
    }
}

TEST_F(ConvertCli, TiledMapsAloneWarnOfMissingTilesOncePerIndex) {
    const std::string input = dir_.Write("frames.bmp", ManyFrames());
    // 32 tiles hold indices 0 to 31, and the frames' map uses tile 32.
    const std::string tiles = dir_.Write("small.png", GreyTiles(32));
    for (const bool preview : {false, true}) {
        std::vector<std::string> args{"-q",  "--tmx",       "--tmj", "--tileset",
                                      tiles, "--tile-size", "2"};
        if (preview) args.push_back("--preview");
        args.push_back(input);
        const Result r = RunConvert(dir_, args);
        EXPECT_EQ(r.status, 0);
        const std::string outcome =
            preview ? "drawn as a placeholder" : "the Tiled maps refer to a tile that is not there";
        const std::regex line(
            "small.png has no tile 32 \\(first used at \\(\\d+, \\d+\\)\\): " + outcome + "\n");
        // Counting regex matches checks that the warning appears exactly once even with two Tiled
        // maps, and with the preview as well.
        const auto found = std::distance(std::sregex_iterator(r.err.begin(), r.err.end(), line),
                                         std::sregex_iterator());
        EXPECT_EQ(found, 1) << r.err;
    }
}

TEST_F(ConvertCli, TheReportTellsWhatBecameOfEachInput) {
    const std::string good = dir_.Write("good.bmp", ManyFrames());
    const std::string bad = dir_.Write("bad.bmp", Bytes{'n', 'o'});
    const std::string report = dir_.Path("report.json");
    Result r = RunConvert(dir_, {"-q", "--seed", "5", "--preview", "--report", report, good, bad});
    EXPECT_EQ(r.status, 1);
    const nlohmann::json doc = nlohmann::json::parse(Slurp(report));
    EXPECT_EQ(doc["version"], 1);
    ASSERT_EQ(doc["inputs"].size(), 2u);
    const nlohmann::json& first = doc["inputs"][0];
    EXPECT_EQ(first["picture"], good);
    EXPECT_EQ(first["status"], "converted");
    EXPECT_EQ(first["seed"], 5);
    EXPECT_EQ(first["width"], 40);
    EXPECT_EQ(first["outputs"],
              nlohmann::json::array({dir_.Path("good.bin"), dir_.Path("good.preview.png")}));
    // 100 is the 10 × 10 red blocks. The first block, class 6, starts at (0,0) and ends
    // inclusively at (2,2).
    EXPECT_EQ(first["blocks"].size(), 100u); // the 10 × 10 red blocks
    EXPECT_EQ(first["blocks"][0]["class"], 6);
    EXPECT_EQ(first["blocks"][0]["origin"], nlohmann::json::array({0, 0}));
    EXPECT_EQ(first["blocks"][0]["end"], nlohmann::json::array({2, 2}));
    EXPECT_EQ(doc["inputs"][1]["status"], "failed");
    EXPECT_NE(doc["inputs"][1]["error"].get<std::string>().find("bad.bmp"), std::string::npos);

    // Nothing converts with a bad tileset: every INPUT is failed. A usage error writes none.
    const std::string tiles = dir_.Write("tiles.png", Bytes{1, 2, 3});
    // A bad tileset stops every input, and the report marks each one failed.
    r = RunConvert(dir_, {"--preview", "--tileset", tiles, "--report", report, good, bad});
    EXPECT_EQ(r.status, 1);
    const nlohmann::json none = nlohmann::json::parse(Slurp(report));
    ASSERT_EQ(none["inputs"].size(), 2u);
    for (const auto& input : none["inputs"]) EXPECT_EQ(input["status"], "failed");
    std::filesystem::remove(report);
    // A usage error exits 2 before any report is written.
    EXPECT_EQ(RunConvert(dir_, {"--report", report, "--scale", "2", good}).status, 2);
    EXPECT_FALSE(std::filesystem::exists(report));

    // On standard output, the log lines go beside the errors.
    r = RunConvert(dir_, {"--seed", "5", "--report", "-", good});
    EXPECT_EQ(nlohmann::json::parse(r.out)["inputs"][0]["seed"], 5);
    EXPECT_EQ(r.err.rfind("File opened : " + good, 0), 0u);
}

TEST_F(ConvertCli, AnEmptyInputNameIsRefusedAndTheOthersConvert) {
    const std::string a = dir_.Write("a.bmp", White(2, 2));
    // The empty name is refused with its own message, and the next input still converts.
    const Result r = RunConvert(dir_, {"-q", "", a});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "korvane-convert: an INPUT is an empty name: give a picture's path\n");
    EXPECT_TRUE(std::filesystem::exists(dir_.Path("a.bin")));
    // The empty name's map would be ".bin" in the current folder.
    EXPECT_FALSE(std::filesystem::exists(".bin"));
}

// The report and the depfile are named outright: one in the way of an INPUT, of its
// files or of the tileset writes nothing at all.
TEST_F(ConvertCli, TheCallsOwnFilesNeverReplaceAnInputOrItsFiles) {
    const Bytes picture = White(2, 2);
    const std::string a = dir_.Write("a.bmp", picture), b = dir_.Write("b.bmp", picture);
    const std::string tiles = dir_.Write("tiles.png", GreyTiles(256));
    ASSERT_EQ(RunConvert(dir_, {"-q", a, b}).status, 0);
    const Bytes oldMap = ReadFile(dir_.Path("b.bin"));
    // Each call points the report or depfile at an input, at the tileset, at an existing map, or
    // at the same file named twice as x.d and ./x.d.
    const std::vector<std::vector<std::string>> calls = {
        {"--report", a, a},
        {"--report", b, a, b},
        {"--report", tiles, "--preview", "--tileset", tiles, "--tile-size", "2", a},
        {"--report", dir_.Path("b.bin"), a, b},
        {"--depfile", dir_.Path("b.bin"), a, b},
        {"--report", dir_.Path("x.d"), "--depfile", dir_.Path("./x.d"), a},
    };
    for (std::vector<std::string> args : calls) {
        args.insert(args.begin(), "-q");
        const Result r = RunConvert(dir_, args);
        // args[2] is the first path after "-q" and the option, which identifies the case.
        EXPECT_EQ(r.status, 1) << args[2];
        EXPECT_NE(r.err.find("; nothing is converted\n"), std::string::npos) << r.err;
        EXPECT_EQ(ReadFile(a), picture);
        EXPECT_EQ(ReadFile(b), picture);
        EXPECT_EQ(ReadFile(tiles), GreyTiles(256));
        EXPECT_EQ(ReadFile(dir_.Path("b.bin")), oldMap) << args[2];
        EXPECT_FALSE(std::filesystem::exists(dir_.Path("x.d")));
    }
    // When standard output is full, the report is still written and marks the input failed, with
    // "-" as its output.
    const Result full = RunConvert(dir_, {"-q", "-o", "-", "--report", dir_.Path("r.json"), a},
                                   {.out = Streams::Full});
    EXPECT_EQ(full.status, 1);
    const nlohmann::json doc = nlohmann::json::parse(Slurp(dir_.Path("r.json")));
    EXPECT_EQ(doc["inputs"][0]["status"], "failed");
    EXPECT_EQ(doc["inputs"][0]["outputs"], nlohmann::json::array({"-"}));
}

// The PNG files of folder, sorted, as the shell expands *.png.
std::vector<std::string> PngsIn(const std::string& folder) {
    std::vector<std::string> pngs;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".png") pngs.push_back(entry.path().string());
    // Sorted so that the order matches what the shell gives.
    std::sort(pngs.begin(), pngs.end());
    return pngs;
}

Bytes WhitePng(int w, int h) {
    png::Image image = png::MakeRgba(w, h);
    // All four channels at 255 give opaque white.
    std::fill(image.pixels.begin(), image.pixels.end(), 255);
    return png::Encode(image);
}

// Maps each file name to its whole contents, so a rerun can be checked byte for byte.
std::map<std::string, Bytes> FilesIn(const std::string& folder) {
    std::map<std::string, Bytes> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files[entry.path().filename().string()] = ReadFile(entry.path());
    return files;
}

TEST_F(ConvertCli, TheSameCommandTwiceOverItsOwnFilesDoesTheSameThingTwice) {
    const struct {
        std::vector<std::string> options;
        std::vector<std::pair<std::string, std::string>> skipped; // file, what it is
    } cases[] = {
        {{"--preview"}, {{"cave.preview.png", "a preview"}, {"room.preview.png", "a preview"}}},
        {{"--tmx"}, {{"korvane-tileset.png", "a tileset"}}},
        {{"--preview", "--tmx", "--tmj"},
         {{"cave.preview.png", "a preview"},
          {"korvane-tileset.png", "a tileset"},
          {"room.preview.png", "a preview"}}},
        {{"--numbered-tileset", "--tmj"}, {{"korvane-tileset-numbered.png", "a numbered tileset"}}},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string folder = dir_.Path("call" + std::to_string(++n));
        dir_.Write("call" + std::to_string(n) + "/room.png", WhitePng(8, 6));
        dir_.Write("call" + std::to_string(n) + "/cave.png", WhitePng(255, 3));
        std::vector<std::string> args{"--seed", "5"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto run = [&] {
            std::vector<std::string> call = args;
            // The file list is read again on each run, so the second and third runs also see the
            // first run's PNG outputs as inputs.
            for (const std::string& png : PngsIn(folder)) call.push_back(png);
            return RunConvert(dir_, call);
        };
        const Result first = run();
        ASSERT_EQ(first.status, 0) << first.err;
        const std::map<std::string, Bytes> files = FilesIn(folder);
        std::string warnings;
        // One warning per skipped file, printed before the first run's own warnings.
        for (const auto& [file, what] : c.skipped)
            warnings += "korvane-convert: warning: " + folder + "/" + file + " is " + what +
                        " Korvane drew; skipped\n";
        // The template, already in place, is not written again.
        std::string againOut = first.out;
        // A sheet line is removed only when the first run printed it, since a rerun finds the
        // sheet already in place.
        for (const char* sheet : {"korvane-tileset.png", "korvane-tileset-numbered.png"}) {
            const std::string line = "File saved : " + folder + "/" + sheet + "\n";
            if (const std::size_t at = againOut.find(line); at != std::string::npos)
                againOut.erase(at, line.size());
        }
        // A second rerun must match the first rerun, so the skips are stable.
        for (int again = 0; again < 2; ++again) {
            const Result next = run();
            EXPECT_EQ(next.status, 0) << c.options[0];
            EXPECT_EQ(next.out, againOut) << c.options[0];
            EXPECT_EQ(next.err, warnings + first.err) << c.options[0];
            EXPECT_EQ(FilesIn(folder), files) << c.options[0];
        }
    }
}

TEST_F(ConvertCli, TheReportAndTheDepfileNeverReplaceAPicture) {
    const std::string input = dir_.Write("a.bmp", White(2, 2));
    // A short file beginning with 'B','M'.
    Bytes core = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 26, 0, 0, 0, 12, 0, 0, 0};
    const struct {
        const char* option;
        const char* file;
        Bytes bytes;
        const char* format;
    } cases[] = {
        {"--report", "maps/b.png", png::Encode(png::MakeRgba(1, 1)), "PNG"},
        {"--report", "maps/c.bmp", White(3, 3), "BMP"},
        {"--depfile", "maps/b.png", png::Encode(png::MakeRgba(1, 1)), "PNG"},
        {"--depfile", "core", core, "BMP"},
        // A damaged picture is a picture still.
        {"--report", "cut.png", {0x89, 'P', 'N', 'G'}, "PNG"},
    };
    for (const auto& c : cases) {
        const std::string path = dir_.Write(c.file, c.bytes);
        const Result r = RunConvert(dir_, {"-q", c.option, path, input});
        EXPECT_EQ(r.status, 1) << c.file;
        // c.option + 2 drops the leading "--", giving "the report" or "the depfile".
        EXPECT_EQ(r.err, std::string("korvane-convert: the ") + (c.option + 2) + " " + path +
                             " is a " + c.format + " picture; nothing is converted\n");
        EXPECT_EQ(ReadFile(path), c.bytes) << c.file;
        EXPECT_FALSE(std::filesystem::exists(dir_.Path("a.bin"))) << c.file;
    }
    // A depfile may begin with "BM" itself, and a report with anything but a picture's start.
    const std::string text = "BMaps/town.bin: BMaps/town.bmp\n";
    const std::string depfile = dir_.Write("BM.d", Bytes(text.begin(), text.end()));
    const std::string report = dir_.Write("r.json", {'B', 'M'});
    EXPECT_EQ(RunConvert(dir_, {"-q", "--depfile", depfile, "--report", report, input}).status, 0);
    // Once the call succeeds, the depfile's old text is gone.
    EXPECT_EQ(Slurp(depfile), dir_.Path("a.bin") + ": " + input + "\n");
    EXPECT_EQ(nlohmann::json::parse(Slurp(report))["inputs"][0]["status"], "converted");
}

} // namespace
} // namespace korvane::test
