/*
 * Produces Tiled maps from a map snapshot and a tileset. It checks the inputs, writes TMX through
 * a small XML writer or TMJ through nlohmann::json, and stages the result in a FileTransaction.
 * The tileset's image path is first resolved to its real location and made relative to the map's
 * folder, so the map can find it. Names are escaped for display, and a path is refused outright
 * when the format cannot hold it. WriteFileIfChanged compares a file's bytes and skips the atomic
 * write when they already match.
 */
#include "tiled_export.hpp"

#include "escape.hpp"
#include "input_file.hpp"
#include "map_file.hpp"

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace korvane {

namespace {

constexpr const char* FormatVersion = "1.8";
constexpr const char* TiledVersion = "1.8.2";
constexpr const char* LayerName = "tiles";

// The length of the UTF-8 sequence at text[i] and its code point, or 0 when the bytes
// there are not one (overlong forms and surrogates included).
std::size_t DecodeUtf8(std::string_view text, std::size_t i, char32_t& point) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    // Bytes C0 80 decode to 0 with minimum 0x80, so the overlong form returns 0. ED A0 80 decode
    // to 0xD800, a surrogate, and also return 0.
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    char32_t min = 0;
    if (lead < 0x80) {
        point = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, point = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, point = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, point = lead & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text returns 0 before any byte past the end is read.
    if (i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        point = (point << 6) | (byte(i + k) & 0x3F);
    }
    if (point < min || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return 0;
    return length;
}

// Code points XML 1.0 cannot hold at all, not even as a character reference.
bool XmlForbids(char32_t point) {
    // Tab, line feed and carriage return are the only characters below 32 that XML allows.
    return (point < 0x20 && point != '\t' && point != '\n' && point != '\r') || point == 0xFFFE ||
           point == 0xFFFF;
}

// A name as the log shows it (EscapeText), and what XML forbids besides as \xHH too.
std::string DisplayText(std::string_view text) {
    const std::string escaped = EscapeText(text);
    std::string shown;
    for (std::size_t i = 0; i < escaped.size();) {
        char32_t point = 0;
        // An undecodable byte advances by one and is copied as it is.
        const std::size_t length = std::max<std::size_t>(DecodeUtf8(escaped, i, point), 1);
        // Only three-byte sequences are tested, which is where U+FFFE and U+FFFF fall. EF BF BF
        // becomes the text "\xEF\xBF\xBF".
        if (length == 3 && XmlForbids(point)) {
            for (std::size_t k = i; k < i + length; ++k) {
                static constexpr char Hex[] = "0123456789ABCDEF";
                const auto b = static_cast<unsigned char>(escaped[k]);
                shown += {'\\', 'x', Hex[b >> 4], Hex[b & 0xF]};
            }
        } else {
            shown.append(escaped, i, length);
        }
        i += length;
    }
    return shown;
}

// A path must reach the file exactly, so what the format cannot hold is refused.
void CheckPath(std::string_view path, TiledFormat format) {
    for (std::size_t i = 0; i < path.size();) {
        char32_t point = 0;
        const std::size_t length = DecodeUtf8(path, i, point);
        // Every character must decode as UTF-8. Only TMX also refuses characters that XML forbids;
        // TMJ accepts them.
        if (length == 0)
            throw std::runtime_error("the tileset path " + std::string(path) +
                                     " is not UTF-8 text, which Tiled maps require");
        if (format == TiledFormat::Tmx && XmlForbids(point))
            throw std::runtime_error("the tileset path " + std::string(path) +
                                     " holds a character that XML cannot hold");
        i += length;
    }
}

void CheckTileset(const TiledTileset& tileset, TiledFormat format);

void CheckInputs(const MapSnapshot& map, const TiledTileset& tileset, TiledFormat format) {
    CheckTileset(tileset, format);
    // The casts to size_t keep width times height from overflowing int. A 3 x 2 map needs exactly
    // 6 tiles.
    if (map.width < 0 || map.height < 0 ||
        map.tiles.size() !=
            static_cast<std::size_t>(map.width) * static_cast<std::size_t>(map.height))
        throw std::runtime_error("the map holds " + std::to_string(map.tiles.size()) +
                                 " tiles, not " + std::to_string(map.width) + " x " +
                                 std::to_string(map.height));
}

void CheckTileset(const TiledTileset& tileset, TiledFormat format) {
    // The zero checks come first and short-circuit, so the modulo never divides by zero. A 256 x
    // 128 image with 32 x 32 tiles cuts cleanly; a 250 x 128 one does not.
    const bool cuts = tileset.tileWidth > 0 && tileset.tileHeight > 0 && tileset.imageWidth > 0 &&
                      tileset.imageHeight > 0 && tileset.imageWidth % tileset.tileWidth == 0 &&
                      tileset.imageHeight % tileset.tileHeight == 0;
    if (!cuts)
        throw std::runtime_error(
            "the tileset " + tileset.image + " of " + std::to_string(tileset.imageWidth) + " x " +
            std::to_string(tileset.imageHeight) + " pixels does not cut into tiles of " +
            std::to_string(tileset.tileWidth) + " x " + std::to_string(tileset.tileHeight));
    if (tileset.image.empty()) throw std::runtime_error("the tileset has no path");
    CheckPath(tileset.image, format);
}

std::string TilesetName(const TiledTileset& tileset) {
    const std::string stem = std::filesystem::path(tileset.image).stem().string();
    // "tiles/grass.png" gives "grass". An empty stem falls back to "tileset".
    return stem.empty() ? "tileset" : DisplayText(stem);
}

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Text for an XML attribute value or element: '&', '<' and '"' (and '>' in an element)
// as entities, other characters below 32 as two-digit references, but for the line
// breaks and tabs an element keeps. The same bytes pugixml writes, on every platform.
void AppendEscaped(std::string& out, std::string_view text, bool attribute) {
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        // In an attribute, a tab becomes "&#09;"; in an element, it stays as it is. Byte 27
        // becomes "&#27;" in both.
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>' && !attribute) out += "&gt;";
        else if (c == '"' && attribute) out += "&quot;";
        else if (b < 32 && (attribute || (c != '\t' && c != '\n' && c != '\r')))
            out +=
                {'&', '#', static_cast<char>('0' + b / 10), static_cast<char>('0' + b % 10), ';'};
        else out += c;
    }
}

// An XML document indented by one space per level, as Tiled's own files are.
class XmlWriter {
  public:
    XmlWriter() { out_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"; }

    XmlWriter& Open(std::string_view name) {
        // Closes a start tag still waiting for its '>' before the child element begins on its own
        // line.
        CloseStart();
        out_.append(depth_, ' ');
        out_ += '<';
        out_ += name;
        open_.emplace_back(name);
        started_ = true;
        ++depth_;
        return *this;
    }
    XmlWriter& Attribute(std::string_view name, std::string_view value) {
        out_ += ' ';
        out_ += name;
        out_ += "=\"";
        AppendEscaped(out_, value, true);
        out_ += '"';
        return *this;
    }
    XmlWriter& Attribute(std::string_view name, long long value) {
        return Attribute(name, std::to_string(value));
    }
    // Text as the element's only content, on its line.
    void Text(std::string_view text) {
        // Closes the start tag inline and sets inline_, so Close writes the end tag straight after
        // the text with no indentation.
        out_ += '>';
        started_ = false;
        AppendEscaped(out_, text, false);
        inline_ = true;
    }
    void Close() {
        // Decremented first, so the end tag lines up with its start tag.
        --depth_;
        if (started_) {
            // An element with no children and no text is written self-closed.
            out_ += " />\n";
        } else {
            if (!inline_) out_.append(depth_, ' ');
            out_ += "</" + open_.back() + ">\n";
        }
        open_.pop_back();
        started_ = inline_ = false;
    }
    std::vector<std::uint8_t> Bytes() const { return {out_.begin(), out_.end()}; }

  private:
    void CloseStart() {
        if (started_) out_ += ">\n";
        started_ = false;
    }

    std::string out_;
    std::vector<std::string> open_;
    std::size_t depth_ = 0;
    bool started_ = false; // a start tag not yet closed by '>'
    bool inline_ = false;  // the open element's text is on its start tag's line
};

} // namespace

std::optional<TiledFormat> TiledFormatOf(std::string_view path) {
    // "Maps/Town.TMX" gives ".tmx", which is TMX. In "dir.tmx/map" the last match is a separator,
    // so there is no format.
    const std::size_t dot = path.find_last_of(std::string(".") + PathSeparators);
    if (dot == std::string_view::npos || path[dot] != '.') return std::nullopt;
    std::string extension(path.substr(dot));
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (extension == ".tmx") return TiledFormat::Tmx;
    if (extension == ".tmj") return TiledFormat::Tmj;
    return std::nullopt;
}

std::string TiledMapPath(std::string_view binTarget, TiledFormat format) {
    // "town.bin" gives "town.tmx" or "town.tmj". "town" gets the extension appended.
    if (binTarget.ends_with(".bin")) binTarget.remove_suffix(4);
    return std::string(binTarget) + (format == TiledFormat::Tmx ? ".tmx" : ".tmj");
}

std::string TemplateTilesetPath(std::string_view mapPath, std::string_view name) {
    // "maps/town.tmx" with "tiles.png" gives "maps/tiles.png". A map path with no separator gives
    // the bare name.
    const std::size_t slash = mapPath.find_last_of(PathSeparators);
    return std::string(slash == std::string_view::npos ? std::string_view()
                                                       : mapPath.substr(0, slash + 1)) +
           std::string(name);
}

std::string PathFromMapFolder(const std::string& mapPath, const std::string& file) {
    namespace fs = std::filesystem;
    if (mapPath.empty() || file.empty())
        throw std::runtime_error("no path to make relative for " +
                                 (mapPath.empty() ? "the map" : mapPath));
    fs::path working;
    // The working folder is read only when one of the paths is relative.
    if (fs::path(mapPath).is_relative() || fs::path(file).is_relative()) {
        std::error_code error;
        working = fs::current_path(error);
        if (error) throw std::runtime_error("the working folder is unknown: " + error.message());
    }
    const auto absolute = [&](const std::string& p) {
        const fs::path path(p);
        return (path.is_relative() ? working / path : path).lexically_normal();
    };
    const fs::path folder = absolute(mapPath).parent_path();
    // No relative path leads to another drive (Windows): the map names it whole.
    const auto drive = [](const fs::path& path) {
        std::string name = path.root_name().string();
        for (char& c : name)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return name;
    };
    // "C:/maps/town.tmx" with "D:/art/t.png" returns "D:/art/t.png" whole. Drive letters compare
    // case-blind.
    if (drive(absolute(file)) != drive(folder)) return absolute(file).generic_string();
    std::string relative = absolute(file).lexically_relative(folder).generic_string();
    // Tiled reads a first element holding ':' ("tiles:v2.png") as a URL scheme.
    if (relative.substr(0, relative.find('/')).find(':') != std::string::npos)
        relative.insert(0, "./");
    return relative;
}

std::string OtherDrive(const TiledTileset& referred) {
    // The image's root name, such as "D:" on Windows.
    return std::filesystem::path(referred.image).root_name().string();
}

std::vector<std::uint8_t> TmxBytes(const MapSnapshot& map, const TiledTileset& tileset) {
    CheckInputs(map, tileset, TiledFormat::Tmx);
    XmlWriter xml;
    // nextlayerid is 2 because the only layer has id 1.
    xml.Open("map")
        .Attribute("version", FormatVersion)
        .Attribute("tiledversion", TiledVersion)
        .Attribute("orientation", "orthogonal")
        .Attribute("renderorder", "right-down")
        .Attribute("width", map.width)
        .Attribute("height", map.height)
        .Attribute("tilewidth", tileset.tileWidth)
        .Attribute("tileheight", tileset.tileHeight)
        .Attribute("infinite", 0)
        .Attribute("nextlayerid", 2)
        .Attribute("nextobjectid", 1);

    xml.Open("properties");
    const auto property = [&](const char* name, const std::string& value) {
        xml.Open("property").Attribute("name", name).Attribute("value", value);
        xml.Close();
    };
    property("picture", DisplayText(map.pictureName));
    property("seed", std::to_string(map.seed));
    if (map.variants != Variants::Scan)
        property("variants", std::string(VariantsName(map.variants)));
    xml.Close();

    xml.Open("tileset")
        .Attribute("firstgid", 1)
        .Attribute("name", TilesetName(tileset))
        .Attribute("tilewidth", tileset.tileWidth)
        .Attribute("tileheight", tileset.tileHeight)
        .Attribute("tilecount", tileset.TileCount())
        .Attribute("columns", tileset.Columns());
    xml.Open("image")
        .Attribute("source", tileset.image)
        .Attribute("width", tileset.imageWidth)
        .Attribute("height", tileset.imageHeight);
    xml.Close();
    xml.Close();

    xml.Open("layer")
        .Attribute("id", 1)
        .Attribute("name", LayerName)
        .Attribute("width", map.width)
        .Attribute("height", map.height);
    xml.Open("data").Attribute("encoding", "csv");
    // One line per row, as Tiled writes it: a comma after every id but the last.
    std::string csv = "\n";
    csv.reserve(map.tiles.size() * 4 + 2);
    for (std::size_t i = 0; i < map.tiles.size(); ++i) {
        // firstgid is 1, so tile 0 is written as gid 1; gid 0 in Tiled means an empty cell.
        csv += std::to_string(map.tiles[i] + 1);
        if (i + 1 < map.tiles.size()) csv += ',';
        // For width 2 and tiles {0,1,2,3} the text is "\n1,2,\n3,4\n". The modulo never meets
        // width 0, since CheckInputs allows width 0 only with no tiles.
        if ((i + 1) % static_cast<std::size_t>(map.width) == 0) csv += '\n';
    }
    // Empty tiles give "\n\n", so the closing tag still starts on its own line.
    if (map.tiles.empty()) csv += '\n';
    xml.Text(csv);
    xml.Close();
    xml.Close();
    // Closes data, then layer, then map.
    xml.Close();
    return xml.Bytes();
}

std::vector<std::uint8_t> TmjBytes(const MapSnapshot& map, const TiledTileset& tileset) {
    CheckInputs(map, tileset, TiledFormat::Tmj);
    using nlohmann::json;
    json layer = {
        {"height", map.height},
        {"id", 1},
        {"name", LayerName},
        {"opacity", 1},
        {"type", "tilelayer"},
        {"visible", true},
        {"width", map.width},
        {"x", 0},
        {"y", 0},
    };
    const json set = {
        {"columns", tileset.Columns()},     {"firstgid", 1},
        {"image", tileset.image},           {"imageheight", tileset.imageHeight},
        {"imagewidth", tileset.imageWidth}, {"margin", 0},
        {"name", TilesetName(tileset)},     {"spacing", 0},
        {"tilecount", tileset.TileCount()}, {"tileheight", tileset.tileHeight},
        {"tilewidth", tileset.tileWidth},
    };
    json properties = json::array({
        {{"name", "picture"}, {"type", "string"}, {"value", DisplayText(map.pictureName)}},
        {{"name", "seed"}, {"type", "string"}, {"value", std::to_string(map.seed)}},
    });
    if (map.variants != Variants::Scan)
        properties.push_back({{"name", "variants"},
                              {"type", "string"},
                              {"value", std::string(VariantsName(map.variants))}});
    // The layer's data go in last and are moved, never copied: they are most of the map.
    std::vector<int> gids(map.tiles.begin(), map.tiles.end());
    for (int& gid : gids) ++gid;
    // Moved in, so the gid vector is not copied.
    layer["data"] = std::move(gids);
    json root = {
        {"compressionlevel", -1},
        {"height", map.height},
        {"infinite", false},
        {"nextlayerid", 2},
        {"nextobjectid", 1},
        {"orientation", "orthogonal"},
        {"properties", properties},
        {"renderorder", "right-down"},
        {"tiledversion", TiledVersion},
        {"tileheight", tileset.tileHeight},
        {"tilesets", json::array({set})},
        {"tilewidth", tileset.tileWidth},
        {"type", "map"},
        {"version", FormatVersion},
        {"width", map.width},
    };
    root["layers"] = json::array();
    root["layers"].push_back(std::move(layer));
    // Compact JSON on one line, followed by a newline.
    return Bytes(root.dump() + '\n');
}

std::vector<std::uint8_t> TiledMapBytes(TiledFormat format, const MapSnapshot& map,
                                        const TiledTileset& tileset) {
    return format == TiledFormat::Tmx ? TmxBytes(map, tileset) : TmjBytes(map, tileset);
}

TiledTileset ReferToTileset(const std::string& mapPath, TiledFormat format,
                            const TiledTileset& tileset) {
    try {
        // Between the real places, so that a map opened by its real path finds its
        // tileset whatever links the paths went through.
        const auto real = [](const std::string& path) {
            std::error_code error;
            // weakly_canonical follows links in the part of the path that exists and keeps the
            // rest as written.
            std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
            if (error) throw std::runtime_error(path + ": " + error.message());
            return resolved.string();
        };
        TiledTileset referred = tileset;
        referred.image = PathFromMapFolder(real(mapPath), real(tileset.image));
        // Checked again because the image path has changed and must still be non-empty and
        // encodable in the format.
        CheckTileset(referred, format);
        return referred;
    } catch (const std::runtime_error& e) {
        // Every error comes back naming the map file.
        throw std::runtime_error("Cannot write " + mapPath + ": " + e.what());
    }
}

void StageTiledMap(FileTransaction& files, const std::string& mapPath, TiledFormat format,
                   const MapSnapshot& map, const TiledTileset& tileset) {
    const TiledTileset referred = ReferToTileset(mapPath, format, tileset);
    std::vector<std::uint8_t> bytes;
    try {
        bytes = TiledMapBytes(format, map, referred);
    } catch (const std::runtime_error& e) {
        throw std::runtime_error("Cannot write " + mapPath + ": " + e.what());
    }
    files.Stage(mapPath, bytes);
}

void SaveTiledMap(const std::string& mapPath, TiledFormat format, const MapSnapshot& map,
                  const TiledTileset& tileset) {
    FileTransaction files;
    StageTiledMap(files, mapPath, format, map, tileset);
    files.Commit();
}

// Reading never blocks on a FIFO and reads no more than bytes.size() + 1.
bool FileHolds(const std::string& path, std::span<const std::uint8_t> bytes) {
    try {
        const InputFile file(path);
        if (file.Size() != bytes.size()) return false;
        // One byte more than expected is read, so a file that grew after Size() returns more than
        // bytes.size() and compares unequal.
        std::vector<std::uint8_t> held(bytes.size() + 1);
        return file.ReadAt(0, held.data(), held.size()) == bytes.size() &&
               std::equal(bytes.begin(), bytes.end(), held.begin());
    } catch (const std::runtime_error&) {
        // Any read error, a missing file included, counts as different, so the file gets written.
        return false;
    }
}

// Returns true only when the file was written.
bool WriteFileIfChanged(const std::string& path, std::span<const std::uint8_t> bytes) {
    if (FileHolds(path, bytes)) return false;
    WriteFileAtomic(path, bytes);
    return true;
}

} // namespace korvane
