#include "watch.hpp"

#include "escape.hpp"
#include "folder_events.hpp"
#include "generate.hpp"
#include "save_signals.hpp"

#include <algorithm>
#include <climits>
#include <deque>
#include <filesystem>
#include <map>
#include <set>

namespace korvane {

namespace {

using Clock = std::chrono::steady_clock;

// A name in a folder whose change can change what a watched path names.
struct Place {
    std::string folder;
    std::string name;
    bool operator==(const Place&) const = default;
};

// The path's own place, the place of each link met on the way to its file, and the file's:
// a link replaced anywhere along the path is seen, and so is the file it now names.
std::vector<Place> PlacesOf(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    std::vector<Place> places;
    std::deque<fs::path> rest(path.begin(), path.end());
    const auto onlyDots = [&] {
        return std::all_of(rest.begin(), rest.end(),
                           [](const fs::path& p) { return p.empty() || p == "."; });
    };
    fs::path at; // resolved so far, with no link in it
    int links = 0;
    while (!rest.empty()) {
        const fs::path part = rest.front();
        rest.pop_front();
        if (part.empty() || part == ".") continue;
        if (part.has_root_path()) {
            at = part;
            continue;
        }
        if (part == "..") {
            at = at.has_relative_path() && at.filename() != ".." ? at.parent_path() : at / part;
            continue;
        }
        const fs::path next = at / part;
        const Place place{at.empty() ? "." : at.string(), part.string()};
        std::error_code error;
        if (!fs::is_symlink(next, error)) {
            if (onlyDots()) places.push_back(place);
            at = next;
            continue;
        }
        places.push_back(place);
        const fs::path target = fs::read_symlink(next, error);
        if (error || ++links > 40) break; // a loop: what it names cannot change by itself
        if (target.has_root_path()) at.clear();
        rest.insert(rest.begin(), target.begin(), target.end());
    }
    return places;
}

struct Watched {
    std::string path;
    bool changesAll = false; // the tileset: every input is converted again
    bool pending = false;
    bool writerOpen = false; // written to and not yet closed
    bool held = false;       // empty or missing when it fell quiet
    bool closed = false;     // its writer closed it or renamed it into place: try it at once
    Clock::time_point lastEvent{};
    std::vector<Place> places{};
    std::vector<std::pair<int, std::string>> watches{}; // each place's folder watch and name
};

bool EmptyOrMissing(const std::string& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error || !std::filesystem::exists(status)) return true;
    return std::filesystem::is_regular_file(status) && std::filesystem::file_size(path, error) == 0;
}

class Watcher {
  public:
    Watcher(ConvertRequest request, const std::vector<std::string>& extraFiles, std::ostream& out,
            std::ostream& err, const WatchTiming& timing)
        : request_(std::move(request)), out_(out), err_(err), timing_(timing) {
        for (const std::string& input : request_.inputs) watched_.push_back({input});
        for (const std::string& file : extraFiles) watched_.push_back({file, true});
    }

    int Run() {
        if (!events_.Problem().empty()) {
            Say("cannot watch: " + events_.Problem());
            return 1;
        }
        // A signal now lets the save in progress finish and is then read from a descriptor.
        int signals = -1;
        try {
            InstallSaveSignalHandlers(SignalEnd::Notify);
            signals = SignalNotifyFd();
        } catch (const std::exception& e) {
            Say(e.what());
            return 1;
        }
        for (std::size_t i = 0; i < watched_.size(); ++i)
            if (!AddPlaces(i)) return 1;
        if (!request_.seed) request_.seed = TimeSeed();
        const std::size_t n = request_.inputs.size();
        Say("watching " + std::to_string(n) + (n == 1 ? " picture" : " pictures") + " with seed " +
            std::to_string(*request_.seed) +
            (request_.variants == Variants::Local ? " and local variants" : ""));
        session_.inputs = request_.inputs;
        Convert(request_, out_, err_, &session_);

        for (;;) {
            FolderEvents::Woken woken;
            std::string reason;
            if (!events_.Wait(signals, Timeout(), woken, reason)) {
                Say("cannot watch: " + reason);
                return 1;
            }
            if (woken.signal) return 0;
            if (woken.events && !ReadEvents()) return 1;
            ConvertSettled();
        }
    }

  private:
    // Says a line of its own on standard error, names escaped as every line is.
    void Say(const std::string& text) {
        err_ << "korvane-convert: " << EscapeText(text) << std::endl;
    }

    // A file's events come from its folder, which sees it replaced by a rename as well;
    // a link is followed to the folder of the file it names too. Resolved again whenever
    // one of its places changes, so a link pointed elsewhere is followed there.
    bool AddPlaces(std::size_t index) {
        const std::filesystem::path given(watched_[index].path);
        const std::string name = given.filename().string();
        if (name.empty() || name == "." || name == "..") {
            Say("cannot watch " + given.string() + ": not a file");
            return false;
        }
        return Resolve(index, true);
    }

    // At the start a place that cannot be watched ends the watch; later it is said, and
    // the places that can be watched still are.
    bool Resolve(std::size_t index, bool start) {
        Watched& w = watched_[index];
        std::vector<Place> places = PlacesOf(w.path);
        if (!start && places == w.places) return true;
        std::vector<std::pair<int, std::string>> watches;
        for (const Place& place : places) {
            std::string reason;
            const int wd = events_.Watch(place.folder, reason);
            if (wd < 0) {
                Say("cannot watch " + place.folder + ": " + reason);
                if (start) return false;
                continue;
            }
            Folder& folder = folders_[wd];
            folder.path = place.folder;
            std::vector<std::size_t>& files = folder.files[place.name];
            if (std::find(files.begin(), files.end(), index) == files.end()) files.push_back(index);
            watches.emplace_back(wd, place.name);
        }
        for (const auto& [wd, name] : w.watches) {
            if (std::find(watches.begin(), watches.end(), std::pair{wd, name}) != watches.end())
                continue;
            const auto folder = folders_.find(wd);
            if (folder == folders_.end()) continue;
            if (const auto file = folder->second.files.find(name);
                file != folder->second.files.end()) {
                std::erase(file->second, index);
                if (file->second.empty()) folder->second.files.erase(file);
            }
            if (folder->second.files.empty()) {
                // Its gone event then finds no folder, and says nothing.
                events_.Unwatch(wd);
                folders_.erase(folder);
            }
        }
        w.places = std::move(places);
        w.watches = std::move(watches);
        return true;
    }

    void Touch(Watched& w, std::uint32_t changes, Clock::time_point now) {
        using E = FolderEvent;
        w.pending = true;
        w.held = false;
        w.lastEvent = now;
        w.closed = (changes & (E::ClosedWrite | E::MovedIn)) != 0;
        if (changes & (E::Modified | E::Created)) w.writerOpen = true;
        if (changes & (E::ClosedWrite | E::MovedIn | E::Deleted | E::MovedOut))
            w.writerOpen = false;
        if (w.changesAll) session_.tileset.reset();
    }

    bool ReadEvents() {
        const auto now = Clock::now();
        std::set<std::size_t> touched; // resolved again once the events are read
        for (const FolderEvent& event : events_.Read()) {
            if (event.lost) {
                // Any file may have changed.
                for (std::size_t i = 0; i < watched_.size(); ++i) {
                    Touch(watched_[i], FolderEvent::ClosedWrite, now);
                    touched.insert(i);
                }
                continue;
            }
            const auto folder = folders_.find(event.folder);
            if (folder == folders_.end()) continue;
            if (event.gone) {
                Say("stopped watching " + folder->second.path + ": the folder is gone");
                folders_.erase(folder);
                if (folders_.empty()) {
                    Say("nothing left to watch");
                    return false;
                }
                continue;
            }
            const auto file = folder->second.files.find(event.name);
            if (file == folder->second.files.end()) continue; // our own outputs among them
            for (std::size_t index : file->second) {
                Touch(watched_[index], event.changes, now);
                touched.insert(index);
            }
        }
        for (std::size_t index : touched) Resolve(index, false);
        return true;
    }

    Clock::time_point Due(const Watched& w) const {
        if (w.closed) return w.lastEvent;
        return w.lastEvent + (w.writerOpen || w.held ? timing_.patience : timing_.quiet);
    }

    int Timeout() const {
        std::optional<Clock::time_point> next;
        for (const Watched& w : watched_)
            if (w.pending && (!next || Due(w) < *next)) next = Due(w);
        if (!next) return -1;
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now());
        return static_cast<int>(
            std::clamp<std::chrono::milliseconds::rep>(wait.count(), 0, INT_MAX));
    }

    // One pass over the files whose writers are done, in the order they were given.
    void ConvertSettled() {
        const auto now = Clock::now();
        bool all = false;
        std::vector<bool> ready(watched_.size(), false);
        std::vector<bool> tried(watched_.size(), false); // at a close, before the quiet period
        bool any = false;
        for (std::size_t i = 0; i < watched_.size(); ++i) {
            Watched& w = watched_[i];
            if (!w.pending || Due(w) > now) continue;
            tried[i] = w.closed;
            w.closed = false;
            // A file that is empty or gone is most often one being saved; give its writer time.
            if (!tried[i] && !w.writerOpen && !w.held && EmptyOrMissing(w.path)) {
                w.held = true;
                if (Due(w) > now) continue;
            }
            w.pending = w.writerOpen = w.held = false;
            ready[i] = any = true;
            all = all || w.changesAll;
        }
        if (!any) return;
        ConvertRequest pass = request_;
        pass.inputs.clear();
        // A new tileset converts every input but those still being saved: they follow
        // when their writers are done.
        for (std::size_t i = 0; i < request_.inputs.size(); ++i)
            if (ready[i] || (all && !watched_[i].pending))
                pass.inputs.push_back(request_.inputs[i]);
        if (pass.inputs.empty()) return;
        // A file its writer closed is tried at once, but a writer may close it more than
        // once while it saves: what cannot be read yet waits, without a word, for the next
        // event or the quiet period.
        session_.holdUnreadable.clear();
        session_.holdTileset = false;
        const Watched* tileset = nullptr;
        for (std::size_t i = 0; i < watched_.size(); ++i) {
            if (watched_[i].changesAll && tried[i]) {
                session_.holdTileset = true;
                tileset = &watched_[i];
            }
            if (tried[i] && i < request_.inputs.size())
                session_.holdUnreadable.push_back(request_.inputs[i]);
        }
        Convert(pass, out_, err_, &session_);
        if (session_.tilesetHeld) {
            // Every input waits with the tileset, which is due again at its quiet period.
            for (std::size_t i = 0; i < watched_.size(); ++i)
                if (ready[i] || (i < request_.inputs.size() && all && !watched_[i].pending))
                    Wait(watched_[i], tileset->lastEvent);
            return;
        }
        for (const std::string& input : session_.held)
            for (std::size_t i = 0; i < request_.inputs.size(); ++i)
                if (request_.inputs[i] == input) Wait(watched_[i], watched_[i].lastEvent);
    }

    void Wait(Watched& w, Clock::time_point since) {
        if (w.pending) return; // changed again meanwhile
        w.pending = true;
        w.closed = false;
        w.lastEvent = std::max(w.lastEvent, since);
    }

    struct Folder {
        std::string path;
        std::map<std::string, std::vector<std::size_t>> files; // name → watched indices
    };

    ConvertRequest request_;
    std::ostream& out_;
    std::ostream& err_;
    WatchTiming timing_;
    FolderEvents events_;
    std::vector<Watched> watched_;
    std::map<int, Folder> folders_;
    ConvertSession session_;
};

} // namespace

int Watch(ConvertRequest request, const std::vector<std::string>& extraFiles, std::ostream& out,
          std::ostream& err, const WatchTiming& timing) {
    if (!FolderEventsSupported) {
        err << "korvane-convert: --watch is not available on Windows yet\n";
        return 2;
    }
    return Watcher(std::move(request), extraFiles, out, err, timing).Run();
}

} // namespace korvane
