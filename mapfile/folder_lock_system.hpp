#pragma once

// The system's side of the folder locks (folder_lock_posix.cpp, folder_lock_windows.cpp).

#include "folder_lock.hpp"

#include <memory>

namespace korvane::folder_lock {

// An open means of locking one folder.
class SystemLock {
  public:
    virtual ~SystemLock() = default; // lets the lock go
    // True once this process holds the lock; false while another holds it.
    virtual bool TryTake() = 0;
};

// Nothing where the folder cannot be locked.
std::unique_ptr<SystemLock> OpenLock(const OutputFolder& folder);

} // namespace korvane::folder_lock
