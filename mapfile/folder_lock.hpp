#pragma once

// One Korvane call at a time writes into a folder. A call takes the advisory lock of
// every folder its files go into before it works out what to write, and keeps them
// until its files are in place, so the files a call writes together are never mixed
// with another call's:
//
//   FolderLocks locks;
//   locks.Take({"maps/town.bin", "maps/town.tmx"}, waiting); // waits for other calls
//   ...plan, stage...
//   locks.CheckUnchanged("maps/town.bin");                   // throws if maps was replaced
//   files.Commit();
//
// - A folder is known by its identity (device and inode; on Windows the volume and the
//   file index), so two names of one folder are one lock. The locks of a call are taken
//   in the order of those identities, so two calls never wait for each other.
// - On POSIX the lock is flock() on a descriptor of the folder opened for reading, one
//   per folder per process: a process taking a lock it holds already shares it. On
//   Windows it is a named mutex keyed by the folder's volume and file index; nothing is
//   written into the folder. The system lets a lock go when its process ends.
// - Where a folder cannot be locked (not readable, a file system without locks, more
//   folders than descriptors to spare) the call goes on without its lock.
// - The lock is advisory: only Korvane's calls, the command line's and the window's,
//   wait for it.

#include "folder_lock_system.hpp"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace korvane {

// Called once for each folder whose lock was waited for longer than a second.
using FolderWaiting = std::function<void(const std::string& folder)>;

class FolderLocks {
  public:
    FolderLocks();
    ~FolderLocks();
    FolderLocks(const FolderLocks&) = delete;
    FolderLocks& operator=(const FolderLocks&) = delete;

    // Takes the lock of the folder of every path, waiting while another call holds it,
    // and notes which folder each path reaches now. Paths whose folder cannot be
    // reached are left to the save, which says why. Throws SaveInterrupted when a
    // signal caught in SignalEnd::Notify mode ends the wait.
    void Take(const std::vector<std::string>& paths, const FolderWaiting& waiting);

    // Throws "Cannot write into <folder>: ..." unless path's folder is still the one it
    // reached when the locks were taken.
    void CheckUnchanged(const std::string& path) const;

    struct Held; // one folder's lock in this process

  private:
    std::map<std::string, OutputFolder> reached_;
    std::vector<std::shared_ptr<Held>> held_;
};

// Test-only: called when a lock is found held by another call, before the wait; the
// programs never set it.
void SetFolderLockTestHook(void (*waitStarts)(const std::string& folder));

} // namespace korvane
