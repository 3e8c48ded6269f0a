#pragma once

// Maps for the Tiled editor and the engines that load its files, in the two formats
// that Tiled 1.8 reads and writes: TMX (XML) and TMJ (JSON). Both hold the same map:
//
//   map       version "1.8", tiledversion "1.8.2" (the release whose files these follow),
//             orientation "orthogonal", renderorder "right-down", finite (infinite 0),
//             width and height in cells, tilewidth and tileheight in pixels,
//             nextlayerid 2, nextobjectid 1
//   properties
//             "picture" (string): the source picture's file name as the log shows it
//                                 (EscapeText), and noncharacters XML forbids as \xHH
//             "seed" (string): the seed of the generation run, in decimal (a string,
//                              since Tiled's int properties are 32-bit signed)
//             "variants" (string): "local", only for a map whose draws were local
//                                  (a map of scan draws has no such property)
//   tileset   one, embedded: firstgid 1, name (the picture's file name without its
//             extension), tilewidth, tileheight, tilecount, columns, margin 0, spacing 0,
//             and the picture: its path relative to the map file's folder, width, height
//   layer     one tile layer, id 1, named "tiles", width × height; its data are the
//             global tile ids, row by row from the top, each row from the left:
//             the map file's tile byte + 1 (Tiled keeps 0 for an empty cell)
//
// In the TMX the data are CSV, one line per row; in the TMJ a plain array of numbers.

#include "atomic_save.hpp"
#include "map_snapshot.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

enum class TiledFormat { Tmx, Tmj };

// The tileset picture as a map refers to it. The picture is cut into tiles
// left to right, then top to bottom, with no margin or spacing.
struct TiledTileset {
    std::string image;   // the picture's path, relative to the map file's folder
    int imageWidth = 0;  // pixels
    int imageHeight = 0; // pixels
    int tileWidth = 0;   // pixels
    int tileHeight = 0;  // pixels

    int Columns() const { return tileWidth > 0 ? imageWidth / tileWidth : 0; }
    int TileCount() const { return tileHeight > 0 ? Columns() * (imageHeight / tileHeight) : 0; }
};

// The format a file name asks for by its extension, ".tmx" or ".tmj" (any case).
std::optional<TiledFormat> TiledFormatOf(std::string_view path);

// The map file's target ('maps/town.bin') with ".bin" replaced by ".tmx" or ".tmj"; a
// target without ".bin" gets the extension appended.
std::string TiledMapPath(std::string_view binTarget, TiledFormat format);

// The template tileset that maps made without a tileset of the user's refer to, written
// beside them: the map's folder, then TemplateTilesetName (or NumberedTilesetName for
// the numbered tileset).
inline constexpr const char* TemplateTilesetName = "korvane-tileset.png";
inline constexpr const char* NumberedTilesetName = "korvane-tileset-numbered.png";
std::string TemplateTilesetPath(std::string_view mapPath,
                                std::string_view name = TemplateTilesetName);

// The path by which a map at mapPath refers to file: relative to the map's folder,
// made as Tiled makes it: both paths made absolute against the working folder and
// reduced by their "." and ".." elements, without following links. A first element
// holding ':' gets "./" before it, since Tiled would take it for a URL scheme.
// A file on another drive than the map's (Windows) is named by its absolute path.
// Throws std::runtime_error when either path is empty or the working folder is unknown.
std::string PathFromMapFolder(const std::string& mapPath, const std::string& file);

// The drive ("D:") of a tileset that a map refers to by its absolute path, since it is on
// another drive than the map (Windows only); "" when the map refers to it relatively.
std::string OtherDrive(const TiledTileset& referred);

// The map in the given format, with tileset.image written as it is. Throws
// std::runtime_error when the tileset's sizes do not cut into tiles or the image path
// cannot be held by the format (not UTF-8, or a control character XML forbids).
std::vector<std::uint8_t> TmxBytes(const MapSnapshot& map, const TiledTileset& tileset);
std::vector<std::uint8_t> TmjBytes(const MapSnapshot& map, const TiledTileset& tileset);
std::vector<std::uint8_t> TiledMapBytes(TiledFormat format, const MapSnapshot& map,
                                        const TiledTileset& tileset);

// The tileset as the map at mapPath refers to it: tileset.image, the tileset file's own
// path (absolute, or relative to the working folder), replaced by PathFromMapFolder
// between the real places of the two (links, "." and ".." resolved as far as the paths
// exist), so that the map opened by its real path finds the tileset.
// Throws std::runtime_error naming mapPath when the format cannot refer to it so or the
// sizes do not cut into tiles; checked before anything is written, only a write can
// fail after it.
TiledTileset ReferToTileset(const std::string& mapPath, TiledFormat format,
                            const TiledTileset& tileset);

// Stages the map for mapPath in files, referring to the tileset by ReferToTileset.
// Throws std::runtime_error naming the file and the reason.
void StageTiledMap(FileTransaction& files, const std::string& mapPath, TiledFormat format,
                   const MapSnapshot& map, const TiledTileset& tileset);
// The same in a transaction of its own.
void SaveTiledMap(const std::string& mapPath, TiledFormat format, const MapSnapshot& map,
                  const TiledTileset& tileset);

// For a file that many maps share (the template tileset written beside them): writes
// bytes to path through WriteFileAtomic unless the regular file there already holds
// exactly them, so that its time stamp moves only when it changes. Returns whether it
// wrote. Throws std::runtime_error naming the path and the reason.
bool WriteFileIfChanged(const std::string& path, std::span<const std::uint8_t> bytes);
// Whether path is a regular file holding exactly bytes; anything else counts as different.
bool FileHolds(const std::string& path, std::span<const std::uint8_t> bytes);

} // namespace korvane
