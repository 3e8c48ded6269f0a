#pragma once

#include "window_placement.hpp"

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <functional>

class QWidget;

namespace korvane::ui {

// Qt's geometry as app's, and back.
inline app::Point ToApp(QPoint p) { return {p.x(), p.y()}; }
inline app::Size ToApp(QSize s) { return {s.width(), s.height()}; }
inline app::Rect ToApp(QRect r) { return {r.x(), r.y(), r.width(), r.height()}; }
inline app::Margins ToApp(QMargins m) { return {m.left(), m.top(), m.right(), m.bottom()}; }
inline QPoint ToQt(app::Point p) { return {p.x, p.y}; }
inline QSize ToQt(app::Size s) { return {s.width, s.height}; }

// Where a top-level window goes, as QWidget's pos() and size() give it: the top left of
// its frame and the size inside the frame.
struct Placement {
    QPoint at;
    QSize size;
    bool operator==(const Placement&) const = default;
};

// app::FitInto and app::Beside in Qt's geometry.
Placement FitInto(QPoint at, QSize size, QMargins frame, QRect room);
Placement Beside(QRect main, QRect menu, QRect log, QSize size, QMargins frame, QRect room);

// The frame margins of a shown window (zero before the window system has framed it).
QMargins FrameMargins(const QWidget* window);

// Calls place once, when the shown window is first exposed: by then the window manager
// has framed it, and place can use the true frame margins. Not called when the window
// has been resized since this call.
void OnceExposed(QWidget* window, std::function<void()> place);

} // namespace korvane::ui
