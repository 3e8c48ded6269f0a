/*
 * Keeps a nearest-neighbour image of the Map view, whole or in part, at one zoom. SetMap copies
 * the tileset's sheet and the map's tiles. It drops the drawn image when the tileset or the map's
 * size changed. Draw then either paints its whole chosen region again (first draw, new zoom, or
 * visible leaving the region) or paints only the cells whose tile differs from drawnTiles_.
 * DrawCell maps each view pixel back to a tile pixel through Zoom::Unscaled. Clear empties
 * everything, after which Draw returns no image.
 */
#include "map_view_image.hpp"

#include "render_map.hpp"

#include <algorithm>
#include <cstring>

namespace korvane::app {

namespace {

// The first view pixel at zoom whose pixel at 1 × is at or past pixel.
int FirstAt(Zoom zoom, int pixel) {
    // At or above 1 × this is plain scaling. Below it, the division rounds up: with step 4, pixel
    // 10 gives (10 + 3) / 4 = 3.
    if (zoom.Scaled(1) >= 1) return zoom.Scaled(pixel);
    const int step = zoom.Unscaled(1);
    return (pixel + step - 1) / step;
}

// Worked in long long, so a large view's pixel count cannot overflow int.
long long Area(const Rect& r) { return 1LL * r.width * r.height; }

} // namespace

void MapViewImage::SetMap(const MapSnapshot& map, const render::Tileset& tileset) {
    const render::TileSize tile = tileset.Tile();
    const png::Image& sheet = tileset.Picture();
    // The sheets are compared byte by byte. A tileset whose pixels changed counts as another one.
    const bool sameTileset = tile == tile_ && tileset.Columns() == columns_ &&
                             tileset.TileCount() == tileCount_ && sheet.pixels == sheet_;
    if (!sameTileset) {
        tile_ = tile;
        columns_ = tileset.Columns();
        tileCount_ = tileset.TileCount();
        sheet_ = sheet.pixels;
        sheetStride_ = static_cast<std::size_t>(sheet.width) * 4;
        // The placeholder depends only on the tile size, so it is made again only with a new
        // tileset.
        placeholder_ = render::PlaceholderRgba(tile);
    }
    // A same-sized map with the same tileset keeps drawn_, so the next Draw repaints only the
    // cells whose tile changed.
    if (!sameTileset || Size{map.width, map.height} != cells_) drawn_ = false;
    cells_ = {map.width, map.height};
    tiles_ = map.tiles;
    // Tiles are padded or cut to width × height, negative sides counting as 0, so that Draw's
    // indexing stays inside the vector.
    tiles_.resize(static_cast<std::size_t>(std::max(0, map.width)) * std::max(0, map.height));
}

void MapViewImage::Clear() {
    cells_ = {};
    tiles_.clear();
    drawn_ = false;
    image_ = {};
}

Size MapViewImage::ViewSize(Zoom zoom) const {
    const Size pixels = Pixels();
    return {std::max(1, zoom.Scaled(pixels.width)), std::max(1, zoom.Scaled(pixels.height))};
}

Rect MapViewImage::ChooseRegion(Size view, Rect visible) const {
    const Rect all({0, 0}, view);
    // The whole view is kept when it has at most 1 << 22 = 4,194,304 pixels.
    if (Area(all) <= WholePixels) return all;
    // Some room around what is visible, so that a little scrolling draws nothing again.
    for (const int part : {2, 4}) {
        // Margins of a half, then a quarter, of the visible size are tried on each side. Visible
        // 1000 × 800 grows to 2000 × 1600, then to 1500 × 1200, each clipped to the view.
        const int dx = visible.width / part, dy = visible.height / part;
        const Rect grown =
            Rect(visible.x - dx, visible.y - dy, visible.width + 2 * dx, visible.height + 2 * dy) &
            all;
        if (Area(grown) <= WholePixels) return grown;
    }
    // Visible alone is returned even when it exceeds WholePixels.
    return visible;
}

MapViewImage::Region MapViewImage::Draw(Zoom zoom, Rect visible) {
    cellsDrawn_ = 0;
    if (Empty()) return {};
    const Size view = ViewSize(zoom);
    Rect wanted = visible & Rect({0, 0}, view);
    // When visible misses the view entirely, a 1 × 1 region at the origin is drawn so that there
    // is always an image.
    if (wanted.Empty()) wanted = Rect(0, 0, 1, 1);
    // A first draw, a new zoom or a visible part outside the region repaints the whole region.
    // Anything else repaints only changed cells.
    if (!drawn_ || zoom != zoom_ || !region_.Contains(wanted)) {
        zoom_ = zoom;
        region_ = ChooseRegion(view, wanted);
        image_.width = region_.width;
        image_.height = region_.height;
        image_.pixels.resize(static_cast<std::size_t>(Area(region_)) * 4);
        // The region's corners are mapped back to 1 × pixels and then to cells. The right and
        // bottom cells are clamped to the last cell, since the at-least-one-pixel view can reach
        // past the map.
        const int left = zoom.Unscaled(region_.x) / tile_.width;
        const int top = zoom.Unscaled(region_.y) / tile_.height;
        const int right =
            std::min(cells_.width - 1, zoom.Unscaled(region_.Right() - 1) / tile_.width);
        const int bottom =
            std::min(cells_.height - 1, zoom.Unscaled(region_.Bottom() - 1) / tile_.height);
        for (int cy = top; cy <= bottom; ++cy)
            for (int cx = left; cx <= right; ++cx) DrawCell(cx, cy);
        // This records the tiles the image now shows, for the changed-cell pass.
        drawnTiles_ = tiles_;
        drawn_ = true;
    } else if (drawnTiles_ != tiles_) {
        for (int cy = 0; cy < cells_.height; ++cy)
            for (int cx = 0; cx < cells_.width; ++cx) {
                const std::size_t i = static_cast<std::size_t>(cy) * cells_.width + cx;
                if (tiles_[i] == drawnTiles_[i]) continue;
                DrawCell(cx, cy);
                drawnTiles_[i] = tiles_[i];
            }
    }
    return {&image_, region_.At()};
}

void MapViewImage::DrawCell(int cx, int cy) {
    const int tw = tile_.width, th = tile_.height;
    // The cell covers view pixels from FirstAt of its left edge up to FirstAt of the next cell's,
    // clipped to the region. Below 1 ×, a cell may cover no pixel at all and is skipped.
    const int x0 = std::max(FirstAt(zoom_, cx * tw), region_.x);
    const int x1 = std::min(FirstAt(zoom_, (cx + 1) * tw), region_.Right());
    const int y0 = std::max(FirstAt(zoom_, cy * th), region_.y);
    const int y1 = std::min(FirstAt(zoom_, (cy + 1) * th), region_.Bottom());
    if (x0 >= x1 || y0 >= y1) return;
    ++cellsDrawn_;
    const std::uint8_t index = tiles_[static_cast<std::size_t>(cy) * cells_.width + cx];
    const std::uint8_t* source = placeholder_.data();
    std::size_t stride = static_cast<std::size_t>(tw) * 4;
    // An index at or past tileCount_ keeps the placeholder and its tw × 4 stride. With columns_ 8,
    // index 19 starts at sheet row 2, column 3.
    if (index < tileCount_) {
        source = sheet_.data() + static_cast<std::size_t>(index / columns_) * th * sheetStride_ +
                 static_cast<std::size_t>(index % columns_) * tw * 4;
        stride = sheetStride_;
    }
    const std::size_t outStride = static_cast<std::size_t>(region_.width) * 4;
    const std::size_t runBytes = static_cast<std::size_t>(x1 - x0) * 4;
    std::uint8_t* out = image_.pixels.data() +
                        static_cast<std::size_t>(y0 - region_.y) * outStride +
                        static_cast<std::size_t>(x0 - region_.x) * 4;
    int lastRow = -1;
    for (int y = y0; y < y1; ++y, out += outStride) {
        // ty is the tile row under this view row. Consecutive view rows on the same tile row copy
        // the row just written, which happens above 1 ×. lastRow starts at -1, so the first row is
        // always drawn.
        const int ty = zoom_.Unscaled(y) - cy * th;
        if (ty == lastRow) {
            std::memcpy(out, out - outStride, runBytes);
            continue;
        }
        lastRow = ty;
        const std::uint8_t* in = source + static_cast<std::size_t>(ty) * stride;
        // At 1 × the run is one copy from the tile row.
        if (zoom_ == Zoom()) {
            std::memcpy(out, in + static_cast<std::size_t>(x0 - cx * tw) * 4, runBytes);
            continue;
        }
        std::uint8_t* pixel = out;
        // Otherwise each view pixel takes the tile pixel under Unscaled(x).
        for (int x = x0; x < x1; ++x, pixel += 4)
            std::memcpy(pixel, in + static_cast<std::size_t>(zoom_.Unscaled(x) - cx * tw) * 4, 4);
    }
}

} // namespace korvane::app
