/*
 * Steps a zoom through whole factors in and halvings out, maps screen points to cells, matches the
 * Picture view's per-cell zoom to the Map's tiles, and searches downward for the largest zoom that
 * fits.
 */
#include "zoom.hpp"

#include <algorithm>

namespace korvane::app {

Zoom Zoom::In() const {
    Zoom z = *this;
    // From 1/2 (step -1) In jumps to 1 ×, skipping step 0, so 1 × has the single step 1.
    z.step_ = step_ >= 1 ? std::min(step_ + 1, MaxIn) : (step_ == -1 ? 1 : step_ + 1);
    return z;
}

Zoom Zoom::Out() const {
    Zoom z = *this;
    // At 1/32 Out returns the same zoom, which is how FitDrawn knows it cannot go lower.
    z.step_ = step_ > 1 ? step_ - 1 : (step_ == 1 ? -1 : std::max(step_ - 1, -MaxOut));
    return z;
}

Zoom Zoom::Fit(Size picture, Size room) {
    if (picture.Empty()) return {};
    return FitDrawn(
        [picture](Zoom z) {
            return Size{z.Scaled(picture.width), z.Scaled(picture.height)};
        },
        room);
}

std::string Zoom::Text() const {
    return (step_ > 0 ? std::to_string(step_) : "1/" + std::to_string(1 << -step_)) + " ×";
}

std::optional<Point> CellAt(Zoom zoom, Size image, Size cells, Point point) {
    if (image.Empty() || cells.Empty() || point.x < 0 || point.y < 0) return {};
    const int px = zoom.Unscaled(point.x), py = zoom.Unscaled(point.y);
    if (px >= image.width || py >= image.height) return {};
    // For example, a 64-wide image with 4 cells has 16-pixel cells, so image pixel 37 lies in cell
    // 2.
    return Point{px / (image.width / cells.width), py / (image.height / cells.height)};
}

Zoom CellZoom(Zoom map, int tileWidth) {
    tileWidth = std::max(1, tileWidth);
    if (map.Scaled(1) >= 1) return Zoom::Times(map.Scaled(tileWidth));
    const int k = map.Unscaled(1); // 2^k
    // At map zoom 1/4 (k = 4), a 10-wide tile is 2.5 pixels, and (20 + 4) / 8 rounds it to 3 ×.
    if (tileWidth >= k) return Zoom::Times((2 * tileWidth + k) / (2 * k));
    int j = 1;
    while ((k >> j) > tileWidth) ++j;
    return Zoom::Over(j);
}

Zoom FitDrawn(const std::function<Size(Zoom)>& drawn, Size room) {
    Zoom z = Zoom::Times(Zoom::MaxIn);
    for (;;) {
        const Size size = drawn(z);
        // The search starts at 32 × and steps out until the drawn size fits; the smallest zoom is
        // returned even when nothing fits.
        if ((size.width <= room.width && size.height <= room.height) || z == z.Out()) return z;
        z = z.Out();
    }
}

} // namespace korvane::app
