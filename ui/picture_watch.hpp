#pragma once

#include "reload_watch.hpp"

#include <QObject>
#include <QString>

#include <functional>

class QFileSystemWatcher;
class QTimer;

namespace korvane::ui {

// Watches one file, and its folder since editors often write a new file and rename it
// over the old one, and feeds app::ReloadWatch its events: once the file has changed and
// then stayed quiet for QuietMs, it calls Settled; a Settled that returns false is called
// again after each further quiet period, up to Retries times, and then StillBad is called
// once. A new change starts over.
class PictureWatch : public QObject {
  public:
    explicit PictureWatch(QObject* parent = nullptr);

    void Watch(const QString& path);
    void Stop();
    const QString& Path() const { return path_; }

    std::function<bool()> Settled;
    std::function<void()> StillBad;
    static constexpr int QuietMs = app::ReloadWatch::QuietMs;
    static constexpr int Retries = app::ReloadWatch::Retries;

  private:
    void Changed();
    void Rearm();
    void Follow(app::ReloadWatch::Timer timer);

    QFileSystemWatcher* watcher_ = nullptr;
    QTimer* quiet_ = nullptr;
    QString path_;
    app::ReloadWatch reload_;
};

} // namespace korvane::ui
