#pragma once

#include "geometry.hpp"

namespace korvane::app {

// Where a top-level window goes: the top left of its frame and the size inside the frame.
struct Placement {
    Point at;
    Size size;
    bool operator==(const Placement&) const = default;
};

// The gap between the main window and the preview beside it.
inline constexpr int WindowGap = 8;

// A window at `at` of `size` inside frame margins `frame`, kept as it is when its frame
// lies wholly in `room` (the screen's available area); otherwise moved just enough to
// lie in it, and made smaller only where the room is smaller than the window.
Placement FitInto(Point at, Size size, Margins frame, Rect room);

// A window of `size` inside `frame`, beside `main` (the main window's frame): on its
// right, else its left, below or above, where it lies wholly in `room` without covering
// main; where none of these has room, wherever in room it covers `log` (the main
// window's log, in screen coordinates) least, nearest to the right of main on a tie,
// among the places that leave `menu` (the main window's menu titles) uncovered; where
// every place covers them, made just small enough to lie on their right or below them,
// whichever keeps more of it (and where neither can, wherever it covers them least).
Placement Beside(Rect main, Rect menu, Rect log, Size size, Margins frame, Rect room);

} // namespace korvane::app
