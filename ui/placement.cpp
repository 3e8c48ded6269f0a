#include "placement.hpp"

#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <utility>
#include <vector>

namespace korvane::ui {

namespace {

QSize FrameExtra(QMargins frame) {
    return {frame.left() + frame.right(), frame.top() + frame.bottom()};
}

// The frame's size, no larger than room where it can be helped.
QSize FrameSize(QSize size, QMargins frame, QRect room) {
    const QSize extra = FrameExtra(frame);
    const QSize inner = size.boundedTo(room.size() - extra).expandedTo(QSize(1, 1));
    return inner + extra;
}

// The top left that keeps a frame of outer size in room, moved as little as possible.
QPoint Clamped(QPoint at, QSize outer, QRect room) {
    return {std::clamp(at.x(), room.left(),
                       std::max(room.left(), room.x() + room.width() - outer.width())),
            std::clamp(at.y(), room.top(),
                       std::max(room.top(), room.y() + room.height() - outer.height()))};
}

long long Covered(QRect a, QRect b) {
    const QRect both = a & b;
    return both.isEmpty() ? 0 : static_cast<long long>(both.width()) * both.height();
}

class ExposeWatch : public QObject {
  public:
    ExposeWatch(QWidget* window, std::function<void()> place)
        : QObject(window), window_(window), place_(std::move(place)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && window_->windowHandle()->isExposed()) {
            watched->removeEventFilter(this);
            // After the expose is handled: moving a window inside its own expose is
            // left to chance on some window systems.
            QTimer::singleShot(0, window_, place_);
            deleteLater();
        }
        return false;
    }

  private:
    QWidget* window_;
    std::function<void()> place_;
};

} // namespace

Placement FitInto(QPoint at, QSize size, QMargins frame, QRect room) {
    const QSize outer = FrameSize(size, frame, room);
    return {Clamped(at, outer, room), outer - FrameExtra(frame)};
}

Placement Beside(QRect main, QRect menu, QRect log, QSize size, QMargins frame, QRect room) {
    const QSize outer = FrameSize(size, frame, room);
    const QSize inner = outer - FrameExtra(frame);
    const int right = main.x() + main.width() + WindowGap,
              left = main.x() - WindowGap - outer.width();
    const int below = main.y() + main.height() + WindowGap,
              above = main.y() - WindowGap - outer.height();
    const QPoint beside[] = {
        {right, main.y()}, {left, main.y()}, {main.x(), below}, {main.x(), above}};
    for (int i = 0; i < 4; ++i) {
        // Slid along the main window's side, as far as it must to stay on the screen.
        QPoint at = Clamped(beside[i], outer, room);
        if (i < 2) at.setX(beside[i].x());
        else at.setY(beside[i].y());
        const QRect placed(at, outer);
        if (room.contains(placed) && !placed.intersects(main)) return {at, inner};
    }
    // Covering least is at an edge of the room or just clear of the log or the menu bar
    // on each axis. The menu bar is never covered where it can be helped: a window that
    // stays on top there would hide the menus, which have no shortcuts.
    const int xs[] = {right,
                      left,
                      main.x(),
                      room.left(),
                      room.x() + room.width() - outer.width(),
                      menu.x() + menu.width(),
                      menu.x() - outer.width()};
    const int ys[] = {main.y(),
                      below,
                      above,
                      room.top(),
                      room.y() + room.height() - outer.height(),
                      menu.y() + menu.height(),
                      menu.y() - outer.height()};
    QPoint best;
    std::pair<long long, long long> least{-1, -1};
    for (const int y : ys)
        for (const int x : xs) {
            const QPoint at = Clamped({x, y}, outer, room);
            const QRect placed(at, outer);
            const std::pair<long long, long long> covered{Covered(placed, menu),
                                                          Covered(placed, log)};
            if (least.first < 0 || covered < least) {
                least = covered;
                best = at;
            }
        }
    return {best, inner};
}

QMargins FrameMargins(const QWidget* window) {
    const QRect frame = window->frameGeometry(), inner = window->geometry();
    return {inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
            frame.bottom() - inner.bottom()};
}

void OnceExposed(QWidget* window, std::function<void()> place) {
    QWindow* handle = window->windowHandle();
    if (handle == nullptr) return;
    // A window resized meanwhile, by the user or the program, is left as it is. Its
    // position is no guide: the window manager's framing may already have shifted it.
    auto unless = [window, size = window->size(), place = std::move(place)] {
        if (window->size() == size) place();
    };
    if (handle->isExposed()) QTimer::singleShot(0, window, unless);
    else handle->installEventFilter(new ExposeWatch(window, unless));
}

} // namespace korvane::ui
