#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <functional>

class QWidget;

namespace korvane::ui {

// Where a top-level window goes, as QWidget's pos() and size() give it: the top left of
// its frame and the size inside the frame.
struct Placement {
    QPoint at;
    QSize size;
    bool operator==(const Placement&) const = default;
};

// The gap between the main window and the preview beside it.
inline constexpr int WindowGap = 8;

// A window at `at` of `size` inside frame margins `frame`, kept as it is when its frame
// lies wholly in `room` (the screen's available area); otherwise moved just enough to
// lie in it, and made smaller only where the room is smaller than the window.
Placement FitInto(QPoint at, QSize size, QMargins frame, QRect room);

// A window of `size` inside `frame`, beside `main` (the main window's frame): on its
// right, else its left, below or above, where it lies wholly in `room` without covering
// main; where none of these has room, wherever in room it covers `log` (the main
// window's log, in screen coordinates) least, nearest to the right of main on a tie,
// among the places that leave `menu` (the main window's menu bar) uncovered; where
// every place covers the menu bar, wherever it covers it least.
Placement Beside(QRect main, QRect menu, QRect log, QSize size, QMargins frame, QRect room);

// The frame margins of a shown window (zero before the window system has framed it).
QMargins FrameMargins(const QWidget* window);

// Calls place once, when the shown window is first exposed: by then the window manager
// has framed it, and place can use the true frame margins. Not called when the window
// has been resized since this call.
void OnceExposed(QWidget* window, std::function<void()> place);

} // namespace korvane::ui
