/*
 * Follows one file for changes and passes each one to app::ReloadWatch, whose answers start or
 * stop the single-shot quiet_ timer through Follow. The constructor picks one event source for the
 * object's life: FolderEvents read through a QSocketNotifier when it reports no problem, or else a
 * QFileSystemWatcher on the file and its folder. With folder events, Resolve keeps places_, which
 * holds the name's folder and also the link target's folder when that differs, and the repeating
 * missing_ timer retries any folder that cannot be watched. Watch calls Stop first, and Changed
 * and Closed do nothing while path_ is empty.
 */
#include "picture_watch.hpp"

#include "application.hpp"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace korvane::ui {

namespace {

// The file a path names at last, through any links, even one that names nothing yet.
std::filesystem::path Target(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    fs::path at = path;
    std::error_code error;
    // At most 40 links are followed, so a loop of links still ends; a link that cannot be read
    // stops the walk at the last name reached.
    for (int links = 0; links < 40 && fs::is_symlink(at, error); ++links) {
        const fs::path next = fs::read_symlink(at, error);
        if (error) break;
        // A relative link is read from the link's own folder, so a link /a/b/pic naming ../c/pic
        // gives /a/b/../c/pic, which is normalised below.
        at = next.is_absolute() ? next : at.parent_path() / next;
    }
    // weakly_canonical resolves the part that exists and keeps the rest, so a target not yet
    // created still gives a path; on error the lexical form is returned.
    const fs::path real = fs::weakly_canonical(at, error);
    return error ? at.lexically_normal() : real;
}

} // namespace

PictureWatch::PictureWatch(QObject* parent) : QObject(parent) {
    quiet_ = new QTimer(this);
    quiet_->setSingleShot(true);
    missing_ = new QTimer(this);
    // Not single-shot: while a folder stays unwatchable it is looked for again every QuietMs.
    missing_->setInterval(QuietMs);
    // With no Settled set, each reload counts as good.
    reload_.Settled = [this] { return !Settled || Settled(); };
    reload_.StillBad = [this] {
        if (StillBad) StillBad();
    };
    connect(quiet_, &QTimer::timeout, this, [this] { Follow(reload_.Quiet()); });
    connect(missing_, &QTimer::timeout, this, [this] {
        if (Resolve()) Changed(); // what it holds now may be another file
    });
    if (FolderEventsSupported) {
        auto events = std::make_unique<FolderEvents>();
        // A FolderEvents that reports a problem is dropped here, and the QFileSystemWatcher below
        // is used instead.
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

FileStamp PictureWatch::Stamp() const { return StampOf(path_); }

void PictureWatch::Watch(const std::string& path) {
    Stop();
    if (events_) {
        std::error_code error;
        const std::filesystem::path absolute = std::filesystem::absolute(path, error);
        // When absolute() fails, the path is kept as given.
        path_ = error ? path : absolute.lexically_normal().string();
        reload_.Watch(Stamp());
        Resolve();
        return;
    }
    // The watcher takes names only as QString, which not every name survives.
    if (!FitsQString(path)) {
        Say(path + " will not be followed: its name cannot be watched here");
        return;
    }
    path_ = FileNameBytes(QFileInfo(FileNameText(path)).absoluteFilePath());
    reload_.Watch(Stamp());
    // The folder is watched so that a file renamed over the old one is seen; Rearm adds the file
    // itself once it exists.
    watcher_->addPath(QFileInfo(FileNameText(path_)).absolutePath());
    Rearm();
}

void PictureWatch::Stop() {
    quiet_->stop();
    missing_->stop();
    if (watcher_) {
        if (!watcher_->files().isEmpty()) watcher_->removePaths(watcher_->files());
        if (!watcher_->directories().isEmpty()) watcher_->removePaths(watcher_->directories());
    }
    if (events_) {
        for (const Place& place : places_)
            if (place.watch >= 0) events_->Unwatch(place.watch);
        places_.clear();
        // The events read here are thrown away, so none can later be taken for the next path's.
        events_->Read(); // those of the folders no longer watched
    }
    path_.clear();
    reload_.Stop();
}

// The name's own folder, and that of the file a link names: a link pointed elsewhere
// moves the watch there.
bool PictureWatch::Resolve() {
    const std::filesystem::path given(path_);
    std::vector<Place> next{{given.parent_path().string(), given.filename().string()}};
    const std::filesystem::path real = Target(given);
    // A second place exists only when the link leads to another folder or name.
    if (real != given) next.push_back({real.parent_path().string(), real.filename().string()});
    bool added = false;
    for (Place& place : next) {
        // A watch already held on the same folder and name is kept, so no event falls between an
        // unwatch and a new watch.
        const auto kept = std::ranges::find_if(places_, [&](const Place& p) {
            return p.watch >= 0 && p.folder == place.folder && p.name == place.name;
        });
        if (kept != places_.end()) {
            place.watch = kept->watch;
            continue;
        }
        std::string reason;
        // A negative id means the folder could not be watched; the place stays missing and
        // missing_ retries it.
        place.watch = events_->Watch(place.folder, reason);
        added = added || place.watch >= 0;
    }
    // Old watches that no new place took over are released.
    for (const Place& old : places_) {
        if (old.watch < 0) continue;
        if (std::ranges::none_of(next, [&](const Place& p) { return p.watch == old.watch; }))
            events_->Unwatch(old.watch);
    }
    places_ = std::move(next);
    const bool missing =
        std::ranges::any_of(places_, [](const Place& place) { return place.watch < 0; });
    if (missing && !missing_->isActive()) missing_->start();
    if (!missing) missing_->stop();
    // True only when a watch that failed before now succeeds, e.g. a folder made again, or a new
    // link target's folder.
    return added;
}

void PictureWatch::Say(const std::string& why) {
    if (Warning) Warning(why);
}

// A file renamed over or deleted drops out of the watch; the new one is watched again.
void PictureWatch::Rearm() {
    const QString path = FileNameText(path_);
    // The contains check keeps the file from being added twice; a file absent just after a rename
    // is added at a later Changed.
    if (!watcher_->files().contains(path) && QFileInfo::exists(path)) watcher_->addPath(path);
}

void PictureWatch::ReadEvents() {
    bool changed = false, closed = false, gone = false;
    for (const FolderEvent& event : events_->Read()) {
        if (event.gone) {
            // Removed or moved away: what it holds from now on is not the file's.
            const auto place = std::ranges::find_if(
                places_, [&](const Place& p) { return p.watch == event.folder; });
            if (place == places_.end()) continue;
            Say("stopped watching " + place->folder + ": the folder is gone");
            // Every place on the vanished folder is marked, since the name and the link target may
            // share one folder.
            for (Place& p : places_)
                if (p.watch == event.folder) p.watch = -1;
            gone = true;
            continue;
        }
        // lost means events were dropped, so the change is assumed to be ours.
        bool ours = event.lost; // anything may have changed
        for (const Place& place : places_)
            ours = ours || (place.watch == event.folder && event.name == place.name);
        if (!ours) continue;
        changed = true;
        // Korvane's own reads close it too, but not after writing.
        closed =
            event.lost || (event.changes & (FolderEvent::ClosedWrite | FolderEvent::MovedIn)) != 0;
        if (event.changes & (FolderEvent::Modified | FolderEvent::Created)) closed = false;
    }
    // Events still queued after Stop find path_ empty and are ignored.
    if (path_.empty() || !(changed || gone)) return;
    // A link pointed elsewhere, or a folder made again, holds another file now.
    if (Resolve()) closed = false, changed = true;
    if (closed) Closed();
    else if (changed) Changed();
}

void PictureWatch::Changed() {
    if (path_.empty()) return;
    if (watcher_) Rearm();
    Follow(reload_.Changed(Stamp()));
}

void PictureWatch::Closed() {
    if (path_.empty()) return;
    // Each call with a path counts, whatever ReloadWatch answers.
    ++closesTried_;
    Follow(reload_.Closed(Stamp()));
}

// Any Timer value other than Start and Stop leaves the quiet timer as it is.
void PictureWatch::Follow(app::ReloadWatch::Timer timer) {
    if (timer == app::ReloadWatch::Timer::Start) quiet_->start(QuietMs);
    if (timer == app::ReloadWatch::Timer::Stop) quiet_->stop();
}

} // namespace korvane::ui
