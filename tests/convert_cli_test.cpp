// End to end through the built korvane-convert binary.
#include "bmp_writer.hpp"
#include "png_writer.hpp"
#include "process.hpp"
#include "temp_dir.hpp"

#include "png.hpp"
#include "render_map.hpp"
#include "tileset.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

extern char** environ;

namespace korvane::test {
namespace {

struct Result {
    int status;
    std::string out, err;
};

std::string Slurp(const std::string& path) {
    const Bytes b = ReadFile(path);
    return {b.begin(), b.end()};
}

// Where the child's standard output goes, and whether it starts without standard input.
struct Streams {
    enum { File, Full, Closed } out = File;
    bool closeIn = false;
};

Result RunConvert(const TempDir& dir, std::vector<std::string> args, Streams streams = {}) {
    args.insert(args.begin(), KORVANE_CONVERT);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string out = dir.Path(".stdout"), err = dir.Path(".stderr");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (streams.closeIn) posix_spawn_file_actions_addclose(&actions, 0);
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
    Result r{WIFEXITED(status) ? WEXITSTATUS(status) : -1,
             streams.out == Streams::File ? Slurp(out) : "", Slurp(err)};
    std::remove(out.c_str());
    std::remove(err.c_str());
    return r;
}

// A picture of the given width and height painted by colour(x, y) → 0xRRGGBB.
template <typename Paint> Bytes Picture(int w, int h, Paint colour) {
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
    return Picture(40, 40,
                   [](int x, int y) { return (x % 4 < 3 && y % 4 < 3) ? 0xFF0000u : 0xFFFFFFu; });
}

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
    ASSERT_EQ(map.size(), 3074u);
    EXPECT_EQ(map[0], 48);
    EXPECT_EQ(map[1], 64);
}

TEST_F(ConvertCli, OutputAndTheExtensionRule) {
    std::filesystem::create_directory(dir_.path() / "maps.v2");
    const std::string input = dir_.Write("maps.v2/town", White(3, 2));
    EXPECT_EQ(RunConvert(dir_, {input}).status, 0);
    EXPECT_EQ(ReadFile(dir_.Path("maps.v2/town.bin")), (Bytes{2, 3, 24, 24, 24, 24, 24, 24}));
    const Result r = RunConvert(dir_, {"-o", dir_.Path("out"), input, "-q"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(ReadFile(dir_.Path("out.bin")).size(), 8u);
}

TEST_F(ConvertCli, SeedGivesTheSameFileAndAnotherSeedAnother) {
    const std::string input = dir_.Write("frames.bmp", ManyFrames());
    auto convert = [&](const std::string& seed, const std::string& out) {
        EXPECT_EQ(RunConvert(dir_, {"--seed", seed, "-o", dir_.Path(out), input}).status, 0);
        return ReadFile(dir_.Path(out + ".bin"));
    };
    const Bytes first = convert("2024", "a");
    EXPECT_EQ(convert("2024", "b"), first);
    EXPECT_NE(convert("2025", "c"), first);
}

TEST_F(ConvertCli, EachInputConvertsAsInAFreshProgram) {
    // Alone, the grove's five unstamped cells keep the start value 0; after a picture
    // of blue water they must not show its tile 10.
    const std::string water =
        dir_.Write("water.bmp", Picture(5, 5, [](int, int) { return 0x0000FFu; }));
    const std::string grove =
        dir_.Write("grove.bmp", Picture(3, 3, [](int, int) { return 0x008000u; }));
    EXPECT_EQ(RunConvert(dir_, {"--seed", "1", water, grove}).status, 0);
    EXPECT_EQ(ReadFile(dir_.Path("grove.bin")), (Bytes{3, 3, 148, 149, 0, 164, 165, 0, 0, 0, 0}));
}

TEST_F(ConvertCli, BadInputInABatchFailsAloneAndLeavesItsTarget) {
    const std::string a = dir_.Write("a.bmp", White(2, 2));
    const std::string bad = dir_.Write("bad.bmp", {'n', 'o', 'p', 'e'});
    const std::string c = dir_.Write("c.bmp", White(1, 1));
    WriteFile(dir_.path() / "bad.bin", {7, 7, 7});
    const Result r = RunConvert(dir_, {a, bad, dir_.Path("missing.bmp"), c});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "korvane-convert: " + bad +
                         ": not a BMP file (it does not start with \"BM\")\n"
                         "korvane-convert: Cannot open " +
                         dir_.Path("missing.bmp") + ": No such file or directory\n");
    EXPECT_EQ(ReadFile(dir_.Path("bad.bin")), (Bytes{7, 7, 7}));
    EXPECT_EQ(ReadFile(dir_.Path("a.bin")).size(), 6u);
    EXPECT_EQ(ReadFile(dir_.Path("c.bin")).size(), 3u);
    EXPECT_NE(r.out.find("File saved : " + dir_.Path("c.bin")), std::string::npos);
    EXPECT_EQ(RunConvert(dir_, {"-q", bad}).err.empty(), false); // errors are printed even with -q
}

TEST_F(ConvertCli, FindingsAreWarningsAndStrictMakesThemErrors) {
    const std::string stray = dir_.Write(
        "stray.bmp", Picture(2, 1, [](int x, int) { return x ? 0x010203u : 0xFFFFFFu; }));
    PngFile translucent;
    translucent.colourType = kRgba;
    translucent.samples = {255, 0, 0, 128};
    const std::string png = dir_.Write("translucent.png", translucent.Encode());
    const std::string clean = dir_.Write("clean.bmp", White(2, 1));
    const std::string colours = "1 pixels in 1 colours match no class and count as white: 1,2,3 "
                                "(1 pixels, first at (1, 0), nearest black)";
    const std::string alpha = "1 pixels are not fully opaque; their stored colours were used";

    Result r = RunConvert(dir_, {"-q", stray, png});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "korvane-convert: warning: " + stray + ": " + colours + "\n" +
                         "korvane-convert: warning: " + png + ": " + alpha + "\n");
    EXPECT_EQ(ReadFile(dir_.Path("stray.bin")).size(), 4u);
    EXPECT_EQ(ReadFile(dir_.Path("translucent.bin")).size(), 3u);
    std::filesystem::remove(dir_.path() / "stray.bin");
    std::filesystem::remove(dir_.path() / "translucent.bin");

    r = RunConvert(dir_, {"--strict", stray, clean, png});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "korvane-convert: " + stray + ": " + colours + "\n" +
                         "korvane-convert: " + png + ": " + alpha + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "stray.bin"));
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "translucent.bin"));
    EXPECT_TRUE(std::filesystem::exists(dir_.path() / "clean.bin"));
    EXPECT_EQ(r.out.find("File saved : " + dir_.Path("stray.bin")), std::string::npos);

    r = RunConvert(dir_, {"--strict", clean});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

TEST_F(ConvertCli, RefusesToReplaceThePictureWithItsMap) {
    const Bytes picture = White(2, 2);
    const std::string input = dir_.Write("town.bin", picture);
    const Result r = RunConvert(dir_, {input});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "korvane-convert: " + input +
                         " is the picture itself; choose another output with -o\n");
    EXPECT_EQ(ReadFile(input), picture);
}

TEST_F(ConvertCli, UsageErrorsExitTwoWithTheirMessage) {
    const std::string input = dir_.Write("t.bmp", White(1, 1));
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{}, "no INPUT given"},
        {{"-x", input}, "unknown option '-x'"},
        {{"--sed=3", input}, "unknown option '--sed=3'"},
        {{"-q", "--preview=yes", input}, "option '--preview' takes no value"},
        {{input, "-o"}, "option '-o' needs a value"},
        {{input, "--seed"}, "option '--seed' needs a value"},
        {{"--seed", "abc", input}, "bad seed 'abc': give a whole number from 0 to 4294967295"},
        {{"--seed", "-1", input}, "bad seed '-1': give a whole number from 0 to 4294967295"},
        {{"--seed", "4294967296", input},
         "bad seed '4294967296': give a whole number from 0 to 4294967295"},
        {{"--seed", "12x", input}, "bad seed '12x': give a whole number from 0 to 4294967295"},
        {{"--seed", "", input}, "bad seed '': give a whole number from 0 to 4294967295"},
        {{"-o", "out", input, input}, "-o takes one INPUT only, not 2"},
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
    for (const auto& [args, message] : cases) {
        const Result r = RunConvert(dir_, args);
        EXPECT_EQ(r.status, 2) << message;
        EXPECT_EQ(r.err, "korvane-convert: " + message + "\nTry 'korvane-convert --help'.\n");
        EXPECT_EQ(r.out, "");
    }
    for (const std::string size : {"0", "257", "16x", "x16", "16x0", "8*8", "-8", ""}) {
        const Result r =
            RunConvert(dir_, {"--preview", "--tileset", "t.png", "--tile-size", size, input});
        EXPECT_EQ(r.status, 2) << size;
        EXPECT_EQ(r.err,
                  "korvane-convert: bad tile size '" + size +
                      "': give N or WxH, each from 1 to 256\nTry 'korvane-convert --help'.\n");
    }
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "t.bin"));
}

TEST_F(ConvertCli, GnuFormsOfTheOptions) {
    const std::string input = dir_.Write("frames.bmp", ManyFrames());
    EXPECT_EQ(RunConvert(dir_, {"--seed", "7", "-o", dir_.Path("a"), input}).status, 0);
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
    EXPECT_EQ(
        help.out.rfind(
            "Usage: korvane-convert [--seed N] [-o OUTPUT] [-q] [--strict] [--preview] [--tmx]\n"
            "                       [--tmj] [--tileset FILE] [--tile-size N|WxH] [--scale K]\n"
            "                       [--numbered-tileset] [--watch] INPUT...\n",
            0),
        0u);
    EXPECT_NE(help.out.find("  --scale K "), std::string::npos);
    EXPECT_NE(help.out.find("  --strict "), std::string::npos);
    EXPECT_NE(help.out.find("  --watch "), std::string::npos);
    const Result version = RunConvert(dir_, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "korvane-convert 1.0\n");
}

TEST_F(ConvertCli, DoubleDashEndsTheOptions) {
    const std::string input = dir_.Write("-q.bmp", White(1, 1));
    const auto cwd = std::filesystem::current_path();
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
    EXPECT_EQ(preview.width, 40 * 32);
    EXPECT_TRUE(preview.pixels == png::ToRgba(expected.image).pixels);
}

TEST_F(ConvertCli, NumberedTilesetDrawsThePreviewAndIsWrittenBesideTiledMaps) {
    const std::string input = dir_.Write("town.bmp", ManyFrames());
    const Result r =
        RunConvert(dir_, {"--preview", "--tmx", "--numbered-tileset", "--seed", "5", input});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string sheet = dir_.Path("korvane-tileset-numbered.png");
    EXPECT_EQ(r.out, "File opened : " + input + "\nSize : Y=40 X=40\nFile saved : " +
                         dir_.Path("town.bin") + "\nFile saved : " + dir_.Path("town.preview.png") +
                         "\nFile saved : " + sheet + "\nFile saved : " + dir_.Path("town.tmx") +
                         "\n");
    const render::Preview expected =
        render::RenderMap(MapOf(ReadFile(dir_.Path("town.bin"))), render::NumberedTileset());
    EXPECT_TRUE(png::ReadFile(dir_.Path("town.preview.png")).pixels ==
                png::ToRgba(expected.image).pixels);
    EXPECT_EQ(ReadFile(sheet), render::NumberedSheetPng());
    EXPECT_NE(Slurp(dir_.Path("town.tmx")).find("source=\"korvane-tileset-numbered.png\""),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "korvane-tileset.png"));
}

TEST_F(ConvertCli, TheReadmesPreviewIsTheExamplesPreview) {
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
    const std::string tiles = dir_.Write("tiles.png", GreyTiles(11)); // holds 0-10, not 24
    const Result r =
        RunConvert(dir_, {"--preview", "--tileset", tiles, "--tile-size", "2x2", "-q", input});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "korvane-convert: warning: " + tiles +
                         " has no tile 24 (first used at Y=0 X=0): drawn as a placeholder\n");
    EXPECT_EQ(ReadFile(dir_.Path("w.bin")), (Bytes{2, 3, 24, 24, 24, 24, 24, 10}));
    const png::Image preview = png::ReadFile(dir_.Path("w.preview.png"));
    EXPECT_EQ(preview.width, 6);
    EXPECT_EQ(preview.At(0, 0), (png::Rgba{255, 0, 255, 255}));
    EXPECT_EQ(preview.At(5, 3), (png::Rgba{10, 10, 10, 255}));
}

TEST_F(ConvertCli, ABadTilesetWritesNothingAtAll) {
    const std::string a = dir_.Write("a.bmp", White(2, 2));
    const std::string b = dir_.Write("b.bmp", White(2, 2));
    const std::string odd = dir_.Write("odd.png", GreyTiles(3)); // 6 × 2
    const std::string broken =
        dir_.Write("broken.png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0});
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--tileset", odd, "--tile-size", "4"},
         odd + " is 6 × 2 pixels, not a multiple of the tile size 4 × 4"},
        {{"--tileset", broken}, broken + ": end of stream"},
        {{"--tileset", dir_.Path("none.png")},
         "Cannot open " + dir_.Path("none.png") + ": No such file or directory"},
    };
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

TEST_F(ConvertCli, PreviewRefusalsLeaveEveryFileAsItWas) {
    const Bytes picture = White(2, 2);
    const std::string own = dir_.Write("own.preview.png", picture);
    Result r = RunConvert(dir_, {"--preview", "-o", dir_.Path("own"), own});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "korvane-convert: " + own +
                         " is the picture itself; choose another output with -o\n");

    const std::string input = dir_.Write("in.bmp", picture);
    const std::string tiles = dir_.Write("t.preview.png", GreyTiles(256));
    r = RunConvert(
        dir_, {"--preview", "--tileset", tiles, "--tile-size", "2", "-o", dir_.Path("t"), input});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "korvane-convert: " + tiles + " is the tileset; choose another output with -o\n");
    EXPECT_EQ(ReadFile(tiles), GreyTiles(256));

    const std::string wide = dir_.Write("wide.bmp", White(255, 1));
    r = RunConvert(dir_, {"--preview", "--scale", "5", wide});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(
        r.err,
        "korvane-convert: The preview would be 20400 × 80 pixels, larger than 16384 × 16384\n");
    EXPECT_EQ(dir_.Entries(),
              (std::vector<std::string>{"in.bmp", "own.preview.png", "t.preview.png", "wide.bmp"}));
    EXPECT_EQ(ReadFile(own), picture);
}

TEST_F(ConvertCli, AFailedStandardOutputIsReportedAndTheMapsStaySaved) {
    const std::string input = dir_.Write("frames.bmp", ManyFrames());
    ASSERT_EQ(RunConvert(dir_, {"--seed", "5", "-o", dir_.Path("expected"), input}).status, 0);
    const Bytes expected = ReadFile(dir_.Path("expected.bin"));
    struct Case {
        Streams streams;
        std::vector<std::string> options;
        int status;
        std::string err;
    };
    const std::string failed = "korvane-convert: cannot write standard output: ";
    const Case cases[] = {
        {{Streams::Full}, {}, 1, failed + "No space left on device\n"},
        {{Streams::Closed}, {}, 1, failed + "Bad file descriptor\n"},
        {{Streams::Closed, true}, {}, 1, failed + "Bad file descriptor\n"},
        {{Streams::Closed, true}, {"-q"}, 0, ""},
    };
    for (const Case& c : cases) {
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
    const std::string evil = dir_.Write("a\nFile saved : evil.bmp", White(1, 1));
    const std::string bad = dir_.Write("\xff\x1b[2J.bmp", {'n', 'o'});
    const Result r = RunConvert(dir_, {evil, bad});
    EXPECT_EQ(r.status, 1);
    const std::string folder = dir_.path().string();
    EXPECT_EQ(r.out, "File opened : " + folder +
                         "/a\\x0AFile saved : evil.bmp\n"
                         "Size : Y=1 X=1\n"
                         "File saved : " +
                         folder + "/a\\x0AFile saved : evil.bin\n");
    EXPECT_EQ(r.err, "korvane-convert: " + folder +
                         "/\\xFF\\x1B[2J.bmp: not a BMP file (it does not start with \"BM\")\n");
    EXPECT_EQ(ReadFile(dir_.Path("a\nFile saved : evil.bin")).size(), 3u);
}

TEST_F(ConvertCli, AnInputWhoseMapAnotherInputWroteIsRefused) {
    const std::string a = dir_.Write("a.bmp", White(2, 2));
    const std::string b = dir_.Write("b.bmp", White(1, 1));
    const std::string dib = dir_.Write("a.dib", White(3, 3));
    std::filesystem::create_directory(dir_.path() / "sub");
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
    EXPECT_EQ(ReadFile(target).size(), 6u); // a.bmp's map
    EXPECT_EQ(ReadFile(dir_.Path("b.bin")).size(), 3u);
    EXPECT_EQ(r.out.find(dib), std::string::npos);
    // One input per call may write a.bin again.
    EXPECT_EQ(RunConvert(dir_, {dib}).status, 0);
    EXPECT_EQ(ReadFile(target).size(), 11u);
}

TEST_F(ConvertCli, ATargetNamedOnlyByTheExtensionIsRefused) {
    const std::string a = dir_.Write(".a", White(1, 1));
    const std::string b = dir_.Write(".b", White(1, 1));
    const std::string town = dir_.Write("town.bmp", White(1, 1));
    std::filesystem::create_directory(dir_.path() / "outd");
    const std::vector<std::string> before = dir_.Entries();
    const std::string refusal = "korvane-convert: Cannot write " + dir_.Path(".bin") +
                                ": a map needs a name before \".bin\"\n";
    const Result both = RunConvert(dir_, {a, b});
    EXPECT_EQ(both.status, 1);
    EXPECT_EQ(both.err, refusal + refusal);
    const Result output = RunConvert(dir_, {"-o", dir_.Path("outd") + "/", town});
    EXPECT_EQ(output.status, 1);
    EXPECT_EQ(output.err, "korvane-convert: Cannot write " + dir_.Path("outd/.bin") +
                              ": a map needs a name before \".bin\"\n");
    EXPECT_EQ(dir_.Entries(), before);
    EXPECT_TRUE(std::filesystem::is_empty(dir_.path() / "outd"));
}

TEST_F(ConvertCli, AnEmptyPictureIsRefusedAndItsMapKept) {
    const std::string input = dir_.Write("town.bmp", {});
    WriteFile(dir_.path() / "town.bin", {7, 7, 7});
    const Result r = RunConvert(dir_, {input});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "korvane-convert: " + input + " is empty\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(ReadFile(dir_.Path("town.bin")), (Bytes{7, 7, 7}));
}

TEST(HoldStandardDescriptors, AClosedStandardDescriptorIsHeldAndStillRefusesOutput) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(0);
        ::close(1);
        HoldStandardDescriptors();
        const int file = ::open("/dev/zero", O_RDONLY);
        const bool refused = ::write(1, "x", 1) == -1 && errno == EBADF;
        ::_exit(file > 2 && refused && ::fcntl(0, F_GETFD) != -1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

} // namespace
} // namespace korvane::test
