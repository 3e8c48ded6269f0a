#pragma once

#include "folder_events.hpp"
#include "reload_watch.hpp"

#include <QObject>

#include <functional>
#include <memory>
#include <string>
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
// A link is followed to the file it names, and to the one it names next when it is
// pointed elsewhere. A folder removed or moved away is said once (Warning) and looked for
// at each quiet period until it is back; the file is then read as changed.
class PictureWatch : public QObject {
  public:
    explicit PictureWatch(QObject* parent = nullptr);
    ~PictureWatch() override;

    // path is the system's bytes, whatever they are.
    void Watch(const std::string& path);
    void Stop();
    const std::string& Path() const { return path_; }
    // Whether the folder events are followed, and how many times the file was tried at a
    // close or a rename over it.
    bool FollowsCloses() const { return events_ != nullptr; }
    int ClosesTried() const { return closesTried_; }

    std::function<bool()> Settled;
    std::function<void()> StillBad;
    // Why the file is no longer followed, or not yet again, as a warning says it.
    std::function<void(const std::string&)> Warning;
    static constexpr int QuietMs = app::ReloadWatch::QuietMs;
    static constexpr int Retries = app::ReloadWatch::Retries;

  private:
    // A name in a folder whose change can change the file, and the folder's watch (-1
    // while it cannot be watched).
    struct Place {
        std::string folder;
        std::string name;
        int watch = -1;
    };

    void Changed();
    void Closed();
    void Rearm();
    void ReadEvents();
    // Watches the places the path names now; true when one is watched that was not.
    bool Resolve();
    void Say(const std::string& why);
    void Follow(app::ReloadWatch::Timer timer);
    FileStamp Stamp() const;

    QFileSystemWatcher* watcher_ = nullptr;
    std::unique_ptr<FolderEvents> events_;
    QSocketNotifier* notifier_ = nullptr;
    std::vector<Place> places_;
    QTimer* quiet_ = nullptr;
    QTimer* missing_ = nullptr; // looks again for a folder that cannot be watched
    std::string path_;
    app::ReloadWatch reload_;
    int closesTried_ = 0;
};

} // namespace korvane::ui
