/*
 * Ties one file's folder events to app::ReloadWatch and a window timer. Watch resolves the path,
 * asks FolderEvents to watch the parent folder, and hands ReloadWatch the file's stamp. Poll reads
 * the queued events, keeps those that concern the file, and reports them as Changed or Closed;
 * Quiet runs when the window's timer fires. Every ReloadWatch call returns a timer instruction,
 * and Follow applies it to the window's timer.
 */
#include "picture_watch.hpp"

#include "text.hpp"

#include <filesystem>
#include <system_error>

namespace korvane::win {

namespace {

// Names as Windows compares them: without regard to case.
bool SameName(const std::wstring& a, const std::wstring& b) {
    // The lengths are passed explicitly, so the whole names are compared, case-insensitively by
    // ordinal value.
    return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                  static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

} // namespace

PictureWatch::PictureWatch(HWND window, UINT_PTR timer) : window_(window), timer_(timer) {
    // An unset Settled counts as a successful reload, so the retries stop.
    reload_.Settled = [this] { return !Settled || Settled(); };
    reload_.StillBad = [this] {
        if (StillBad) StillBad();
    };
}

void PictureWatch::Watch(const std::string& path) {
    // The previous watch is dropped first, even when the new path cannot be watched.
    Stop();
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(Wide(path), error);
    // Returns with path_ still empty, so Poll and Quiet do nothing.
    if (error) return;
    std::string reason;
    folder_ = events_.Watch(Utf8(absolute.parent_path().wstring()), reason);
    if (folder_ < 0) return; // the picture is then read again on no change
    name_ = absolute.filename().wstring();
    path_ = path;
    // Starts from the file's current stamp, so later changes are measured against it.
    reload_.Watch(StampOf(path_));
}

void PictureWatch::Stop() {
    ::KillTimer(window_, timer_);
    if (folder_ >= 0) events_.Unwatch(folder_);
    folder_ = -1;
    events_.Read(); // those of the folder no longer watched
    path_.clear();
    name_.clear();
    reload_.Stop();
}

std::vector<HANDLE> PictureWatch::Handles() const {
    std::vector<HANDLE> handles;
    for (void* handle : events_.WaitHandles()) handles.push_back(static_cast<HANDLE>(handle));
    return handles;
}

DWORD PictureWatch::Patience() const {
    const int due = events_.RetryDue();
    // A negative value means no retry is pending, so the loop may wait without a limit.
    return due < 0 ? INFINITE : static_cast<DWORD>(due);
}

void PictureWatch::Poll() {
    bool changed = false, closed = false;
    for (const FolderEvent& event : events_.Read()) {
        // A lost event is taken as the file's, whatever its folder; any other event must match
        // both the watched folder and the name.
        const bool ours = event.lost || (event.folder == folder_ && folder_ >= 0 &&
                                         SameName(Wide(event.name), name_));
        if (!ours) continue;
        changed = true;
        // Korvane's own reads open it too, but write nothing.
        closed =
            event.lost || (event.changes & (FolderEvent::ClosedWrite | FolderEvent::MovedIn)) != 0;
        // Each of the file's events overwrites closed, so the last one in the batch decides, and a
        // modification or creation in that event cancels its close.
        if (event.changes & (FolderEvent::Modified | FolderEvent::Created)) closed = false;
    }
    // The events are still read and drained when nothing is watched; they are simply not reported.
    if (path_.empty()) return;
    if (closed) Follow(reload_.Closed(StampOf(path_)));
    else if (changed) Follow(reload_.Changed(StampOf(path_)));
}

void PictureWatch::Quiet() {
    ::KillTimer(window_, timer_);
    if (path_.empty()) return;
    // A writer still holding the file is waited out: it has not failed to read yet.
    HANDLE file =
        ::CreateFileW(Wide(path_).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_SHARING_VIOLATION) {
        ::SetTimer(window_, timer_, app::ReloadWatch::QuietMs, nullptr);
        return;
    }
    // The probe handle is closed at once; it only served to find out whether a writer still holds
    // the file.
    if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
    Follow(reload_.Quiet());
}

void PictureWatch::Follow(app::ReloadWatch::Timer timer) {
    // Setting a timer that already exists restarts its period, so each change pushes the quiet
    // period further out.
    if (timer == app::ReloadWatch::Timer::Start)
        ::SetTimer(window_, timer_, app::ReloadWatch::QuietMs, nullptr);
    if (timer == app::ReloadWatch::Timer::Stop) ::KillTimer(window_, timer_);
}

} // namespace korvane::win
