#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QFileSystemWatcher;
class QTimer;

namespace korvane::ui {

// What stat says of a file: enough to tell a rewrite or a rename over it from a
// change to some other file of its folder.
struct FileStamp {
    bool exists = false;
    unsigned long long device = 0, inode = 0;
    long long size = 0, mtimeNs = 0, ctimeNs = 0;

    static FileStamp Of(const QString& path);
    bool operator==(const FileStamp&) const = default;
};

// Watches one file, and its folder since editors often write a new file and rename
// it over the old one. Once the file has changed and then stayed quiet for
// QuietMs, it calls Settled; a Settled that returns false (the file does not read
// yet, say a writer is not done) is called again after each further quiet period,
// up to Retries times, and then StillBad is called once. A new change starts over.
class PictureWatch : public QObject {
  public:
    explicit PictureWatch(QObject* parent = nullptr);

    void Watch(const QString& path);
    void Stop();
    const QString& Path() const { return path_; }

    std::function<bool()> Settled;
    std::function<void()> StillBad;
    int QuietMs = 250;
    int Retries = 3;

  private:
    void Changed();
    void Quiet();
    void Rearm();

    QFileSystemWatcher* watcher_ = nullptr;
    QTimer* quiet_ = nullptr;
    QString path_;
    FileStamp stamp_;
    int attempts_ = 0;
    bool running_ = false; // Settled or StillBad is on the stack (it may open a modal box)
    bool again_ = false;   // a change came while it was
};

} // namespace korvane::ui
