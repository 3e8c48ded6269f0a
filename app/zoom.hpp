#pragma once

#include "geometry.hpp"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>

namespace korvane::app {

// A zoom factor: whole steps in (1, 2, 3, ...), halves out (1/2, 1/4, ...), so that
// every cell covers a whole number of screen pixels or an exact fraction of one.
class Zoom {
  public:
    static constexpr int MaxIn = 32;
    static constexpr int MaxOut = 5; // 1/32

    Zoom() = default;

    // n × (n >= 1, beyond the steps' largest where it must be), and 1/2^k.
    static Zoom Times(int n) { return Zoom(std::max(1, n)); }
    static Zoom Over(int k) { return k <= 0 ? Zoom() : Zoom(-k); }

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
    explicit Zoom(int step) : step_(step) {}
    int step_ = 1; // n > 0: ×n; -k: 1/2^k
};

// The cell under a point of an image of size image shown at zoom, its cells blocks of
// image pixels of the same size; none outside the image or without cells.
std::optional<Point> CellAt(Zoom zoom, Size image, Size cells, Point point);

// The zoom at which the Picture view, a pixel per cell, shows a cell as large as the Map
// view at zoom map shows a tile tileWidth wide: the map's scale times the width, rounded
// to whole pixels; below one pixel, the largest half step not above it.
Zoom CellZoom(Zoom map, int tileWidth);

// The largest zoom at which the size drawn at it fits into room (at least the smallest).
Zoom FitDrawn(const std::function<Size(Zoom)>& drawn, Size room);

} // namespace korvane::app
