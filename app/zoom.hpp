#pragma once

#include "geometry.hpp"

#include <optional>
#include <string>

namespace korvane::app {

// A zoom factor: whole steps in (1, 2, 3, ...), halves out (1/2, 1/4, ...), so that
// every cell covers a whole number of screen pixels or an exact fraction of one.
class Zoom {
  public:
    static constexpr int MaxIn = 32;
    static constexpr int MaxOut = 5; // 1/32

    Zoom In() const;
    Zoom Out() const;
    // The largest zoom at which a picture of size fits into room (at least the smallest).
    static Zoom Fit(Size picture, Size room);

    int Scaled(int pixels) const { return step_ > 0 ? pixels * step_ : pixels >> -step_; }
    // The picture pixel under a screen pixel.
    int Unscaled(int screen) const { return step_ > 0 ? screen / step_ : screen << -step_; }
    // "2 ×", "1/4 ×" (UTF-8).
    std::string Text() const;
    bool operator==(const Zoom&) const = default;

  private:
    int step_ = 1; // n > 0: ×n; -k: 1/2^k
};

// The cell under a point of an image of size image shown at zoom, its cells blocks of
// image pixels of the same size; none outside the image or without cells.
std::optional<Point> CellAt(Zoom zoom, Size image, Size cells, Point point);

} // namespace korvane::app
