#pragma once

#include "geometry.hpp"
#include "map_snapshot.hpp"
#include "png.hpp"
#include "tileset.hpp"
#include "zoom.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace korvane::app {

// The Map view's pixels at the view's scale, never the whole map at full size: every
// view pixel is the tile pixel under its top left corner (nearest neighbour, nothing
// smoothed; below 1 × the top left pixel of each block), a missing index drawn as
// render::RenderMap's placeholder. The whole view is kept when it has at most
// WholePixels pixels, else only a part around what is visible; a new map of the same
// size with the same tileset draws again only the cells whose tile changed.
class MapViewImage {
  public:
    static constexpr long long WholePixels = 1LL << 22;

    // The map to draw from now on with tileset (copied, as are its tiles).
    void SetMap(const MapSnapshot& map, const render::Tileset& tileset);
    void Clear();
    bool Empty() const { return cells_.Empty(); }
    Size Cells() const { return cells_; }
    // The map's pixels at 1 ×: cells × tile.
    Size Pixels() const { return {cells_.width * tile_.width, cells_.height * tile_.height}; }
    // The view's size at zoom, at least a pixel on each side as the canvas is.
    Size ViewSize(Zoom zoom) const;

    struct Region {
        const png::Image* image = nullptr; // RGBA; null for an empty map
        Point at;                          // its top left in view pixels
    };
    // The view at zoom covering at least visible (in view pixels, clipped to the view);
    // valid until the next call.
    Region Draw(Zoom zoom, Rect visible);
    // The cells the last Draw drew.
    std::size_t CellsDrawn() const { return cellsDrawn_; }

  private:
    Rect ChooseRegion(Size view, Rect visible) const;
    void DrawCell(int cx, int cy);

    Size cells_;
    render::TileSize tile_;
    int columns_ = 0, tileCount_ = 0;
    std::vector<std::uint8_t> sheet_; // RGBA
    std::size_t sheetStride_ = 0;
    std::vector<std::uint8_t> placeholder_;
    std::vector<std::uint8_t> tiles_; // the map to show

    bool drawn_ = false; // whether image_ shows drawnTiles_ at zoom_ with this tileset
    std::vector<std::uint8_t> drawnTiles_;
    Zoom zoom_;
    Rect region_;
    png::Image image_;
    std::size_t cellsDrawn_ = 0;
};

} // namespace korvane::app
