// The Tiled maps, read back with the XML and JSON libraries and compared field by field.
#include "tiled_export.hpp"

#include "temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include <algorithm>
#include <fcntl.h>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <tuple>

namespace korvane {
// Test names show the format, not its bytes.
[[maybe_unused]] static void PrintTo(TiledFormat format, std::ostream* out) {
    *out << (format == TiledFormat::Tmx ? "TMX" : "TMJ");
}
} // namespace korvane

namespace korvane::test {
namespace {

using nlohmann::json;

// What both formats say, gathered into one shape so a table of expectations covers both.
struct ReadBack {
    // Every field starts at a value Expected never produces (-1, empty, or infinite true), so an
    // attribute that the parser never finds shows up as a difference and not as a silent match.
    std::string version, tiledVersion, orientation, renderOrder;
    bool infinite = true;
    int width = -1, height = -1, tileWidth = -1, tileHeight = -1;
    std::map<std::string, std::pair<std::string, std::string>> properties; // name → type, value
    // tilesets and layers count the elements. The per-tileset and per-layer fields below keep only
    // the last element read, so an extra tileset or layer shows in these counts.
    int tilesets = 0, firstGid = -1, columns = -1, tileCount = -1;
    int setTileWidth = -1, setTileHeight = -1, imageWidth = -1, imageHeight = -1;
    std::string setName, image;
    int layers = 0;
    std::string layerName;
    int layerWidth = -1, layerHeight = -1;
    std::vector<int> gids;

    // The defaulted comparison covers every field, so one EXPECT_EQ checks a whole document in
    // either format.
    bool operator==(const ReadBack&) const = default;
};

// Copies the bytes into a string so that tests can search the written text for substrings.
std::string Text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// A pugixml parse failure is reported but does not stop the function. The empty document then
// yields the default values, which fail the comparison with Expected.
ReadBack ParseTmx(const std::vector<std::uint8_t>& bytes) {
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = doc.load_buffer(bytes.data(), bytes.size());
    EXPECT_TRUE(parsed) << parsed.description();
    const pugi::xml_node map = doc.child("map");
    ReadBack r;
    r.version = map.attribute("version").value();
    r.tiledVersion = map.attribute("tiledversion").value();
    r.orientation = map.attribute("orientation").value();
    r.renderOrder = map.attribute("renderorder").value();
    // A missing infinite attribute reads as 1 and so as true. Missing numeric attributes read as
    // -1.
    r.infinite = map.attribute("infinite").as_int(1) != 0;
    r.width = map.attribute("width").as_int(-1);
    r.height = map.attribute("height").as_int(-1);
    r.tileWidth = map.attribute("tilewidth").as_int(-1);
    r.tileHeight = map.attribute("tileheight").as_int(-1);
    // An absent type attribute reads as "string", so TMX properties that leave the type out
    // compare equal to TMJ ones that state it.
    for (pugi::xml_node p : map.child("properties").children("property"))
        r.properties[p.attribute("name").value()] = {p.attribute("type").as_string("string"),
                                                     p.attribute("value").value()};
    for (pugi::xml_node set : map.children("tileset")) {
        ++r.tilesets;
        r.firstGid = set.attribute("firstgid").as_int(-1);
        r.setName = set.attribute("name").value();
        r.setTileWidth = set.attribute("tilewidth").as_int(-1);
        r.setTileHeight = set.attribute("tileheight").as_int(-1);
        r.tileCount = set.attribute("tilecount").as_int(-1);
        r.columns = set.attribute("columns").as_int(-1);
        r.image = set.child("image").attribute("source").value();
        r.imageWidth = set.child("image").attribute("width").as_int(-1);
        r.imageHeight = set.child("image").attribute("height").as_int(-1);
    }
    for (pugi::xml_node layer : map.children("layer")) {
        ++r.layers;
        r.layerName = layer.attribute("name").value();
        r.layerWidth = layer.attribute("width").as_int(-1);
        r.layerHeight = layer.attribute("height").as_int(-1);
        const pugi::xml_node data = layer.child("data");
        // The layer data must be plain CSV. Base64 or any compression attribute fails here instead
        // of giving wrong gids.
        EXPECT_STREQ(data.attribute("encoding").value(), "csv");
        EXPECT_FALSE(data.attribute("compression"));
        std::string csv = data.text().get();
        // Commas and newlines become spaces so that the stream reads plain integers. For example,
        // "\n1,2,8,\n256,149,25\n" reads as 1 2 8 256 149 25, and the comma at a row's end yields
        // no empty number.
        for (char& c : csv)
            if (c == ',' || c == '\n') c = ' ';
        std::istringstream numbers(csv);
        for (int gid; numbers >> gid;) r.gids.push_back(gid);
    }
    return r;
}

// json::parse and at() throw on malformed input or a missing key. Googletest then fails the test
// with that exception instead of recording a default value.
ReadBack ParseTmj(const std::vector<std::uint8_t>& bytes) {
    const json map = json::parse(bytes.begin(), bytes.end());
    ReadBack r;
    // The format version is a string since Tiled 1.6.
    r.version = map.at("version").get<std::string>();
    r.tiledVersion = map.at("tiledversion").get<std::string>();
    r.orientation = map.at("orientation").get<std::string>();
    r.renderOrder = map.at("renderorder").get<std::string>();
    // TMJ gives infinite as a JSON bool, where TMX uses 0 or 1.
    r.infinite = map.at("infinite").get<bool>();
    EXPECT_EQ(map.at("type"), "map");
    r.width = map.at("width").get<int>();
    r.height = map.at("height").get<int>();
    r.tileWidth = map.at("tilewidth").get<int>();
    r.tileHeight = map.at("tileheight").get<int>();
    // Each property must carry a type key, and its value is read as a JSON string, so a seed
    // written as a number would throw here.
    for (const json& p : map.at("properties"))
        r.properties[p.at("name").get<std::string>()] = {p.at("type").get<std::string>(),
                                                         p.at("value").get<std::string>()};
    for (const json& set : map.at("tilesets")) {
        ++r.tilesets;
        r.firstGid = set.at("firstgid").get<int>();
        r.setName = set.at("name").get<std::string>();
        r.setTileWidth = set.at("tilewidth").get<int>();
        r.setTileHeight = set.at("tileheight").get<int>();
        r.tileCount = set.at("tilecount").get<int>();
        r.columns = set.at("columns").get<int>();
        r.image = set.at("image").get<std::string>();
        r.imageWidth = set.at("imagewidth").get<int>();
        r.imageHeight = set.at("imageheight").get<int>();
        // Margin and spacing are checked in place and not kept in ReadBack; both must be zero for
        // the column arithmetic in Expected to hold.
        EXPECT_EQ(set.at("margin"), 0);
        EXPECT_EQ(set.at("spacing"), 0);
    }
    for (const json& layer : map.at("layers")) {
        ++r.layers;
        EXPECT_EQ(layer.at("type"), "tilelayer");
        // Without an encoding key, the data is read as a plain JSON array of gids.
        EXPECT_FALSE(layer.contains("encoding"));
        r.layerName = layer.at("name").get<std::string>();
        r.layerWidth = layer.at("width").get<int>();
        r.layerHeight = layer.at("height").get<int>();
        r.gids = layer.at("data").get<std::vector<int>>();
    }
    return r;
}

// Chooses the reader by format, so the parameterized tests share one comparison path.
ReadBack Parse(TiledFormat format, const std::vector<std::uint8_t>& bytes) {
    return format == TiledFormat::Tmx ? ParseTmx(bytes) : ParseTmj(bytes);
}

// What a map of the given size, tiles and tileset must read back as.
ReadBack Expected(const MapSnapshot& map, const TiledTileset& set, const std::string& setName,
                  std::vector<int> gids) {
    // The map header values are fixed; only sizes, names, properties and gids depend on the
    // arguments.
    ReadBack r;
    r.version = "1.8";
    r.tiledVersion = "1.8.2";
    r.orientation = "orthogonal";
    r.renderOrder = "right-down";
    r.infinite = false;
    r.width = r.layerWidth = map.width;
    r.height = r.layerHeight = map.height;
    r.tileWidth = r.setTileWidth = set.tileWidth;
    r.tileHeight = r.setTileHeight = set.tileHeight;
    // Both properties are typed as strings, and the seed is its decimal text: 4294967295 reads
    // back as "4294967295".
    r.properties = {{"picture", {"string", map.pictureName}},
                    {"seed", {"string", std::to_string(map.seed)}}};
    r.tilesets = 1;
    r.firstGid = 1;
    r.setName = setName;
    r.image = set.image;
    r.imageWidth = set.imageWidth;
    r.imageHeight = set.imageHeight;
    // Columns and rows come from integer division. For SmallTileset, 64 / 16 = 4 columns and 48 /
    // 8 = 6 rows, so tileCount is 4 × 6 = 24.
    r.columns = set.imageWidth / set.tileWidth;
    r.tileCount = r.columns * (set.imageHeight / set.tileHeight);
    r.layers = 1;
    r.layerName = "tiles";
    // Callers pass each tile index plus one, because the single tileset has firstgid 1.
    r.gids = std::move(gids);
    return r;
}

MapSnapshot SmallMap() {
    MapSnapshot map;
    map.width = 3;
    map.height = 2;
    // The tile value 255 becomes gid 256, which no longer fits in the byte that holds the tile.
    map.tiles = {0, 1, 7, 255, 148, 24};
    map.seed = 4294967295u; // beyond a 32-bit signed int, which Tiled's int properties are
    map.pictureName = "town.bmp";
    return map;
}

// 64 × 48 pixels of 16 × 8 tiles: 4 columns, 6 rows.
TiledTileset SmallTileset() { return {"../art/sheet.v2.png", 64, 48, 16, 8}; }

class BothFormats : public ::testing::TestWithParam<TiledFormat> {};

// The name generator gives the instances the suffixes Tmx and Tmj.
INSTANTIATE_TEST_SUITE_P(Tiled, BothFormats, ::testing::Values(TiledFormat::Tmx, TiledFormat::Tmj),
                         [](const auto& info) {
                             return info.param == TiledFormat::Tmx ? "Tmx" : "Tmj";
                         });

TEST_P(BothFormats, SmallMapReadsBackFieldByField) {
    const MapSnapshot map = SmallMap();
    const TiledTileset set = SmallTileset();
    EXPECT_EQ(set.Columns(), 4);
    EXPECT_EQ(set.TileCount(), 24);
    // The tiles {0, 1, 7, 255, 148, 24} each plus one give {1, 2, 8, 256, 149, 25}. The set name
    // "sheet.v2" is the image file name without its folder or its final ".png".
    const ReadBack expected = Expected(map, set, "sheet.v2", {1, 2, 8, 256, 149, 25});
    EXPECT_EQ(expected.tileCount, 24);
    const ReadBack read = Parse(GetParam(), TiledMapBytes(GetParam(), map, set));
    // The whole-struct check must pass; the field checks that follow only narrow down where a
    // failure lies.
    EXPECT_EQ(read, expected);
    // Field by field, so that a difference says where it is.
    EXPECT_EQ(read.version, expected.version);
    EXPECT_EQ(read.properties, expected.properties);
    EXPECT_EQ(read.gids, expected.gids);
    EXPECT_EQ(read.image, expected.image);
}

// Scan draws leave the maps as they always were; local ones are named after the seed.
TEST_P(BothFormats, LocalVariantsAreAProperty) {
    MapSnapshot map = SmallMap();
    const TiledTileset set = SmallTileset();
    const std::vector<std::uint8_t> scan = TiledMapBytes(GetParam(), map, set);
    // The search covers the whole output, so a scan map contains the word "variants" nowhere, not
    // even as an empty property.
    EXPECT_EQ(Text(scan).find("variants"), std::string::npos);
    map.variants = Variants::Local;
    ReadBack expected = Expected(map, set, "sheet.v2", {1, 2, 8, 256, 149, 25});
    // Local variants add one string property, "variants" = "local", beside picture and seed.
    expected.properties["variants"] = {"string", "local"};
    const ReadBack read = Parse(GetParam(), TiledMapBytes(GetParam(), map, set));
    EXPECT_EQ(read.properties, expected.properties);
    EXPECT_EQ(read, expected);
}

TEST_P(BothFormats, EmptyMapHasAnEmptyLayer) {
    // A zero in either dimension gives an empty gid list. The nonzero dimension is still written
    // as given, so 5 × 0 reads back with width 5.
    for (const auto& [w, h] : {std::pair{0, 0}, std::pair{5, 0}, std::pair{0, 5}}) {
        MapSnapshot map;
        map.width = w;
        map.height = h;
        map.pictureName = "empty.bmp";
        const TiledTileset set = SmallTileset();
        EXPECT_EQ(Parse(GetParam(), TiledMapBytes(GetParam(), map, set)),
                  Expected(map, set, "sheet.v2", {}))
            << w << " x " << h;
    }
}

TEST_P(BothFormats, OddNamesReadBackExactly) {
    MapSnapshot map = SmallMap();
    // The name mixes XML metacharacters, a CDATA terminator, and two-, three- and four-byte UTF-8
    // characters, all of which must come back byte for byte.
    map.pictureName = "a&b <c> \"d\" 'e' ]]> caf\u00e9 \u65e5\u672c \U0001F5FA.bmp";
    TiledTileset set = SmallTileset();
    set.image = "t&i <l> \"e\" 's' caf\u00e9/\u00e9t\u00e9 & co.png";
    const std::vector<std::uint8_t> bytes = TiledMapBytes(GetParam(), map, set);
    const ReadBack read = Parse(GetParam(), bytes);
    EXPECT_EQ(read.properties.at("picture").second, map.pictureName);
    EXPECT_EQ(read.image, set.image);
    // The set name is the file name after the last slash, without its extension; "&" and spaces
    // stay in it.
    EXPECT_EQ(read.setName, "\u00e9t\u00e9 & co");
    if (GetParam() == TiledFormat::Tmx) {
        const std::string text = Text(bytes);
        // A raw "<c>" must not appear, because "<" is written as "&lt;".
        EXPECT_EQ(text.find("<c>"), std::string::npos);
        // Within attribute values, "&", "<" and double quotes become entities. ">", apostrophes
        // and UTF-8 characters stay literal.
        EXPECT_NE(text.find("\"a&amp;b &lt;c> &quot;d&quot; 'e' ]]> caf\u00e9"), std::string::npos)
            << text;
        // An rfind at position 0 returning 0 means the text starts with the XML declaration.
        EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u);
    }
}

TEST_P(BothFormats, PictureNamesShowUnprintableBytesAsHex) {
    // Control bytes and byte sequences that are not well-formed UTF-8 appear as \x with two
    // uppercase hex digits. That covers cut, overlong and surrogate sequences as well as U+FFFF
    // and the C1 character U+0085. Other valid UTF-8 and a backslash stay as they are. The NUL
    // case uses the length constructor so that the zero byte stays in the string.
    const std::pair<std::string, std::string> cases[] = {
        {"new\nline.bmp", "new\\x0Aline.bmp"},
        {"tab\t.bmp", "tab\\x09.bmp"},
        {std::string("nul\0.bmp", 8), "nul\\x00.bmp"},
        {"del\x7F.bmp", "del\\x7F.bmp"},
        {"latin1 caf\xE9.bmp", "latin1 caf\\xE9.bmp"},
        {"cut \xE6\x97.bmp", "cut \\xE6\\x97.bmp"},
        {"overlong \xC0\xAF.bmp", "overlong \\xC0\\xAF.bmp"},
        {"surrogate \xED\xA0\x80.bmp", "surrogate \\xED\\xA0\\x80.bmp"},
        {"nonchar \xEF\xBF\xBF.bmp", "nonchar \\xEF\\xBF\\xBF.bmp"},
        {"c1 \u0085.bmp", "c1 \\xC2\\x85.bmp"},
        {"back\\slash \u00e9.bmp", "back\\slash \u00e9.bmp"},
    };
    for (const auto& [name, shown] : cases) {
        MapSnapshot map = SmallMap();
        map.pictureName = name;
        const ReadBack read = Parse(GetParam(), TiledMapBytes(GetParam(), map, SmallTileset()));
        EXPECT_EQ(read.properties.at("picture").second, shown);
    }
}

TEST_P(BothFormats, RefusesTilesetPathsTheFormatCannotHold) {
    // Tileset paths that are not valid UTF-8 are refused in both formats, instead of being shown
    // in hex as picture names are.
    const std::string unwritable[] = {"caf\xE9.png", "cut\xE6\x97.png", "\xED\xA0\x80.png"};
    for (const std::string& image : unwritable) {
        TiledTileset set = SmallTileset();
        set.image = image;
        EXPECT_THROW(TiledMapBytes(GetParam(), SmallMap(), set), std::runtime_error);
    }
    // A control character: JSON escapes it, XML 1.0 cannot hold it even as a reference.
    TiledTileset set = SmallTileset();
    set.image = "bell\x07.png";
    if (GetParam() == TiledFormat::Tmx) {
        EXPECT_THROW(TmxBytes(SmallMap(), set), std::runtime_error);
    } else {
        // In TMJ the BEL byte comes back unchanged after JSON escaping and parsing.
        EXPECT_EQ(ParseTmj(TmjBytes(SmallMap(), set)).image, set.image);
    }
    // Newlines and tabs do survive XML as character references.
    set.image = "odd\n\tname.png";
    // This path must come back exactly, not in the \x form used for picture names.
    EXPECT_EQ(Parse(GetParam(), TiledMapBytes(GetParam(), SmallMap(), set)).image, set.image);
}

TEST_P(BothFormats, RefusesTilesetsThatDoNotCutIntoTiles) {
    // A zero tile width or height, a zero image width, an image width of 65 that 16 does not
    // divide, a height of 50 that 8 does not divide, and an empty image path are each refused.
    const TiledTileset bad[] = {
        {"t.png", 64, 48, 0, 8},  {"t.png", 64, 48, 16, 0}, {"t.png", 0, 48, 16, 8},
        {"t.png", 65, 48, 16, 8}, {"t.png", 64, 50, 16, 8}, {"", 64, 48, 16, 8},
    };
    for (const TiledTileset& set : bad) {
        try {
            TiledMapBytes(GetParam(), SmallMap(), set);
            ADD_FAILURE() << set.imageWidth << " x " << set.imageHeight << " / " << set.tileWidth
                          << " x " << set.tileHeight << " accepted";
        } catch (const std::runtime_error& e) {
            // The message must mention the tileset. An exception that is not a runtime_error
            // escapes the catch and fails the test.
            EXPECT_NE(std::string(e.what()).find("tileset"), std::string::npos) << e.what();
        }
    }
}

TEST(TmxBytes, CsvHasOneLineForEachRow) {
    const std::string text = Text(TmxBytes(SmallMap(), SmallTileset()));
    // After a newline that opens the data, each row ends with a newline after its comma. The last
    // number has no comma after it.
    EXPECT_NE(text.find("<data encoding=\"csv\">\n1,2,8,\n256,149,25\n</data>"), std::string::npos)
        << text;
}

// The document as pugixml writes it, the writer the TMX export used to have.
std::vector<std::uint8_t> PugixmlTmx(const MapSnapshot& map, const TiledTileset& set,
                                     const std::string& picture, const std::string& setName) {
    // The declaration is appended first and the attributes in a fixed order, so byte equality with
    // TmxBytes also checks order, indentation and entity escaping.
    pugi::xml_document doc;
    pugi::xml_node declaration = doc.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "UTF-8";
    pugi::xml_node root = doc.append_child("map");
    for (const auto& [name, value] : {std::pair<const char*, std::string>{"version", "1.8"},
                                      {"tiledversion", "1.8.2"},
                                      {"orientation", "orthogonal"},
                                      {"renderorder", "right-down"},
                                      {"width", std::to_string(map.width)},
                                      {"height", std::to_string(map.height)},
                                      {"tilewidth", std::to_string(set.tileWidth)},
                                      {"tileheight", std::to_string(set.tileHeight)},
                                      {"infinite", "0"},
                                      {"nextlayerid", "2"},
                                      {"nextobjectid", "1"}})
        root.append_attribute(name) = value.c_str();
    pugi::xml_node properties = root.append_child("properties");
    for (const auto& [name, value] : {std::pair<const char*, std::string>{"picture", picture},
                                      {"seed", std::to_string(map.seed)}}) {
        pugi::xml_node node = properties.append_child("property");
        node.append_attribute("name") = name;
        node.append_attribute("value") = value.c_str();
    }
    pugi::xml_node tileset = root.append_child("tileset");
    tileset.append_attribute("firstgid") = 1;
    tileset.append_attribute("name") = setName.c_str();
    tileset.append_attribute("tilewidth") = set.tileWidth;
    tileset.append_attribute("tileheight") = set.tileHeight;
    tileset.append_attribute("tilecount") = set.TileCount();
    tileset.append_attribute("columns") = set.Columns();
    pugi::xml_node image = tileset.append_child("image");
    image.append_attribute("source") = set.image.c_str();
    image.append_attribute("width") = set.imageWidth;
    image.append_attribute("height") = set.imageHeight;
    pugi::xml_node layer = root.append_child("layer");
    layer.append_attribute("id") = 1;
    layer.append_attribute("name") = "tiles";
    layer.append_attribute("width") = map.width;
    layer.append_attribute("height") = map.height;
    pugi::xml_node data = layer.append_child("data");
    data.append_attribute("encoding") = "csv";
    // Builds the CSV: a leading newline, commas between numbers, and a newline after every
    // map.width numbers. For 3 × 2 this gives "\n1,2,8,\n256,149,25\n". With no tiles the text is
    // "\n\n", and the modulo never runs.
    std::string csv = "\n";
    for (std::size_t i = 0; i < map.tiles.size(); ++i) {
        csv += std::to_string(map.tiles[i] + 1);
        if (i + 1 < map.tiles.size()) csv += ',';
        if ((i + 1) % static_cast<std::size_t>(map.width) == 0) csv += '\n';
    }
    if (map.tiles.empty()) csv += '\n';
    data.append_child(pugi::node_pcdata).set_value(csv.c_str());
    std::ostringstream out;
    // The document is indented by one space.
    doc.save(out, " ", pugi::format_indent, pugi::encoding_utf8);
    const std::string text = out.str();
    return {text.begin(), text.end()};
}

TEST(TmxBytes, SameBytesAsPugixml) {
    struct Case {
        std::string picture, image, shownPicture, setName;
    };
    // Each case gives the picture text and the set name as they must appear. In the third, the tab
    // and CR LF of the image path show in the set name as \x09\x0D\x0A, while the path itself
    // keeps those bytes.
    const Case cases[] = {
        {"town.bmp", "../art/sheet.v2.png", "town.bmp", "sheet.v2"},
        {"a&b <c> \"d\" 'e' ]]> caf\u00e9 \U0001F5FA.bmp", "t&i <l> \"e\" 's'/x>y & co.png",
         "a&b <c> \"d\" 'e' ]]> caf\u00e9 \U0001F5FA.bmp", "x>y & co"},
        {"tab.bmp", "line\tbreak\r\n.png", "tab.bmp", R"(line\x09break\x0D\x0A)"},
    };
    for (const Case& c : cases) {
        MapSnapshot map = SmallMap();
        map.pictureName = c.picture;
        TiledTileset set = SmallTileset();
        set.image = c.image;
        EXPECT_EQ(Text(TmxBytes(map, set)), Text(PugixmlTmx(map, set, c.shownPicture, c.setName)))
            << c.image;
    }
    // A default map with only a picture name checks the empty-layer layout against pugixml too.
    MapSnapshot empty;
    empty.pictureName = "empty.bmp";
    EXPECT_EQ(Text(TmxBytes(empty, SmallTileset())),
              Text(PugixmlTmx(empty, SmallTileset(), "empty.bmp", "sheet.v2")));
}

TEST(TiledMapPath, ReplacesBinByTheFormatsExtension) {
    // Only a final ".bin" is replaced, so the dots in "maps.v2" and "a.b" stay. A name without
    // ".bin" just gains the extension.
    const std::tuple<const char*, TiledFormat, const char*> cases[] = {
        {"town.bin", TiledFormat::Tmx, "town.tmx"},
        {"maps/town.bin", TiledFormat::Tmj, "maps/town.tmj"},
        {"maps.v2/a.b.bin", TiledFormat::Tmx, "maps.v2/a.b.tmx"},
        {"town", TiledFormat::Tmj, "town.tmj"},
    };
    for (const auto& [target, format, path] : cases) EXPECT_EQ(TiledMapPath(target, format), path);
}

TEST(TemplateTilesetPath, LiesInTheMapsFolder) {
    // The tileset takes a fixed file name in the map's folder. A backslash is not a separator
    // here, so "a\\b.bin" lies in the current folder.
    const std::pair<const char*, const char*> cases[] = {
        {"town.bin", "korvane-tileset.png"},
        {"maps/town.tmx", "maps/korvane-tileset.png"},
        {"/srv/maps.v2/town", "/srv/maps.v2/korvane-tileset.png"},
        {"a\\b.bin", "korvane-tileset.png"},
    };
    for (const auto& [map, path] : cases) EXPECT_EQ(TemplateTilesetPath(map), path) << map;
}

TEST(TiledFormatOf, KnowsBothExtensionsInAnyCase) {
    // The extension is compared without regard to case. ".json", a bare "tmx", a folder named
    // "a.tmx" and a trailing ".bak" are not recognized.
    const std::pair<const char*, std::optional<TiledFormat>> cases[] = {
        {"town.tmx", TiledFormat::Tmx}, {"a/TOWN.TMJ", TiledFormat::Tmj},
        {"t.Tmx", TiledFormat::Tmx},    {"town.json", std::nullopt},
        {"tmx", std::nullopt},          {"a.tmx/town", std::nullopt},
        {"town.tmx.bak", std::nullopt},
    };
    for (const auto& [path, format] : cases) EXPECT_EQ(TiledFormatOf(path), format) << path;
}

// Runs with the working folder at '/', so that relative paths have a known meaning.
class PathFromMapFolderTest : public ::testing::Test {
  protected:
    // The working folder is changed to '/' for each test and restored afterwards, so the change
    // does not leak into other tests.
    void SetUp() override {
        saved_ = std::filesystem::current_path();
        std::filesystem::current_path("/");
    }
    void TearDown() override { std::filesystem::current_path(saved_); }
    std::filesystem::path saved_;
};

TEST_F(PathFromMapFolderTest, RelativeToTheMapsFolder) {
    const std::tuple<const char*, const char*, const char*> cases[] = {
        // map                      tileset                    as the map refers to it
        {"town.tmx", "korvane-tileset.png", "korvane-tileset.png"},
        {"maps/town.tmx", "maps/korvane-tileset.png", "korvane-tileset.png"},
        {"maps/town.tmx", "art/tiles.png", "../art/tiles.png"},
        {"maps/deep/town.tmx", "tiles.png", "../../tiles.png"},
        {"town.tmx", "art/deep/tiles.png", "art/deep/tiles.png"},
        {"./maps/./town.tmx", "maps/../art/./tiles.png", "../art/tiles.png"},
        {"maps//town.tmx", "maps///tiles.png", "tiles.png"},
        {"/srv/maps/town.tmx", "/srv/art/tiles.png", "../art/tiles.png"},
        {"/srv/maps/town.tmx", "/srv/maps/tiles.png", "tiles.png"},
        {"/srv/maps/town.tmx", "/tiles.png", "../../tiles.png"},
        {"/srv/maps/town.tmx", "srv/art/tiles.png", "../art/tiles.png"}, // against '/'
        {"srv/maps/town.tmx", "/srv/tiles.png", "../tiles.png"},
        {"/town.tmx", "/a b/t&i\u00e9.png", "a b/t&i\u00e9.png"},
        {"/a/../b/town.tmx", "/b/tiles.png", "tiles.png"},
        {"town.tmx", "tiles:v2.png", "./tiles:v2.png"},
        {"town.tmx", "c:/tiles.png", "./c:/tiles.png"},
        {"town.tmx", "http://x.png", "./http:/x.png"},
        {"maps/town.tmx", "a:b/tiles.png", "../a:b/tiles.png"},
        {"town.tmx", "art/tiles:v2.png", "art/tiles:v2.png"},
    };
    for (const auto& [map, tileset, relative] : cases)
        EXPECT_EQ(PathFromMapFolder(map, tileset), relative) << map << " -> " << tileset;
}

// Either path being empty is an error and not a silent "." or "".
TEST_F(PathFromMapFolderTest, RefusesEmptyPaths) {
    EXPECT_THROW(PathFromMapFolder("", "tiles.png"), std::runtime_error);
    EXPECT_THROW(PathFromMapFolder("town.tmx", ""), std::runtime_error);
}

// The tileset image, art/sheet.png, is never created; the saved maps still refer to it as
// "../art/sheet.png", with the set name "sheet".
TEST(SaveTiledMap, WritesTheMapReferringToTheTilesetFromItsFolder) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "maps");
    for (TiledFormat format : {TiledFormat::Tmx, TiledFormat::Tmj}) {
        const std::string path = TiledMapPath(dir.Path("maps/town.bin"), format);
        TiledTileset set = SmallTileset();
        set.image = dir.Path("art/sheet.png");
        SaveTiledMap(path, format, SmallMap(), set);
        set.image = "../art/sheet.png";
        EXPECT_EQ(Parse(format, ReadFile(path)),
                  Expected(SmallMap(), set, "sheet", {1, 2, 8, 256, 149, 25}));
    }
    std::vector<std::string> written;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "maps"))
        written.push_back(entry.path().filename().string());
    std::sort(written.begin(), written.end());
    // Only the two maps appear in the folder, so saving leaves no temporary or extra files beside
    // them.
    EXPECT_EQ(written, (std::vector<std::string>{"town.tmj", "town.tmx"}));
}

TEST(SaveTiledMap, FailureNamesTheFileAndWritesNothing) {
    TempDir dir;
    TiledTileset set = SmallTileset();
    set.image = dir.Path("sheet.png");
    try {
        // The folder "missing" does not exist, so the write fails, and the message must name the
        // map file.
        SaveTiledMap(dir.Path("missing/town.tmx"), TiledFormat::Tmx, SmallMap(), set);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(dir.Path("missing/town.tmx")), std::string::npos);
    }
    // 63 is not a multiple of the tile width 16, so this tileset is refused. The message still
    // starts with "Cannot write <path>: ".
    set.imageWidth = 63;
    try {
        SaveTiledMap(dir.Path("town.tmj"), TiledFormat::Tmj, SmallMap(), set);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Cannot write " + dir.Path("town.tmj") + ": ", 0), 0u)
            << e.what();
    }
    // Neither failure leaves any file behind, partial or complete.
    EXPECT_TRUE(dir.Entries().empty());
}

TEST(ReferToTileset, ChecksWhatTheMapCanReferToBeforeAnythingIsWritten) {
    TempDir dir;
    TiledTileset set = SmallTileset();
    set.image = dir.Path("art/sheet.png");
    // The returned copy has the image path rewritten relative to the map's folder. The sizes are
    // kept, and no file is written.
    const TiledTileset referred = ReferToTileset(dir.Path("maps/town.tmx"), TiledFormat::Tmx, set);
    EXPECT_EQ(referred.image, "../art/sheet.png");
    EXPECT_EQ(referred.imageWidth, set.imageWidth);
    EXPECT_EQ(referred.tileHeight, set.tileHeight);

    set.image = dir.Path("bell\x07.png");
    // The BEL byte makes only TMX refuse; TMJ accepts the same path.
    EXPECT_THROW(ReferToTileset(dir.Path("town.tmx"), TiledFormat::Tmx, set), std::runtime_error);
    EXPECT_NO_THROW(ReferToTileset(dir.Path("town.tmj"), TiledFormat::Tmj, set));
    set.image = dir.Path("sheet.png");
    // A tile width of 7 does not divide the image width 64, so both formats throw.
    set.tileWidth = 7;
    EXPECT_THROW(ReferToTileset(dir.Path("town.tmj"), TiledFormat::Tmj, set), std::runtime_error);
    EXPECT_TRUE(dir.Entries().empty());
}

TEST(WriteFileIfChanged, WritesOnlyWhatDiffers) {
    TempDir dir;
    const std::string path = dir.Path("korvane-tileset.png");
    const std::vector<std::uint8_t> bytes = {1, 2, 3, 4};
    // The return value is true when the file was written; the file did not exist before.
    EXPECT_TRUE(WriteFileIfChanged(path, bytes));
    EXPECT_EQ(ReadFile(path), bytes);

    // The same bytes leave the file alone: its inode and time stamp stay.
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
    struct stat before {};
    ::stat(path.c_str(), &before);
    EXPECT_FALSE(WriteFileIfChanged(path, bytes));
    struct stat after {};
    ::stat(path.c_str(), &after);
    // The same inode shows that the file was not replaced by a new one, for example through a
    // rename.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, 1000000000);

    // Other bytes, a longer or a shorter file, are replaced.
    const std::vector<std::vector<std::uint8_t>> others = {
        {1, 2, 3, 5}, {1, 2, 3, 4, 5}, {1, 2}, {}};
    for (const auto& other : others) {
        WriteFile(path, other);
        EXPECT_TRUE(WriteFileIfChanged(path, bytes));
        EXPECT_EQ(ReadFile(path), bytes);
    }
}

TEST(WriteFileIfChanged, NeverWaitsOnAFifo) {
    TempDir dir;
    const std::string path = dir.Path("korvane-tileset.png");
    // Opening a FIFO to read blocks until a writer appears, so this checks that the comparison
    // never reads it in a way that hangs.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    // The comparison does not block on it; the save then refuses or replaces it.
    const std::vector<std::uint8_t> bytes = {1, 2, 3};
    // Either outcome passes: the FIFO is replaced by a file holding the bytes, or the error names
    // the path.
    try {
        EXPECT_TRUE(WriteFileIfChanged(path, bytes));
        EXPECT_EQ(ReadFile(path), bytes);
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
}

} // namespace
} // namespace korvane::test
