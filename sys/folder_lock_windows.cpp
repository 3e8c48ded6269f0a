// A folder's lock on Windows is a named mutex keyed by the folder's volume serial number
// and file index: LockFileEx takes no lock on a folder's handle (under wine at least),
// and a lock file would be left in the user's folder. Every session sees the name, and
// the system lets an ended process's mutex go (abandoned, then taken by the next).
#include "folder_lock_system.hpp"

#include "text_windows.hpp"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <windows.h>

namespace korvane {

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// The folder part of a path as given, "." where it has none.
std::string FolderPart(const std::string& path) {
    const auto slash = std::find_if(path.rbegin(), path.rend(), IsSeparator).base();
    if (slash == path.begin()) return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : ".";
    std::string folder(path.begin(), slash);
    // "C:\" and "\" keep their separator: without it they name another folder.
    if (folder.size() > 1 && !(folder.size() == 3 && folder[1] == ':')) folder.pop_back();
    return folder;
}

HANDLE OpenForInfo(const std::wstring& path) {
    return ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The final path of an open file, "\\?\" form.
std::wstring FinalPath(HANDLE handle) {
    std::wstring text(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n =
            ::GetFinalPathNameByHandleW(handle, text.data(), static_cast<DWORD>(text.size()), 0);
        if (n == 0) return {};
        if (n < text.size()) {
            text.resize(n);
            return text;
        }
        text.resize(n + 1);
    }
}

class Mutex final : public folder_lock::SystemLock {
  public:
    explicit Mutex(HANDLE mutex) : mutex_(mutex) {}
    ~Mutex() override {
        if (owned_) ::ReleaseMutex(mutex_);
        ::CloseHandle(mutex_);
    }
    bool TryTake() override {
        const DWORD result = ::WaitForSingleObject(mutex_, 0);
        if (result == WAIT_TIMEOUT) return false;
        // WAIT_ABANDONED: its holder ended without letting it go, and it is ours now.
        owned_ = result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
        return true;
    }

  private:
    HANDLE mutex_;
    bool owned_ = false;
};

} // namespace

std::optional<OutputFolder> FolderOf(const std::string& path) {
    const std::string folder = FolderPart(path);
    // An existing file is replaced in the folder its links end in.
    HANDLE file = OpenForInfo(WidePath(path));
    std::wstring real;
    if (file != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION info{};
        if (::GetFileInformationByHandle(file, &info) &&
            !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            real = FinalPath(file);
        ::CloseHandle(file);
        const auto slash =
            std::find_if(real.rbegin(), real.rend(), [](wchar_t c) { return c == L'\\'; }).base();
        real.erase(slash, real.end());
        if (real.size() > 1 && real[real.size() - 2] != L':') real.pop_back(); // "\\?\C:\" stays
    }
    HANDLE dir = OpenForInfo(real.empty() ? WidePath(folder) : real);
    if (dir == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = ::GetFileInformationByHandle(dir, &info) &&
                       (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    ::CloseHandle(dir);
    if (!known) return std::nullopt;
    return OutputFolder{
        folder,
        {info.dwVolumeSerialNumber, std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow}};
}

namespace folder_lock {

std::unique_ptr<SystemLock> OpenLock(const OutputFolder& folder) {
    wchar_t name[64];
    std::swprintf(name, 64, L"Global\\korvane-folder-%llx-%llx",
                  static_cast<unsigned long long>(folder.identity.device),
                  static_cast<unsigned long long>(folder.identity.inode));
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, name);
    // Where the global names are closed to the user, the session's own still order its calls.
    if (mutex == nullptr) mutex = ::CreateMutexW(nullptr, FALSE, name + 7);
    if (mutex == nullptr) return nullptr;
    return std::make_unique<Mutex>(mutex);
}

} // namespace folder_lock

} // namespace korvane
