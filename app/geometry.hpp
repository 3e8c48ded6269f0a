#pragma once

#include <algorithm>

namespace korvane::app {

// Screen geometry in whole pixels, as a window system gives it: a rectangle is its top
// left and its size, and covers nothing when either side is not positive.
struct Point {
    int x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    int width = 0, height = 0;
    bool Empty() const { return width <= 0 || height <= 0; }
    Size operator+(Size o) const { return {width + o.width, height + o.height}; }
    Size operator-(Size o) const { return {width - o.width, height - o.height}; }
    Size BoundedTo(Size o) const { return {std::min(width, o.width), std::min(height, o.height)}; }
    Size ExpandedTo(Size o) const { return {std::max(width, o.width), std::max(height, o.height)}; }
    bool operator==(const Size&) const = default;
};

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    Rect() = default;
    Rect(int x, int y, int width, int height) : x(x), y(y), width(width), height(height) {}
    Rect(Point at, Size size) : x(at.x), y(at.y), width(size.width), height(size.height) {}

    Point At() const { return {x, y}; }
    Size Extent() const { return {width, height}; }
    bool Empty() const { return width <= 0 || height <= 0; }
    int Right() const { return x + width; } // one past the last column
    int Bottom() const { return y + height; }
    // The part both cover (empty when none).
    Rect operator&(const Rect& o) const {
        if (Empty() || o.Empty()) return {};
        const int l = std::max(x, o.x), t = std::max(y, o.y);
        const int r = std::min(Right(), o.Right()), b = std::min(Bottom(), o.Bottom());
        return r > l && b > t ? Rect(l, t, r - l, b - t) : Rect();
    }
    bool Intersects(const Rect& o) const { return !(*this & o).Empty(); }
    bool Contains(const Rect& o) const {
        return !Empty() && !o.Empty() && o.x >= x && o.y >= y && o.Right() <= Right() &&
               o.Bottom() <= Bottom();
    }
    bool operator==(const Rect&) const = default;
};

// A window frame's widths on each side.
struct Margins {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const Margins&) const = default;
};

} // namespace korvane::app
