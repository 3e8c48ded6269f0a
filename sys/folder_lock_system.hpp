#pragma once

// The system's side of the folder locks (folder_lock_posix.cpp, folder_lock_windows.cpp);
// what a lock is, folder_lock.hpp says.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace korvane {

struct FolderIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    auto operator<=>(const FolderIdentity&) const = default;
};

// The folder a save of path writes into (that of the real file where path is a link to
// one) and its identity; nothing when it cannot be reached.
struct OutputFolder {
    std::string name; // as a message names it: "." for the current folder
    FolderIdentity identity;
};
std::optional<OutputFolder> FolderOf(const std::string& path);

namespace folder_lock {

// An open means of locking one folder.
class SystemLock {
  public:
    virtual ~SystemLock() = default; // lets the lock go
    // True once this process holds the lock; false while another holds it.
    virtual bool TryTake() = 0;
};

// Nothing where the folder cannot be locked.
std::unique_ptr<SystemLock> OpenLock(const OutputFolder& folder);

} // namespace folder_lock

} // namespace korvane
