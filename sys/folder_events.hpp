#pragma once

// What changes in the folders a watch follows, as the system reports it: inotify on
// Linux (folder_events_linux.cpp), ReadDirectoryChangesW on Windows
// (folder_events_windows.cpp). Windows tells no close: there a write counts as done, a
// ClosedWrite, once the file opens with read-only sharing (no writer holds it); while a
// writer still does, it is tried again every RetryMs.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace korvane {

// False where the system has no folder events.
extern const bool FolderEventsSupported;

struct FolderEvent {
    enum Change : std::uint32_t {
        Modified = 1 << 0,    // written to
        Created = 1 << 1,     // made in the folder
        ClosedWrite = 1 << 2, // closed by a writer
        MovedIn = 1 << 3,     // renamed into the folder, or over a name in it
        Deleted = 1 << 4,     // removed
        MovedOut = 1 << 5,    // renamed away
    };
    int folder = -1;           // the number Watch gave the folder; -1 with lost
    std::string name;          // what changed in it; "" with gone and lost
    std::uint32_t changes = 0; // Change bits
    bool gone = false;         // the folder's watch has ended: it was removed or moved
    bool lost = false;         // events were lost: anything may have changed
};

// The events of any number of folders, read without waiting.
class FolderEvents {
  public:
    FolderEvents();
    ~FolderEvents();
    FolderEvents(const FolderEvents&) = delete;
    FolderEvents& operator=(const FolderEvents&) = delete;

    // Why no folder can be watched, as the system says it; "" when they can.
    const std::string& Problem() const { return problem_; }

    // The folder's number in its events, the same for every name of one folder; -1, with
    // the system's reason in reason, when it cannot be watched.
    int Watch(const std::string& folder, std::string& reason);
    // Ends the folder's events; a gone event may still follow, for a number no longer known.
    void Unwatch(int folder);

    struct Woken {
        bool events = false; // Read has events
        bool signal = false; // signalFd can be read
    };
    // Waits until there are events, a byte can be read from signalFd, or timeoutMs have
    // passed (-1: no limit). False, with the system's reason in reason, when it cannot wait.
    // Windows has no such descriptor: there Ctrl+C and Ctrl+Break, once the save's
    // handlers notify (save_signals.hpp), wake it as the signal.
    bool Wait(int signalFd, int timeoutMs, Woken& woken, std::string& reason);

    // Windows: how long a message loop of its own may wait before calling Read again while
    // a writer still holds a changed file; -1 when there is none (and on Linux).
    static constexpr int RetryMs = 50;
    int RetryDue() const;
    // Windows: the handles signalled when Read has events, to wait for in a message loop
    // of one's own (MsgWaitForMultipleObjects) in place of Wait; none on Linux.
    std::vector<void*> WaitHandles() const;

    // The descriptor that becomes readable when there are events, for an event loop of
    // one's own (a QSocketNotifier) in place of Wait; -1 where there is none.
    int Handle() const { return handle_; }

    // The events that have come, in order; none once they are all read.
    std::vector<FolderEvent> Read();

  private:
    int handle_ = -1;
    std::string problem_;
    struct System; // the system's own state beyond handle_
    std::unique_ptr<System> system_;
};

} // namespace korvane
