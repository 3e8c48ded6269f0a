/*
 * Follows folders with one overlapped ReadDirectoryChangesW read per folder, each read completing
 * into its own manual-reset event. Watch opens a folder, reuses the number of one already known by
 * its volume and file index, and arms the first read. Wait blocks on those events and the save's
 * notify event, and Read collects the completed reads and arms the next ones. The system reports
 * no close, so Created or Modified names are probed for writers: a free file gets a ClosedWrite at
 * once, and a held one is probed again on each Wait slice and Read.
 */
#include "folder_events.hpp"

#include "save_signals_windows.hpp"
#include "text_windows.hpp"

#include <algorithm>
#include <map>
#include <windows.h>

namespace korvane {

namespace {

// No close or write-finished flag exists among these; ClosedWrite comes from the probes instead.
constexpr DWORD kChanges = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                           FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE |
                           FILE_NOTIFY_CHANGE_CREATION;

// The length counts wide characters and the text has no terminator; the first call sizes the
// result and the second fills it.
std::string Utf8(const wchar_t* text, std::size_t length) {
    if (length == 0) return {};
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                        nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), utf8.data(), n, nullptr,
                          nullptr);
    return utf8;
}

enum class Probe { Done, Held, Missing };

// Whether a writer still holds the file: it opens with read-only sharing once none does
// (deletes shared, so that a rename over it meanwhile is not refused).
Probe ProbeWriters(const std::wstring& path) {
    // Allowing only other readers makes the open fail while any handle holds write access, which
    // is how a writer is detected.
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        ::CloseHandle(file);
        return Probe::Done;
    }
    const DWORD error = ::GetLastError();
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ? Probe::Held
                                                                             : Probe::Missing;
}

} // namespace

const bool FolderEventsSupported = true;

struct FolderEvents::System {
    struct Folder {
        std::wstring path;
        HANDLE folder = INVALID_HANDLE_VALUE;
        HANDLE done = nullptr; // the read's event
        OVERLAPPED read{};
        std::vector<DWORD> buffer = std::vector<DWORD>(16 * 1024); // 64 KiB, DWORD aligned
        // The volume serial and file index are compared in Watch to spot another name for a folder
        // already watched.
        BY_HANDLE_FILE_INFORMATION id{};
        // Unwatch closes the folder only once this count drops to zero.
        int names = 0; // how many Watch calls gave this folder
    };
    // Map nodes never move, so each pending read's OVERLAPPED and buffer keep their addresses
    // while other folders are added or erased.
    std::map<int, Folder> folders;
    // Numbers only grow and are never handed out twice.
    int next = 0;
    struct Held {
        int folder;
        std::string name;
    };
    // Each pair appears once and is probed until its writer lets go or the file is gone.
    std::vector<Held> held; // files changed that a writer still holds

    // Starts the folder's next read; false when the folder can no longer be read.
    static bool Arm(Folder& f) {
        ::ResetEvent(f.done);
        // The event is reset and the OVERLAPPED cleared before each read, so a completion left
        // from the last read does not count for the new one.
        f.read = {};
        f.read.hEvent = f.done;
        // FALSE watches only the folder itself, not its subfolders; completion sets done.
        return ::ReadDirectoryChangesW(f.folder, f.buffer.data(),
                                       static_cast<DWORD>(f.buffer.size() * sizeof(DWORD)), FALSE,
                                       kChanges, nullptr, &f.read, nullptr) != 0;
    }
    // Cancels and then waits out the pending read before closing, so no completion can land in a
    // Folder after it is erased.
    static void Close(Folder& f) {
        if (f.folder != INVALID_HANDLE_VALUE) {
            ::CancelIoEx(f.folder, &f.read);
            DWORD bytes = 0;
            ::GetOverlappedResult(f.folder, &f.read, &bytes, TRUE); // the buffer is ours again
            ::CloseHandle(f.folder);
        }
        if (f.done != nullptr) ::CloseHandle(f.done);
    }
    void Hold(int folder, const std::string& name) {
        for (const Held& h : held)
            if (h.folder == folder && h.name == name) return;
        held.push_back({folder, name});
    }
    void Release(int folder, const std::string& name) {
        std::erase_if(held, [&](const Held& h) { return h.folder == folder && h.name == name; });
    }
    std::wstring PathOf(int folder, const std::string& name) const {
        const auto found = folders.find(folder);
        if (found == folders.end()) return {};
        std::wstring path = found->second.path;
        if (!path.empty() && path.back() != L'\\' && path.back() != L'/') path += L'\\';
        return path + WidePath(name);
    }
};

FolderEvents::FolderEvents() : system_(std::make_unique<System>()) {}

FolderEvents::~FolderEvents() {
    for (auto& [number, folder] : system_->folders) System::Close(folder);
}

int FolderEvents::Watch(const std::string& folder, std::string& reason) {
    const std::wstring path = WidePath(folder.empty() ? "." : folder);
    // Backup semantics are needed to open a folder, the overlapped flag lets its reads run in the
    // background, and full sharing leaves the folder free to be renamed or removed.
    HANDLE handle = ::CreateFileW(
        path.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        reason = SystemReason(::GetLastError());
        return -1;
    }
    BY_HANDLE_FILE_INFORMATION id{};
    ::GetFileInformationByHandle(handle, &id);
    // Another name of a folder watched already: its number.
    for (auto& [number, known] : system_->folders)
        if (known.id.dwVolumeSerialNumber == id.dwVolumeSerialNumber &&
            known.id.nFileIndexHigh == id.nFileIndexHigh &&
            known.id.nFileIndexLow == id.nFileIndexLow) {
            ::CloseHandle(handle);
            ++known.names;
            return number;
        }
    // In the map before its first read: the read's OVERLAPPED and buffer stay where they are.
    const int number = system_->next++;
    System::Folder& f = system_->folders[number];
    f.path = path;
    f.folder = handle;
    f.id = id;
    f.names = 1;
    f.done = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The reason is taken before Close, whose calls could change the last error.
    if (f.done == nullptr || !System::Arm(f)) {
        reason = SystemReason(::GetLastError());
        System::Close(f);
        system_->folders.erase(number);
        return -1;
    }
    return number;
}

void FolderEvents::Unwatch(int folder) {
    const auto found = system_->folders.find(folder);
    if (found == system_->folders.end() || --found->second.names > 0) return;
    System::Close(found->second);
    system_->folders.erase(found);
    // Held files of the closed folder are dropped, so no ClosedWrite follows for them.
    std::erase_if(system_->held, [&](const System::Held& h) { return h.folder == folder; });
}

int FolderEvents::RetryDue() const { return system_->held.empty() ? -1 : RetryMs; }

std::vector<void*> FolderEvents::WaitHandles() const {
    std::vector<void*> handles;
    for (const auto& [number, folder] : system_->folders) handles.push_back(folder.done);
    return handles;
}

// signalFd is unused: the wait uses the notify event instead, placed first in handles.
bool FolderEvents::Wait(int, int timeoutMs, Woken& woken, std::string& reason) {
    woken = {};
    const ULONGLONG start = ::GetTickCount64();
    for (;;) {
        std::vector<HANDLE> handles;
        if (HANDLE signal = static_cast<HANDLE>(save_signals::NotifyEvent()))
            handles.push_back(signal);
        const std::size_t first = handles.size();
        for (const auto& [number, folder] : system_->folders) handles.push_back(folder.done);
        // WaitForMultipleObjects takes at most MAXIMUM_WAIT_OBJECTS handles, which is 64; with the
        // notify event, 64 folders make 65 handles and the wait is refused.
        if (handles.size() > MAXIMUM_WAIT_OBJECTS) {
            reason = "more than " + std::to_string(MAXIMUM_WAIT_OBJECTS - 1) + " folders to watch";
            return false;
        }
        const ULONGLONG spent = ::GetTickCount64() - start;
        // The slice is what remains of the timeout: with timeoutMs 200 and 170 spent, the slice is
        // 30, and once the timeout has passed it is 0.
        DWORD slice = timeoutMs < 0 ? INFINITE
                                    : static_cast<DWORD>(std::max<long long>(
                                          0, timeoutMs - static_cast<long long>(spent)));
        // While files are held, no slice is longer than RetryMs, so their probes run every 50 ms.
        if (!system_->held.empty()) slice = std::min<DWORD>(slice, RetryMs);
        // WaitForMultipleObjects cannot wait on zero handles, so with nothing to wait on it sleeps
        // and reports a timeout, and an unlimited slice becomes RetryMs.
        const DWORD got = handles.empty()
                              ? (::Sleep(slice == INFINITE ? RetryMs : slice), WAIT_TIMEOUT)
                              : ::WaitForMultipleObjects(static_cast<DWORD>(handles.size()),
                                                         handles.data(), FALSE, slice);
        if (got == WAIT_FAILED) {
            reason = SystemReason(::GetLastError());
            return false;
        }
        // A result below WAIT_OBJECT_0 plus the count names the signalled handle, and its index
        // tells the notify event from a folder's.
        if (got < WAIT_OBJECT_0 + handles.size()) {
            if (got - WAIT_OBJECT_0 < first) woken.signal = true;
            else woken.events = true;
            return true;
        }
        // A writer that let go of a file held: its close is an event to read.
        for (const System::Held& h : system_->held)
            if (ProbeWriters(system_->PathOf(h.folder, h.name)) != Probe::Held) {
                woken.events = true;
                return true;
            }
        if (timeoutMs >= 0 && ::GetTickCount64() - start >= static_cast<ULONGLONG>(timeoutMs))
            return true;
    }
}

// Only folders whose event is set are read, so Read never blocks. Finished reads are rearmed,
// folders that fail become gone events, and held files are probed last.
std::vector<FolderEvent> FolderEvents::Read() {
    std::vector<FolderEvent> events;
    std::vector<int> gone;
    for (auto& [number, f] : system_->folders) {
        if (::WaitForSingleObject(f.done, 0) != WAIT_OBJECT_0) continue;
        DWORD bytes = 0;
        if (!::GetOverlappedResult(f.folder, &f.read, &bytes, FALSE)) {
            const DWORD error = ::GetLastError();
            // ERROR_NOTIFY_ENUM_DIR means the changes did not fit, and they become one lost event;
            // an aborted read reports nothing. Both still rearm, while any other error ends the
            // folder.
            if (error == ERROR_NOTIFY_ENUM_DIR) events.push_back({-1, "", 0, false, true});
            else if (error != ERROR_OPERATION_ABORTED) {
                gone.push_back(number);
                continue;
            }
        } else if (bytes == 0) {
            events.push_back({-1, "", 0, false, true}); // more than the buffer held
        } else {
            const auto* at = reinterpret_cast<const std::uint8_t*>(f.buffer.data());
            for (;;) {
                const auto* info = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(at);
                // FileNameLength is in bytes, so it is halved to a count of wide characters.
                const std::string name =
                    Utf8(info->FileName, info->FileNameLength / sizeof(wchar_t));
                std::uint32_t changes = 0;
                switch (info->Action) {
                case FILE_ACTION_ADDED: changes = FolderEvent::Created; break;
                case FILE_ACTION_MODIFIED: changes = FolderEvent::Modified; break;
                case FILE_ACTION_REMOVED: changes = FolderEvent::Deleted; break;
                case FILE_ACTION_RENAMED_OLD_NAME: changes = FolderEvent::MovedOut; break;
                case FILE_ACTION_RENAMED_NEW_NAME: changes = FolderEvent::MovedIn; break;
                default: break;
                }
                if (changes != 0) events.push_back({number, name, changes});
                // Done gives a ClosedWrite right after the change, Held keeps the name for later
                // probes, and Missing adds nothing.
                if (changes & (FolderEvent::Created | FolderEvent::Modified)) {
                    // A close follows at once when no writer holds it any more.
                    const Probe probe = ProbeWriters(system_->PathOf(number, name));
                    if (probe == Probe::Done) {
                        events.push_back({number, name, FolderEvent::ClosedWrite});
                        system_->Release(number, name);
                    } else if (probe == Probe::Held) {
                        system_->Hold(number, name);
                    }
                } else if (changes != 0) {
                    system_->Release(number, name);
                }
                if (info->NextEntryOffset == 0) break;
                at += info->NextEntryOffset;
            }
        }
        // Every completed read is rearmed, lost or not; a folder that cannot be rearmed is gone.
        if (!System::Arm(f)) gone.push_back(number);
    }
    // Folders are erased only after the loop above, since erasing a map node inside a range-for
    // over the map invalidates the iterator in use.
    for (const int number : gone) {
        events.push_back({number, "", 0, true});
        const auto found = system_->folders.find(number);
        System::Close(found->second);
        system_->folders.erase(found);
        std::erase_if(system_->held, [&](const System::Held& h) { return h.folder == number; });
    }
    // Writers that have let go since.
    std::erase_if(system_->held, [&](const System::Held& h) {
        const Probe probe = ProbeWriters(system_->PathOf(h.folder, h.name));
        if (probe == Probe::Done) events.push_back({h.folder, h.name, FolderEvent::ClosedWrite});
        return probe != Probe::Held;
    });
    return events;
}

} // namespace korvane
