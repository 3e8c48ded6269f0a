/*
 * Cuts PNG sheets into tilesets and checks them. CheckSheet holds the size rules that both the
 * constructor and ReadTilesetSize apply, so a header-only check and a full load refuse the same
 * sheets with the same messages. Each tileset keeps its sheet as RGBA and, where png::ToIndexed
 * gives one, with a palette. FileShowsSheet compares a file's decoded pixels with a tileset's
 * picture.
 */
#include "tileset.hpp"

#include <stdexcept>

namespace korvane::render {

namespace {

std::string Size(int width, int height) {
    return std::to_string(width) + " × " + std::to_string(height);
}

// The tile is checked before the sheet, so the multiple test below never takes a modulo by zero or
// by a negative side.
void CheckSheet(int width, int height, TileSize tile, const std::string& name) {
    if (tile.width < 1 || tile.height < 1 || tile.width > MaxTileSide || tile.height > MaxTileSide)
        throw std::runtime_error("A tile of " + Size(tile.width, tile.height) +
                                 " pixels is outside 1 to " + std::to_string(MaxTileSide) +
                                 " on a side");
    if (width <= 0 || height <= 0)
        throw std::runtime_error(name + " is " + Size(width, height) +
                                 " pixels: it holds no tiles");
    if (width % tile.width != 0 || height % tile.height != 0)
        throw std::runtime_error(name + " is " + Size(width, height) +
                                 " pixels, not a multiple of the tile size " +
                                 Size(tile.width, tile.height));
}

} // namespace

Tileset::Tileset(png::Image picture, TileSize tile, std::string name)
    : name_(std::move(name)), tile_(tile) {
    CheckSheet(picture.width, picture.height, tile, name_);
    // The division is exact, since CheckSheet passed: a 256 × 128 sheet of 16 × 16 tiles gives 16
    // columns and 8 rows.
    columns_ = picture.width / tile.width;
    rows_ = picture.height / tile.height;
    // The indexed copy is taken here because picture may be moved into rgba_ on the next line.
    indexed_ = png::ToIndexed(picture);
    // Moved, not copied, when already RGBA: a large sheet would otherwise be held twice.
    rgba_ = picture.Indexed() ? png::ToRgba(picture) : std::move(picture);
}

Tileset LoadTileset(const std::string& path, TileSize tile) {
    return Tileset(png::ReadFile(path), tile, path);
}

png::Dimensions ReadTilesetSize(const std::string& path, TileSize tile) {
    const png::Dimensions size = png::ReadFileSize(path);
    CheckSheet(size.width, size.height, tile, path);
    return size;
}

bool FileShowsSheet(const std::string& path, const Tileset& sheet) {
    const png::Image& pixels = sheet.Picture();
    try {
        // The header first, so that a sheet of another size is never decoded.
        const png::Dimensions size = png::ReadFileSize(path);
        if (size.width != pixels.width || size.height != pixels.height) return false;
        return png::ReadFile(path).pixels == pixels.pixels;
    } catch (const std::runtime_error&) {
        return false;
    }
}

const Tileset& TemplateTileset() {
    // As a function-local static, the template is drawn on the first call only, and the returned
    // reference stays valid until the program ends.
    static const Tileset kTemplate(DrawTemplateSheet(), TileSize{16, 16}, "the template tileset");
    return kTemplate;
}

} // namespace korvane::render
