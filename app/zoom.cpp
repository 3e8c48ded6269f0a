#include "zoom.hpp"

#include <algorithm>

namespace korvane::app {

Zoom Zoom::In() const {
    Zoom z = *this;
    z.step_ = step_ >= 1 ? std::min(step_ + 1, MaxIn) : (step_ == -1 ? 1 : step_ + 1);
    return z;
}

Zoom Zoom::Out() const {
    Zoom z = *this;
    z.step_ = step_ > 1 ? step_ - 1 : (step_ == 1 ? -1 : std::max(step_ - 1, -MaxOut));
    return z;
}

Zoom Zoom::Fit(Size picture, Size room) {
    Zoom z;
    if (picture.Empty()) return z;
    z.step_ = MaxIn;
    while (!(z == z.Out()) &&
           (z.Scaled(picture.width) > room.width || z.Scaled(picture.height) > room.height))
        z = z.Out();
    return z;
}

std::string Zoom::Text() const {
    return (step_ > 0 ? std::to_string(step_) : "1/" + std::to_string(1 << -step_)) + " ×";
}

std::optional<Point> CellAt(Zoom zoom, Size image, Size cells, Point point) {
    if (image.Empty() || cells.Empty() || point.x < 0 || point.y < 0) return {};
    const int px = zoom.Unscaled(point.x), py = zoom.Unscaled(point.y);
    if (px >= image.width || py >= image.height) return {};
    return Point{px / (image.width / cells.width), py / (image.height / cells.height)};
}

} // namespace korvane::app
