#include "picture_watch.hpp"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>

#include <sys/stat.h>

namespace korvane::ui {

FileStamp FileStamp::Of(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
    FileStamp s;
    s.exists = true;
    s.device = st.st_dev;
    s.inode = st.st_ino;
    s.size = st.st_size;
    s.mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.ctimeNs = static_cast<long long>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return s;
}

PictureWatch::PictureWatch(QObject* parent) : QObject(parent) {
    watcher_ = new QFileSystemWatcher(this);
    quiet_ = new QTimer(this);
    quiet_->setSingleShot(true);
    connect(watcher_, &QFileSystemWatcher::fileChanged, this, [this] { Changed(); });
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { Changed(); });
    connect(quiet_, &QTimer::timeout, this, [this] { Quiet(); });
}

void PictureWatch::Watch(const QString& path) {
    Stop();
    path_ = QFileInfo(path).absoluteFilePath();
    stamp_ = FileStamp::Of(path_);
    watcher_->addPath(QFileInfo(path_).absolutePath());
    Rearm();
}

void PictureWatch::Stop() {
    quiet_->stop();
    if (!watcher_->files().isEmpty()) watcher_->removePaths(watcher_->files());
    if (!watcher_->directories().isEmpty()) watcher_->removePaths(watcher_->directories());
    path_.clear();
    attempts_ = 0;
}

// A file renamed over or deleted drops out of the watch; the new one is watched again.
void PictureWatch::Rearm() {
    if (!watcher_->files().contains(path_) && QFileInfo::exists(path_)) watcher_->addPath(path_);
}

void PictureWatch::Changed() {
    if (path_.isEmpty()) return;
    Rearm();
    const FileStamp now = FileStamp::Of(path_);
    if (now == stamp_) return; // another file of the folder
    stamp_ = now;
    attempts_ = 0;
    quiet_->start(QuietMs);
}

void PictureWatch::Quiet() {
    if (running_) {
        again_ = true;
        return;
    }
    running_ = true;
    if (Settled && !Settled()) {
        if (attempts_ < Retries) {
            ++attempts_;
            quiet_->start(QuietMs);
        } else if (StillBad) {
            StillBad();
        }
    }
    running_ = false;
    if (again_) {
        again_ = false;
        quiet_->start(QuietMs);
    }
}

} // namespace korvane::ui
