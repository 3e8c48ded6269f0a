#include "tiled_export.hpp"

#include "escape.hpp"
#include "map_file.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane {

namespace {

constexpr const char* FormatVersion = "1.8";
constexpr const char* TiledVersion = "1.8.2";
constexpr const char* LayerName = "tiles";

// The length of the UTF-8 sequence at text[i] and its code point, or 0 when the bytes
// there are not one (overlong forms and surrogates included).
std::size_t DecodeUtf8(std::string_view text, std::size_t i, char32_t& point) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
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
    return (point < 0x20 && point != '\t' && point != '\n' && point != '\r') || point == 0xFFFE ||
           point == 0xFFFF;
}

// A name as the log shows it (EscapeText), and what XML forbids besides as \xHH too.
std::string DisplayText(std::string_view text) {
    const std::string escaped = EscapeText(text);
    std::string shown;
    for (std::size_t i = 0; i < escaped.size();) {
        char32_t point = 0;
        const std::size_t length = std::max<std::size_t>(DecodeUtf8(escaped, i, point), 1);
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
    if (map.width < 0 || map.height < 0 ||
        map.tiles.size() !=
            static_cast<std::size_t>(map.width) * static_cast<std::size_t>(map.height))
        throw std::runtime_error("the map holds " + std::to_string(map.tiles.size()) +
                                 " tiles, not " + std::to_string(map.width) + " x " +
                                 std::to_string(map.height));
}

void CheckTileset(const TiledTileset& tileset, TiledFormat format) {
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
    return stem.empty() ? "tileset" : DisplayText(stem);
}

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

class ByteWriter : public pugi::xml_writer {
  public:
    void write(const void* data, std::size_t size) override {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        out.insert(out.end(), bytes, bytes + size);
    }
    std::vector<std::uint8_t> out;
};

} // namespace

std::optional<TiledFormat> TiledFormatOf(std::string_view path) {
    const std::size_t dot = path.find_last_of("./");
    if (dot == std::string_view::npos || path[dot] != '.') return std::nullopt;
    std::string extension(path.substr(dot));
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (extension == ".tmx") return TiledFormat::Tmx;
    if (extension == ".tmj") return TiledFormat::Tmj;
    return std::nullopt;
}

std::string TiledMapPath(std::string_view binTarget, TiledFormat format) {
    if (binTarget.ends_with(".bin")) binTarget.remove_suffix(4);
    return std::string(binTarget) + (format == TiledFormat::Tmx ? ".tmx" : ".tmj");
}

std::string TemplateTilesetPath(std::string_view mapPath, std::string_view name) {
    const std::size_t slash = mapPath.rfind('/');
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
    std::string relative = absolute(file).lexically_relative(folder).generic_string();
    // Tiled reads a first element holding ':' ("tiles:v2.png") as a URL scheme.
    if (relative.substr(0, relative.find('/')).find(':') != std::string::npos)
        relative.insert(0, "./");
    return relative;
}

std::vector<std::uint8_t> TmxBytes(const MapSnapshot& map, const TiledTileset& tileset) {
    CheckInputs(map, tileset, TiledFormat::Tmx);
    pugi::xml_document doc;
    pugi::xml_node declaration = doc.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "UTF-8";

    pugi::xml_node root = doc.append_child("map");
    root.append_attribute("version") = FormatVersion;
    root.append_attribute("tiledversion") = TiledVersion;
    root.append_attribute("orientation") = "orthogonal";
    root.append_attribute("renderorder") = "right-down";
    root.append_attribute("width") = map.width;
    root.append_attribute("height") = map.height;
    root.append_attribute("tilewidth") = tileset.tileWidth;
    root.append_attribute("tileheight") = tileset.tileHeight;
    root.append_attribute("infinite") = 0;
    root.append_attribute("nextlayerid") = 2;
    root.append_attribute("nextobjectid") = 1;

    pugi::xml_node properties = root.append_child("properties");
    const auto property = [&](const char* name, const std::string& value) {
        pugi::xml_node node = properties.append_child("property");
        node.append_attribute("name") = name;
        node.append_attribute("value") = value.c_str();
    };
    property("picture", DisplayText(map.pictureName));
    property("seed", std::to_string(map.seed));

    pugi::xml_node set = root.append_child("tileset");
    set.append_attribute("firstgid") = 1;
    set.append_attribute("name") = TilesetName(tileset).c_str();
    set.append_attribute("tilewidth") = tileset.tileWidth;
    set.append_attribute("tileheight") = tileset.tileHeight;
    set.append_attribute("tilecount") = tileset.TileCount();
    set.append_attribute("columns") = tileset.Columns();
    pugi::xml_node image = set.append_child("image");
    image.append_attribute("source") = tileset.image.c_str();
    image.append_attribute("width") = tileset.imageWidth;
    image.append_attribute("height") = tileset.imageHeight;

    pugi::xml_node layer = root.append_child("layer");
    layer.append_attribute("id") = 1;
    layer.append_attribute("name") = LayerName;
    layer.append_attribute("width") = map.width;
    layer.append_attribute("height") = map.height;
    pugi::xml_node data = layer.append_child("data");
    data.append_attribute("encoding") = "csv";
    // One line per row, as Tiled writes it: a comma after every id but the last.
    std::string csv = "\n";
    csv.reserve(map.tiles.size() * 4 + 2);
    for (std::size_t i = 0; i < map.tiles.size(); ++i) {
        csv += std::to_string(map.tiles[i] + 1);
        if (i + 1 < map.tiles.size()) csv += ',';
        if ((i + 1) % static_cast<std::size_t>(map.width) == 0) csv += '\n';
    }
    if (map.tiles.empty()) csv += '\n';
    data.append_child(pugi::node_pcdata).set_value(csv.c_str());

    ByteWriter writer;
    doc.save(writer, " ", pugi::format_indent, pugi::encoding_utf8);
    return std::move(writer.out);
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
    const json properties = json::array({
        {{"name", "picture"}, {"type", "string"}, {"value", DisplayText(map.pictureName)}},
        {{"name", "seed"}, {"type", "string"}, {"value", std::to_string(map.seed)}},
    });
    // The layer's data go in last and are moved, never copied: they are most of the map.
    std::vector<int> gids(map.tiles.begin(), map.tiles.end());
    for (int& gid : gids) ++gid;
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
            std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
            if (error) throw std::runtime_error(path + ": " + error.message());
            return resolved.string();
        };
        TiledTileset referred = tileset;
        referred.image = PathFromMapFolder(real(mapPath), real(tileset.image));
        CheckTileset(referred, format);
        return referred;
    } catch (const std::runtime_error& e) {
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
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    bool same = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                static_cast<std::uint64_t>(info.st_size) == bytes.size();
    std::vector<std::uint8_t> held(same ? bytes.size() + 1 : 0);
    std::size_t done = 0;
    while (same && done < held.size()) {
        const ssize_t n = ::read(fd, held.data() + done, held.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return same && done == bytes.size() && std::equal(bytes.begin(), bytes.end(), held.begin());
}

bool WriteFileIfChanged(const std::string& path, std::span<const std::uint8_t> bytes) {
    if (FileHolds(path, bytes)) return false;
    WriteFileAtomic(path, bytes);
    return true;
}

} // namespace korvane
