#include "picture_watch.hpp"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSocketNotifier>
#include <QTimer>

#include <filesystem>
#include <system_error>

namespace korvane::ui {

PictureWatch::PictureWatch(QObject* parent) : QObject(parent) {
    quiet_ = new QTimer(this);
    quiet_->setSingleShot(true);
    reload_.Settled = [this] { return !Settled || Settled(); };
    reload_.StillBad = [this] {
        if (StillBad) StillBad();
    };
    connect(quiet_, &QTimer::timeout, this, [this] { Follow(reload_.Quiet()); });
    if (FolderEventsSupported) {
        auto events = std::make_unique<FolderEvents>();
        if (events->Problem().empty()) {
            events_ = std::move(events);
            notifier_ = new QSocketNotifier(events_->Handle(), QSocketNotifier::Read, this);
            connect(notifier_, &QSocketNotifier::activated, this, [this] { ReadEvents(); });
            return;
        }
    }
    watcher_ = new QFileSystemWatcher(this);
    connect(watcher_, &QFileSystemWatcher::fileChanged, this, [this] { Changed(); });
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { Changed(); });
}

PictureWatch::~PictureWatch() = default;

FileStamp PictureWatch::Stamp() const { return StampOf(QFile::encodeName(path_).toStdString()); }

void PictureWatch::Watch(const QString& path) {
    Stop();
    path_ = QFileInfo(path).absoluteFilePath();
    reload_.Watch(Stamp());
    if (!events_) {
        watcher_->addPath(QFileInfo(path_).absolutePath());
        Rearm();
        return;
    }
    // The name's own folder, and that of the file a link names.
    const std::filesystem::path given(QFile::encodeName(path_).toStdString());
    std::vector<std::filesystem::path> files{given};
    std::error_code error;
    const std::filesystem::path real = std::filesystem::canonical(given, error);
    if (!error && real != given) files.push_back(real);
    for (const std::filesystem::path& file : files) {
        std::string reason;
        const int folder = events_->Watch(file.parent_path().string(), reason);
        if (folder >= 0) places_.emplace_back(folder, file.filename().string());
    }
}

void PictureWatch::Stop() {
    quiet_->stop();
    if (watcher_) {
        if (!watcher_->files().isEmpty()) watcher_->removePaths(watcher_->files());
        if (!watcher_->directories().isEmpty()) watcher_->removePaths(watcher_->directories());
    }
    if (events_) {
        for (const auto& [folder, name] : places_) events_->Unwatch(folder);
        places_.clear();
        events_->Read(); // those of the folders no longer watched
    }
    path_.clear();
    reload_.Stop();
}

// A file renamed over or deleted drops out of the watch; the new one is watched again.
void PictureWatch::Rearm() {
    if (!watcher_->files().contains(path_) && QFileInfo::exists(path_)) watcher_->addPath(path_);
}

void PictureWatch::ReadEvents() {
    bool changed = false, closed = false;
    for (const FolderEvent& event : events_->Read()) {
        bool ours = event.lost; // anything may have changed
        for (const auto& [folder, name] : places_)
            ours = ours || (event.folder == folder && event.name == name);
        if (!ours) continue;
        changed = true;
        // Korvane's own reads close it too, but not after writing.
        closed =
            event.lost || (event.changes & (FolderEvent::ClosedWrite | FolderEvent::MovedIn)) != 0;
        if (event.changes & (FolderEvent::Modified | FolderEvent::Created)) closed = false;
    }
    if (closed) Closed();
    else if (changed) Changed();
}

void PictureWatch::Changed() {
    if (path_.isEmpty()) return;
    if (watcher_) Rearm();
    Follow(reload_.Changed(Stamp()));
}

void PictureWatch::Closed() {
    if (path_.isEmpty()) return;
    ++closesTried_;
    Follow(reload_.Closed(Stamp()));
}

void PictureWatch::Follow(app::ReloadWatch::Timer timer) {
    if (timer == app::ReloadWatch::Timer::Start) quiet_->start(QuietMs);
    if (timer == app::ReloadWatch::Timer::Stop) quiet_->stop();
}

} // namespace korvane::ui
