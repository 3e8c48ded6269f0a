// korvane-convert --tmx and --tmj end to end, with Tiled's rasterizer drawing the maps
// it writes against the preview it draws.
#include "png.hpp"
#include "png_writer.hpp"
#include "run_program.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>

namespace korvane::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

RunResult RunConvert(const TempDir& dir, std::vector<std::string> args) {
    args.insert(args.begin(), KORVANE_CONVERT);
    return RunProgram(dir, std::move(args));
}

// Standard error without the findings about the picture input (the example has one on
// purpose), which are no concern here.
std::string WithoutFindings(const std::string& err, const std::string& input) {
    std::istringstream lines(err);
    std::string kept;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("korvane-convert: warning: " + input + ": ", 0) != 0) kept += line + '\n';
    return kept;
}

// The global tile ids of the one layer of a TMX file.
std::vector<int> TmxGids(const std::string& path) {
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_file(path.c_str())) << path;
    std::string csv = doc.child("map").child("layer").child("data").text().get();
    for (char& c : csv)
        if (c == ',') c = ' ';
    std::istringstream numbers(csv);
    std::vector<int> gids;
    for (int gid; numbers >> gid;) gids.push_back(gid);
    return gids;
}

std::string TmxProperty(const std::string& path, const char* name) {
    pugi::xml_document doc;
    doc.load_file(path.c_str());
    return doc.child("map")
        .child("properties")
        .find_child_by_attribute("property", "name", name)
        .attribute("value")
        .value();
}

std::string TmxImage(const std::string& path) {
    pugi::xml_document doc;
    doc.load_file(path.c_str());
    return doc.child("map").child("tileset").child("image").attribute("source").value();
}

// The map file's tiles as Tiled's global ids.
std::vector<int> BinGids(const std::string& path) {
    const Bytes bin = ReadFile(path);
    std::vector<int> gids;
    for (std::size_t i = 2; i < bin.size(); ++i) gids.push_back(bin[i] + 1);
    return gids;
}

// Tiled's drawing of map equals the picture at preview, pixel for pixel.
void ExpectDrawnAsThePreview(const TempDir& dir, const std::string& map,
                             const std::string& preview) {
    if (!Installed(TMXRASTERIZER_PROGRAM)) GTEST_SKIP() << "tmxrasterizer is not installed";
    const std::string drawn = dir.Path("tiled-drawn.png");
    ASSERT_EQ(RunTiledTool(dir, {TMXRASTERIZER_PROGRAM, "--no-smoothing", map, drawn}), 0);
    const png::Image tiled = png::ToRgba(png::ReadFile(drawn));
    const png::Image ours = png::ToRgba(png::ReadFile(preview));
    fs::remove(drawn);
    ASSERT_EQ(tiled.width, ours.width) << map;
    ASSERT_EQ(tiled.height, ours.height) << map;
    for (int y = 0; y < ours.height; ++y)
        for (int x = 0; x < ours.width; ++x)
            ASSERT_EQ(tiled.At(x, y), ours.At(x, y)) << map << " at " << x << ", " << y;
}

// 16 columns and 11 rows of 3 × 2 pixel tiles, opaque, every pixel's colour its own.
Bytes UserTileset() {
    png::Image sheet = png::MakeRgba(48, 22);
    for (int y = 0; y < sheet.height; ++y)
        for (int x = 0; x < sheet.width; ++x) {
            std::uint8_t* p = &sheet.pixels[4 * (static_cast<std::size_t>(y) * 48 + x)];
            p[0] = static_cast<std::uint8_t>(x * 5);
            p[1] = static_cast<std::uint8_t>(y * 11);
            p[2] = static_cast<std::uint8_t>((x * 7 + y * 13) % 256);
            p[3] = 255;
        }
    return png::Encode(sheet);
}

class TiledCli : public ::testing::Test {
  protected:
    std::string Town(const std::string& name = "town.bmp") {
        return dir_.Write(name, ReadFile(KORVANE_TOWN_BMP));
    }
    TempDir dir_;
};

TEST_F(TiledCli, MapsWithTheTemplateDrawAsThePreview) {
    const std::string input = Town();
    const RunResult r = RunConvert(dir_, {"--seed", "7", "--preview", "--tmx", "--tmj", input});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(WithoutFindings(r.err, input), "");
    EXPECT_EQ(r.out, "File opened : " + input + "\nSize : Y=48 X=64\nFile saved : " +
                         dir_.Path("town.bin") + "\nFile saved : " + dir_.Path("town.preview.png") +
                         "\nFile saved : " + dir_.Path("korvane-tileset.png") + "\nFile saved : " +
                         dir_.Path("town.tmx") + "\nFile saved : " + dir_.Path("town.tmj") + "\n");
    EXPECT_EQ(ReadFile(dir_.Path("korvane-tileset.png")), ReadFile(KORVANE_TILESET_PNG));
    EXPECT_EQ(TmxGids(dir_.Path("town.tmx")), BinGids(dir_.Path("town.bin")));
    EXPECT_EQ(TmxImage(dir_.Path("town.tmx")), "korvane-tileset.png");
    EXPECT_EQ(TmxProperty(dir_.Path("town.tmx"), "seed"), "7");
    EXPECT_EQ(TmxProperty(dir_.Path("town.tmx"), "picture"), "town.bmp");
    EXPECT_EQ(TmxProperty(dir_.Path("town.tmx"), "variants"), "");
    for (const char* map : {"town.tmx", "town.tmj"})
        ExpectDrawnAsThePreview(dir_, dir_.Path(map), dir_.Path("town.preview.png"));
}

TEST_F(TiledCli, LocalVariantsAreNamedBesideTheSeed) {
    const std::string input = Town();
    const RunResult r =
        RunConvert(dir_, {"-q", "--seed", "7", "--variants", "local", "--tmx", input});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(TmxProperty(dir_.Path("town.tmx"), "seed"), "7");
    EXPECT_EQ(TmxProperty(dir_.Path("town.tmx"), "variants"), "local");
    EXPECT_EQ(TmxGids(dir_.Path("town.tmx")), BinGids(dir_.Path("town.bin")));
}

TEST_F(TiledCli, MapsWithTheUsersTilesetDrawAsThePreview) {
    const std::string input = Town();
    const std::string tileset = dir_.Write("art/sheet.png", UserTileset());
    fs::create_directories(dir_.path() / "maps");
    const RunResult r =
        RunConvert(dir_, {"--preview", "--tmx", "--tmj", "--tileset", tileset, "--tile-size", "3x2",
                          "-q", "-o", dir_.Path("maps/town"), input});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out + WithoutFindings(r.err, input), ""); // no tile missing: the sheet has 176
    EXPECT_FALSE(fs::exists(dir_.path() / "maps/korvane-tileset.png"));
    EXPECT_EQ(TmxImage(dir_.Path("maps/town.tmx")), "../art/sheet.png");
    EXPECT_EQ(TmxGids(dir_.Path("maps/town.tmx")), BinGids(dir_.Path("maps/town.bin")));
    for (const char* map : {"maps/town.tmx", "maps/town.tmj"})
        ExpectDrawnAsThePreview(dir_, dir_.Path(map), dir_.Path("maps/town.preview.png"));
}

// Through a link to a folder, a map refers to its tileset from the folder it really is in:
// Tiled finds it by the map's real path, and by a path through the link only when the
// tileset is beside the map (Tiled takes "link/.." as the link's own parent).
TEST_F(TiledCli, MapsMadeThroughALinkDrawByTheirRealPath) {
    fs::create_directories(dir_.path() / "deep/maps");
    fs::create_directory_symlink(dir_.path() / "deep/maps", dir_.path() / "link");
    const std::string tileset = dir_.Write("art/sheet.png", UserTileset());
    Town("deep/maps/town.bmp");
    Town("deep/cave.bmp");
    ASSERT_EQ(RunConvert(dir_, {"-q", "--preview", "--tmx", dir_.Path("link/town.bmp")}).status, 0);
    ASSERT_EQ(RunConvert(dir_, {"-q", "--preview", "--tmx", "--tileset", tileset, "--tile-size",
                                "3x2", dir_.Path("link/../cave.bmp")})
                  .status,
              0);
    EXPECT_EQ(TmxImage(dir_.Path("deep/maps/town.tmx")), "korvane-tileset.png");
    EXPECT_EQ(TmxImage(dir_.Path("deep/cave.tmx")), "../art/sheet.png");
    for (const char* map : {"deep/maps/town.tmx", "link/town.tmx"})
        ExpectDrawnAsThePreview(dir_, dir_.Path(map), dir_.Path("deep/maps/town.preview.png"));
    ExpectDrawnAsThePreview(dir_, dir_.Path("deep/cave.tmx"), dir_.Path("deep/cave.preview.png"));
}

TEST_F(TiledCli, TemplateIsWrittenOncePerFolderAndOnlyWhenItDiffers) {
    const std::string a = Town("a.bmp"), b = Town("b.bmp"), c = Town("sub/c.bmp");
    const std::string shared = dir_.Path("korvane-tileset.png");
    const auto savedLines = [](const std::string& out, const std::string& path) {
        int count = 0;
        for (std::size_t at = out.find("File saved : " + path + "\n"); at != std::string::npos;
             at = out.find("File saved : " + path + "\n", at + 1))
            ++count;
        return count;
    };
    RunResult r = RunConvert(dir_, {"--tmx", a, b, c});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(savedLines(r.out, shared), 1) << r.out;
    EXPECT_EQ(savedLines(r.out, dir_.Path("sub/korvane-tileset.png")), 1) << r.out;
    EXPECT_EQ(ReadFile(shared), ReadFile(KORVANE_TILESET_PNG));

    // Unchanged, it is left alone: same file, same time stamp, no log line.
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, shared.c_str(), old, 0), 0);
    r = RunConvert(dir_, {"--tmj", a, b});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(savedLines(r.out, shared), 0) << r.out;
    struct stat info {};
    ::stat(shared.c_str(), &info);
    EXPECT_EQ(info.st_mtim.tv_sec, 1000000000);

    // The template's pixels in other bytes (as another platform writes them) are made
    // this build's bytes again.
    WriteFile(shared, png::Encode(png::ReadFile(shared),
                                  {.compressionLevel = 0, .filter = false, .software = {}}));
    r = RunConvert(dir_, {"--tmx", a});
    EXPECT_EQ(savedLines(r.out, shared), 1) << r.out;
    EXPECT_EQ(ReadFile(shared), ReadFile(KORVANE_TILESET_PNG));
}

// The template with every colour inverted: what a user painted over it.
Bytes PaintedTemplate() {
    png::Image sheet = png::ReadFile(KORVANE_TILESET_PNG);
    for (std::size_t i = 0; i < sheet.pixels.size(); ++i)
        if (i % 4 != 3) sheet.pixels[i] = static_cast<std::uint8_t>(255 - sheet.pixels[i]);
    return png::Encode(sheet);
}

// Each cell of the map at bin is drawn in the preview as its tile of sheet (16 × 16 tiles).
void ExpectDrawnWith(const std::string& preview, const std::string& bin, const Bytes& sheet) {
    const png::Image drawn = png::ToRgba(png::ReadFile(preview));
    const png::Image tiles = png::Decode(sheet, "sheet");
    const Bytes map = ReadFile(bin);
    ASSERT_EQ(drawn.width, map[1] * 16);
    ASSERT_EQ(drawn.height, map[0] * 16);
    const int columns = tiles.width / 16;
    for (int y = 0; y < drawn.height; ++y)
        for (int x = 0; x < drawn.width; ++x) {
            const int tile = map[2 + static_cast<std::size_t>(y / 16) * map[1] + x / 16];
            ASSERT_EQ(drawn.At(x, y),
                      tiles.At(tile % columns * 16 + x % 16, tile / columns * 16 + y % 16))
                << preview << " at " << x << ", " << y;
        }
}

// A template the user painted is their tileset now: kept byte for byte, said once, and
// what the preview and the maps of the call use.
TEST_F(TiledCli, APaintedTemplateIsKeptAndUsedAsTheTileset) {
    const std::string a = Town("a.bmp"), b = Town("b.bmp");
    const std::string shared = dir_.Path("korvane-tileset.png");
    ASSERT_EQ(RunConvert(dir_, {"-q", "--tmx", a}).status, 0);
    WriteFile(shared, PaintedTemplate());

    const std::string depfile = dir_.Path("maps.d");
    const RunResult r =
        RunConvert(dir_, {"--preview", "--tmx", "--tmj", "--depfile", depfile, a, b});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(shared), PaintedTemplate());
    // What the maps were drawn from is a prerequisite, as a --tileset is.
    const Bytes rules = ReadFile(depfile);
    const std::string text(rules.begin(), rules.end());
    for (const std::string& input : {a, b})
        EXPECT_NE(text.find(": " + input + " " + shared + "\n"), std::string::npos) << text;
    const std::string line = shared + " is not the template; the map refers to it as it is\n";
    EXPECT_NE(r.out.find("Size : Y=48 X=64\n" + line + "File saved : " + dir_.Path("a.bin")),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find(line), r.out.rfind(line)) << r.out;
    EXPECT_EQ(r.out.find("File saved : " + shared), std::string::npos) << r.out;
    for (const char* name : {"a", "b"}) {
        const std::string preview = dir_.Path(std::string(name) + ".preview.png");
        ExpectDrawnWith(preview, dir_.Path(std::string(name) + ".bin"), PaintedTemplate());
        EXPECT_EQ(TmxImage(dir_.Path(std::string(name) + ".tmx")), "korvane-tileset.png");
        ExpectDrawnAsThePreview(dir_, dir_.Path(std::string(name) + ".tmx"), preview);
    }

    // A smaller sheet: the maps say its size, and its missing tiles are warned of by name.
    png::Image two = png::MakeRgba(32, 16);
    std::fill(two.pixels.begin(), two.pixels.end(), 200);
    WriteFile(shared, png::Encode(two));
    const RunResult small = RunConvert(dir_, {"-q", "--tmx", a});
    ASSERT_EQ(small.status, 0) << small.err;
    EXPECT_EQ(ReadFile(shared), png::Encode(two));
    EXPECT_NE(
        WithoutFindings(small.err, a).find("korvane-convert: warning: " + shared + " has no tile "),
        std::string::npos)
        << small.err;
    const Bytes tmx = ReadFile(dir_.Path("a.tmx"));
    EXPECT_NE(std::string(tmx.begin(), tmx.end())
                  .find("tilecount=\"2\" columns=\"2\">\n  <image "
                        "source=\"korvane-tileset.png\" width=\"32\" "
                        "height=\"16\""),
              std::string::npos);
}

// Named among the INPUTs (`--tmx *.png` again), a painted template is no file the other
// INPUTs would write: they convert and refer to it; it alone is refused.
TEST_F(TiledCli, APaintedTemplateAmongTheInputsLeavesTheOthersToConvert) {
    const std::string a = Town("a.bmp");
    const std::string shared = dir_.Path("korvane-tileset.png");
    WriteFile(shared, PaintedTemplate());

    const RunResult r = RunConvert(dir_, {"-q", "--tmx", a, shared});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(ReadFile(shared), PaintedTemplate());
    EXPECT_EQ(TmxImage(dir_.Path("a.tmx")), "korvane-tileset.png");
    EXPECT_EQ(r.err.find(a + " would write"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(shared + " is not converted"), std::string::npos) << r.err;
}

// A file where the template goes that is not the template is read as any tileset, and
// refused as one: neither it nor any file of the INPUT changes.
TEST_F(TiledCli, ATemplateThatIsNoTilesetRefusesItsInputs) {
    const std::string input = Town();
    const std::string shared = dir_.Path("korvane-tileset.png");
    PngFile pastPalette;
    pastPalette.width = pastPalette.height = 256;
    pastPalette.colourType = kPalette;
    pastPalette.palette = {0xFFFFFF, 0x000000};
    pastPalette.samples.assign(256 * 256, 1);
    pastPalette.samples[3] = 9;
    struct Case {
        std::string what;
        Bytes bytes;
        const char* option;
        std::string message;
    };
    const Case cases[] = {
        {"no PNG",
         {1, 2, 3},
         "--tmx",
         shared + ": not a PNG file (it does not start with the PNG signature)"},
        {"tiles that do not cut", png::Encode(png::MakeRgba(20, 20)), "--tmj",
         shared + " is 20 × 20 pixels, not a multiple of the tile size 16 × 16"},
        {"a colour past the palette, for a preview", pastPalette.Encode(), "--preview",
         shared + ": pixel (3, 0) uses colour 9 of a 2-colour palette"},
    };
    for (const Case& c : cases) {
        WriteFile(shared, c.bytes);
        const RunResult r = RunConvert(dir_, {"--tmx", c.option, input});
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(WithoutFindings(r.err, input), "korvane-convert: " + c.message + "\n") << c.what;
        EXPECT_EQ(r.out.find("File saved"), std::string::npos) << c.what << ": " << r.out;
        EXPECT_EQ(ReadFile(shared), c.bytes) << c.what;
        EXPECT_EQ(dir_.Entries(), (std::vector<std::string>{"korvane-tileset.png", "town.bmp"}))
            << c.what;
    }
    // Tiled maps alone read only its header, as with any tileset.
    const RunResult r = RunConvert(dir_, {"-q", "--tmx", input});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(shared), pastPalette.Encode());
}

TEST_F(TiledCli, RefusalsWriteNothingForThatInput) {
    // A picture where the template would go.
    const std::string own = Town("korvane-tileset.png");
    RunResult r = RunConvert(dir_, {"--tmx", "-o", dir_.Path("own"), own});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(WithoutFindings(r.err, own),
              "korvane-convert: " + own +
                  " is the picture itself; choose another output with -o\n");
    EXPECT_EQ(ReadFile(own), ReadFile(KORVANE_TOWN_BMP));

    // A tileset that is one of the maps, Tiled's or the map file itself.
    const std::string input = Town();
    for (const char* name : {"town.tmx", "town.bin"}) {
        const std::string tileset = dir_.Write(name, UserTileset());
        r = RunConvert(dir_, {"--tmx", "--tileset", tileset, "--tile-size", "3x2", input});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(WithoutFindings(r.err, input),
                  "korvane-convert: " + tileset +
                      " is the tileset; choose another output with -o\n");
        EXPECT_EQ(ReadFile(tileset), UserTileset());
        fs::remove(tileset);
    }

    // A tileset the map cannot name: not UTF-8.
    const std::string latin1 = dir_.Write("caf\xE9.png", UserTileset());
    r = RunConvert(dir_, {"--tmj", "--tileset", latin1, "--tile-size", "3x2", input});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("is not UTF-8 text"), std::string::npos) << r.err;

    std::vector<std::string> left = dir_.Entries();
    left.erase(std::remove(left.begin(), left.end(), ".config"), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"caf\xE9.png", "korvane-tileset.png", "town.bmp"}));
}

} // namespace
} // namespace korvane::test
