#pragma once

// What changes in the folders a watch follows, as the system reports it: inotify on
// Linux (folder_events_linux.cpp); none yet on Windows, which needs ReadDirectoryChangesW.

#include <cstdint>
#include <string>
#include <vector>

namespace korvane {

// False where the system has no folder events yet (Windows).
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
    bool Wait(int signalFd, int timeoutMs, Woken& woken, std::string& reason);

    // The descriptor that becomes readable when there are events, for an event loop of
    // one's own (a QSocketNotifier) in place of Wait; -1 where there is none.
    int Handle() const { return handle_; }

    // The events that have come, in order; none once they are all read.
    std::vector<FolderEvent> Read();

  private:
    int handle_ = -1;
    std::string problem_;
};

} // namespace korvane
