#include "placement.hpp"

#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <utility>

namespace korvane::ui {

namespace {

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

Placement ToQt(const app::Placement& placed) {
    return {ui::ToQt(placed.at), ui::ToQt(placed.size)};
}

} // namespace

Placement FitInto(QPoint at, QSize size, QMargins frame, QRect room) {
    return ToQt(app::FitInto(ToApp(at), ToApp(size), ToApp(frame), ToApp(room)));
}

Placement Beside(QRect main, QRect menu, QRect log, QSize size, QMargins frame, QRect room) {
    return ToQt(
        app::Beside(ToApp(main), ToApp(menu), ToApp(log), ToApp(size), ToApp(frame), ToApp(room)));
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
