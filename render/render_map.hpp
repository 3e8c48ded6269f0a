#pragma once

#include "map_snapshot.hpp"
#include "png.hpp"
#include "tileset.hpp"

#include <string>
#include <vector>

namespace korvane::render {

inline constexpr int MaxPreviewSide = 16384;
inline constexpr int MaxScale = 8;

// A tile index the tileset does not hold, and the first cell (in scan order) using it.
struct MissingTile {
    int index;
    int x;
    int y;
    friend bool operator==(const MissingTile&, const MissingTile&) = default;
};

struct Preview {
    // Map width × tile width × scale by height likewise. Indexed (the tileset's
    // colours, plus the placeholder's when used) when they fit in 256, RGBA otherwise.
    png::Image image;
    std::vector<MissingTile> missing; // by ascending index
};

// Every cell drawn as the tile of its index, scaled by a whole factor (nearest
// neighbour); an index the tileset lacks is drawn as the placeholder: a magenta
// (255, 0, 255) and black checker, magenta at the tile's top left, whose squares are a
// quarter of the tile on each side (rounded down, at least one pixel), before scaling.
// Throws std::runtime_error, drawing nothing, when the map is empty, the scale is
// outside 1..MaxScale or the picture would be over MaxPreviewSide on a side.
Preview RenderMap(const MapSnapshot& map, const Tileset& tileset, int scale = 1);
// The preview's file: png::Encode's bytes with the mark of a preview (MarkText).
std::vector<std::uint8_t> EncodePreview(const png::Image& image);
// The same preview as EncodePreview(RenderMap(map, tileset, scale).image) gives, byte for
// byte, drawn one row of cells at a time and encoded as it is drawn, the bytes handed to
// write in order; so only one band of pixel rows is held, not the whole picture or its
// file. Returns the missing tiles as RenderMap does. Throws as RenderMap and png::Encode
// do, and passes on what write throws; the bytes already written then make no whole file.
std::vector<MissingTile> StreamPreview(const MapSnapshot& map, const Tileset& tileset, int scale,
                                       const png::Sink& write);

// The placeholder tile RenderMap draws for a missing index, as RGBA pixels row by row.
std::vector<std::uint8_t> PlaceholderRgba(TileSize tile);

// The map in use (TileGrid inside MapWidth × MapHeight).
Preview RenderMap(const Tileset& tileset, int scale = 1);

// The preview's size in pixels, or the reason there can be none, as RenderMap throws it.
struct PreviewSize {
    int width;
    int height;
};
PreviewSize CheckPreviewSize(int mapWidth, int mapHeight, TileSize tile, int scale);

// The indices at or past tileCount the map uses, by ascending index.
std::vector<MissingTile> MissingTiles(const MapSnapshot& map, int tileCount);

// "<tileset> has no tile <index> (first used at (<x>, <y>)): drawn as a placeholder"
std::string Describe(const MissingTile& missing, const Tileset& tileset);
// The same with another outcome after the colon.
std::string Describe(const MissingTile& missing, const std::string& tilesetName,
                     const std::string& outcome);

} // namespace korvane::render
