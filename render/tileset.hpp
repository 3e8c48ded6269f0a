#pragma once

// A tileset is one picture cut into tiles of W × H pixels, left to right, then top to
// bottom, with no margin or spacing: tile t is at column t mod C, row t div C, where
// C = picture width / W.

#include "png.hpp"

#include <optional>
#include <string>
#include <vector>

namespace korvane::render {

inline constexpr int MaxTileSide = 256;

struct TileSize {
    int width = 16;
    int height = 16;
    friend bool operator==(const TileSize&, const TileSize&) = default;
};

class Tileset {
  public:
    // Cuts picture into tiles of the given size. Throws std::runtime_error naming
    // name when a tile side is outside 1..MaxTileSide or a picture side is not a
    // multiple of it (giving both sizes), or the picture is empty.
    Tileset(png::Image picture, TileSize tile, std::string name);

    const std::string& Name() const { return name_; }
    TileSize Tile() const { return tile_; }
    int Columns() const { return columns_; }
    int Rows() const { return rows_; }
    int TileCount() const { return columns_ * rows_; }
    bool Has(int index) const { return index >= 0 && index < TileCount(); }

    // The whole sheet as 8-bit RGBA.
    const png::Image& Picture() const { return rgba_; }
    // The same sheet with a palette, when it has at most 256 colours.
    const std::optional<png::Image>& Indexed() const { return indexed_; }

  private:
    std::string name_;
    TileSize tile_;
    int columns_ = 0;
    int rows_ = 0;
    png::Image rgba_;
    std::optional<png::Image> indexed_;
};

// Reads the PNG file at path (png::ReadFile's limits) and cuts it into tiles.
Tileset LoadTileset(const std::string& path, TileSize tile = {});

// The sheet's width and height from the header of the PNG file at path
// (png::ReadFileSize), checked as LoadTileset checks them against the tile size; the
// pixel data is not read, so damage in it goes unnoticed.
png::Dimensions ReadTilesetSize(const std::string& path, TileSize tile = {});

// Whether the PNG file at path holds exactly sheet's pixels, in whatever bytes (another
// encoder writes the same pixels otherwise); a file that cannot be read does not.
bool FileShowsSheet(const std::string& path, const Tileset& sheet);

// The template: 256 tiles of 16 × 16 pixels on a 16-column sheet, drawn by code.
// Its name is "the template tileset".
const Tileset& TemplateTileset();
// The template's sheet (256 × 256, indexed), as examples/tileset.png holds it.
png::Image DrawTemplateSheet();
// The sheet's PNG bytes, the same from every writer, so that one korvane-tileset.png
// beside many maps is rewritten only when the template itself changes.
std::vector<std::uint8_t> TemplateSheetPng();

// The numbered tileset: the template's sheet with each tile's index written centred on
// it from row 5 to row 9 in digits 3 pixels wide, 1 apart, black or white, whichever
// contrasts more with the pixels under them. Its name is "the numbered tileset".
const Tileset& NumberedTileset();
// Its sheet (256 × 256, indexed), as examples/tileset-numbered.png holds it.
png::Image DrawNumberedSheet();
// Its PNG bytes, the same from every writer (as TemplateSheetPng).
std::vector<std::uint8_t> NumberedSheetPng();

} // namespace korvane::render
