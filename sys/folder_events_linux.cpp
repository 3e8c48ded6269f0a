/*
 * Follows folders through one nonblocking inotify descriptor. Watch adds a watch whose descriptor
 * is the folder's number, Wait polls that descriptor beside the signal descriptor, and Read drains
 * every queued record into FolderEvents. A removed or moved folder shows up as a gone event once
 * the kernel drops its watch, and a queue overflow shows up as a lost event.
 */
#include "folder_events.hpp"

#include <cerrno>
#include <climits>
#include <cstring>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>
#include <utility>

namespace korvane {

namespace {

// The self bits end a watch when its folder is removed or moved; IN_ONLYDIR makes Watch fail for
// anything but a folder.
constexpr std::uint32_t kEvents = IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO | IN_DELETE |
                                  IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

std::uint32_t ChangesOf(std::uint32_t mask) {
    std::uint32_t changes = 0;
    if (mask & IN_MODIFY) changes |= FolderEvent::Modified;
    if (mask & IN_CREATE) changes |= FolderEvent::Created;
    if (mask & IN_CLOSE_WRITE) changes |= FolderEvent::ClosedWrite;
    if (mask & IN_MOVED_TO) changes |= FolderEvent::MovedIn;
    if (mask & IN_DELETE) changes |= FolderEvent::Deleted;
    if (mask & IN_MOVED_FROM) changes |= FolderEvent::MovedOut;
    return changes;
}

} // namespace

const bool FolderEventsSupported = true;

struct FolderEvents::System {};

// The descriptor is nonblocking, so the read loop in Read stops at an empty queue instead of
// waiting.
FolderEvents::FolderEvents() : handle_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (handle_ < 0) problem_ = std::strerror(errno);
}

FolderEvents::~FolderEvents() {
    if (handle_ >= 0) ::close(handle_);
}

int FolderEvents::RetryDue() const { return -1; }

std::vector<void*> FolderEvents::WaitHandles() const { return {}; }

int FolderEvents::Watch(const std::string& folder, std::string& reason) {
    // inotify gives one watch descriptor per inode, so a second name of a watched folder returns
    // the same number.
    const int wd = ::inotify_add_watch(handle_, folder.c_str(), kEvents);
    if (wd < 0) reason = std::strerror(errno);
    return wd;
}

void FolderEvents::Unwatch(int folder) { ::inotify_rm_watch(handle_, folder); }

bool FolderEvents::Wait(int signalFd, int timeoutMs, Woken& woken, std::string& reason) {
    for (;;) {
        // poll ignores a negative descriptor, so with a signalFd of -1 only folder events can wake
        // it.
        pollfd fds[2] = {{handle_, POLLIN, 0}, {signalFd, POLLIN, 0}};
        if (::poll(fds, 2, timeoutMs) < 0) {
            // After an interruption the wait starts again with the full timeoutMs.
            if (errno == EINTR) continue;
            reason = std::strerror(errno);
            return false;
        }
        woken.events = (fds[0].revents & POLLIN) != 0;
        woken.signal = (fds[1].revents & POLLIN) != 0;
        return true;
    }
}

std::vector<FolderEvent> FolderEvents::Read() {
    std::vector<FolderEvent> events;
    // There is room for at least 16 records that have the longest names.
    alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
    for (;;) {
        const ssize_t got = ::read(handle_, buffer, sizeof buffer);
        if (got <= 0) break;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // The offset moves past the record first, so each continue below goes on to the next
            // record.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                FolderEvent lost;
                lost.lost = true;
                events.push_back(std::move(lost));
                continue;
            }
            // A folder moved elsewhere no longer holds the names watched in it: its watch
            // ends, and the IN_IGNORED that follows says it is gone.
            if (event->mask & IN_MOVE_SELF) ::inotify_rm_watch(handle_, event->wd);
            if (event->mask & IN_IGNORED) {
                FolderEvent gone;
                gone.folder = event->wd;
                gone.gone = true;
                events.push_back(std::move(gone));
                continue;
            }
            // Records without a name concern the folder itself; its end is told by IN_IGNORED.
            if (event->len == 0) continue;
            events.push_back({event->wd, event->name, ChangesOf(event->mask)});
        }
    }
    return events;
}

} // namespace korvane
