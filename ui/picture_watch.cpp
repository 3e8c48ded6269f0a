#include "picture_watch.hpp"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>

namespace korvane::ui {

PictureWatch::PictureWatch(QObject* parent) : QObject(parent) {
    watcher_ = new QFileSystemWatcher(this);
    quiet_ = new QTimer(this);
    quiet_->setSingleShot(true);
    reload_.Settled = [this] { return !Settled || Settled(); };
    reload_.StillBad = [this] {
        if (StillBad) StillBad();
    };
    connect(watcher_, &QFileSystemWatcher::fileChanged, this, [this] { Changed(); });
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { Changed(); });
    connect(quiet_, &QTimer::timeout, this, [this] { Follow(reload_.Quiet()); });
}

void PictureWatch::Watch(const QString& path) {
    Stop();
    path_ = QFileInfo(path).absoluteFilePath();
    reload_.Watch(StampOf(QFile::encodeName(path_).toStdString()));
    watcher_->addPath(QFileInfo(path_).absolutePath());
    Rearm();
}

void PictureWatch::Stop() {
    quiet_->stop();
    if (!watcher_->files().isEmpty()) watcher_->removePaths(watcher_->files());
    if (!watcher_->directories().isEmpty()) watcher_->removePaths(watcher_->directories());
    path_.clear();
    reload_.Stop();
}

// A file renamed over or deleted drops out of the watch; the new one is watched again.
void PictureWatch::Rearm() {
    if (!watcher_->files().contains(path_) && QFileInfo::exists(path_)) watcher_->addPath(path_);
}

void PictureWatch::Changed() {
    if (path_.isEmpty()) return;
    Rearm();
    Follow(reload_.Changed(StampOf(QFile::encodeName(path_).toStdString())));
}

void PictureWatch::Follow(app::ReloadWatch::Timer timer) {
    if (timer == app::ReloadWatch::Timer::Start) quiet_->start(QuietMs);
}

} // namespace korvane::ui
