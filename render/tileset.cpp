#include "tileset.hpp"

#include <stdexcept>

namespace korvane::render {

namespace {

std::string Size(int width, int height) {
    return std::to_string(width) + " × " + std::to_string(height);
}

} // namespace

Tileset::Tileset(png::Image picture, TileSize tile, std::string name)
    : name_(std::move(name)), tile_(tile) {
    if (tile.width < 1 || tile.height < 1 || tile.width > MaxTileSide || tile.height > MaxTileSide)
        throw std::runtime_error("A tile of " + Size(tile.width, tile.height) +
                                 " pixels is outside 1 to " + std::to_string(MaxTileSide) +
                                 " on a side");
    if (picture.width <= 0 || picture.height <= 0)
        throw std::runtime_error(name_ + " is " + Size(picture.width, picture.height) +
                                 " pixels: it holds no tiles");
    if (picture.width % tile.width != 0 || picture.height % tile.height != 0)
        throw std::runtime_error(name_ + " is " + Size(picture.width, picture.height) +
                                 " pixels, not a multiple of the tile size " +
                                 Size(tile.width, tile.height));
    columns_ = picture.width / tile.width;
    rows_ = picture.height / tile.height;
    rgba_ = png::ToRgba(picture);
    indexed_ = png::ToIndexed(picture);
}

Tileset LoadTileset(const std::string& path, TileSize tile) {
    return Tileset(png::ReadFile(path), tile, path);
}

const Tileset& TemplateTileset() {
    static const Tileset kTemplate(DrawTemplateSheet(), TileSize{16, 16}, "the template tileset");
    return kTemplate;
}

} // namespace korvane::render
