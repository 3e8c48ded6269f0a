#include "window_placement.hpp"

#include <algorithm>
#include <utility>

namespace korvane::app {

namespace {

Size FrameExtra(Margins frame) { return {frame.left + frame.right, frame.top + frame.bottom}; }

// The frame's size, no larger than room where it can be helped.
Size FrameSize(Size size, Margins frame, Rect room) {
    const Size extra = FrameExtra(frame);
    const Size inner = size.BoundedTo(room.Extent() - extra).ExpandedTo(Size{1, 1});
    return inner + extra;
}

// The top left that keeps a frame of outer size in room, moved as little as possible.
Point Clamped(Point at, Size outer, Rect room) {
    return {std::clamp(at.x, room.x, std::max(room.x, room.Right() - outer.width)),
            std::clamp(at.y, room.y, std::max(room.y, room.Bottom() - outer.height))};
}

long long Covered(Rect a, Rect b) {
    const Rect both = a & b;
    return both.Empty() ? 0 : static_cast<long long>(both.width) * both.height;
}

} // namespace

Placement FitInto(Point at, Size size, Margins frame, Rect room) {
    const Size outer = FrameSize(size, frame, room);
    return {Clamped(at, outer, room), outer - FrameExtra(frame)};
}

Placement Beside(Rect main, Rect menu, Rect log, Size size, Margins frame, Rect room) {
    const Size outer = FrameSize(size, frame, room);
    const Size inner = outer - FrameExtra(frame);
    const int right = main.Right() + WindowGap, left = main.x - WindowGap - outer.width;
    const int below = main.Bottom() + WindowGap, above = main.y - WindowGap - outer.height;
    const Point beside[] = {{right, main.y}, {left, main.y}, {main.x, below}, {main.x, above}};
    for (int i = 0; i < 4; ++i) {
        // Slid along the main window's side, as far as it must to stay on the screen.
        Point at = Clamped(beside[i], outer, room);
        if (i < 2) at.x = beside[i].x;
        else at.y = beside[i].y;
        const Rect placed(at, outer);
        if (room.Contains(placed) && !placed.Intersects(main)) return {at, inner};
    }
    // Covering least is at an edge of the room or just clear of the log or the menu bar
    // on each axis. The menu bar is never covered where it can be helped: a window that
    // stays on top there would hide the menus, which have no shortcuts.
    const int xs[] = {right,
                      left,
                      main.x,
                      room.x,
                      room.Right() - outer.width,
                      menu.Right(),
                      menu.x - outer.width};
    const int ys[] = {main.y,
                      below,
                      above,
                      room.y,
                      room.Bottom() - outer.height,
                      menu.Bottom(),
                      menu.y - outer.height};
    Point best;
    std::pair<long long, long long> least{-1, -1};
    for (const int y : ys)
        for (const int x : xs) {
            const Point at = Clamped({x, y}, outer, room);
            const Rect placed(at, outer);
            const std::pair<long long, long long> covered{Covered(placed, menu),
                                                          Covered(placed, log)};
            if (least.first < 0 || covered < least) {
                least = covered;
                best = at;
            }
        }
    if (least.first > 0) {
        // Too large for any place clear of the menu titles: made as small as it must be
        // to lie on their right or below them, whichever keeps more of it.
        const Size extra = FrameExtra(frame);
        const Size right{std::min(inner.width, room.Right() - menu.Right() - extra.width),
                         inner.height};
        const Size below{inner.width,
                         std::min(inner.height, room.Bottom() - menu.Bottom() - extra.height)};
        auto area = [](Size s) {
            return s.Empty() ? 0LL : static_cast<long long>(s.width) * s.height;
        };
        const Size smaller = area(right) >= area(below) ? right : below;
        if (!smaller.Empty() && !(smaller == inner))
            return Beside(main, menu, log, smaller, frame, room);
    }
    return {best, inner};
}

} // namespace korvane::app
