#pragma once

#include "folder_events.hpp"
#include "reload_watch.hpp"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QFileSystemWatcher;
class QSocketNotifier;
class QTimer;

namespace korvane::ui {

// Watches one file, and its folder since editors often write a new file and rename it
// over the old one, and feeds app::ReloadWatch its events: once the file has changed and
// then stayed quiet for QuietMs, or at once when its writer closes it or a file is renamed
// over it, it calls Settled; a Settled that returns false is called again after each
// further quiet period, up to Retries times, and then StillBad is called once. A new
// change starts over. The events are the system's folder events (FolderEvents, through a
// QSocketNotifier), which tell a close after writing; where there are none (Windows), a
// QFileSystemWatcher's, and only the quiet period.
class PictureWatch : public QObject {
  public:
    explicit PictureWatch(QObject* parent = nullptr);
    ~PictureWatch() override;

    void Watch(const QString& path);
    void Stop();
    const QString& Path() const { return path_; }
    // Whether the folder events are followed, and how many times the file was tried at a
    // close or a rename over it.
    bool FollowsCloses() const { return events_ != nullptr; }
    int ClosesTried() const { return closesTried_; }

    std::function<bool()> Settled;
    std::function<void()> StillBad;
    static constexpr int QuietMs = app::ReloadWatch::QuietMs;
    static constexpr int Retries = app::ReloadWatch::Retries;

  private:
    void Changed();
    void Closed();
    void Rearm();
    void ReadEvents();
    void Follow(app::ReloadWatch::Timer timer);
    FileStamp Stamp() const;

    QFileSystemWatcher* watcher_ = nullptr;
    std::unique_ptr<FolderEvents> events_;
    QSocketNotifier* notifier_ = nullptr;
    std::vector<std::pair<int, std::string>> places_; // each folder's watch and the name in it
    QTimer* quiet_ = nullptr;
    QString path_;
    app::ReloadWatch reload_;
    int closesTried_ = 0;
};

} // namespace korvane::ui
