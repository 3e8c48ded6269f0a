#pragma once

// Replacing files safely, whatever they hold. Every file Korvane writes goes through a
// FileTransaction: each file's bytes go to a temporary beside the file the path really
// reaches, which is flushed; only when every file of the transaction is written are
// the temporaries renamed into place, in the order they were staged, with SIGINT,
// SIGTERM, SIGHUP and SIGQUIT held from the first rename to the last.
//
//   FileTransaction files;
//   files.Stage("maps/town.tmx", tmxBytes);   // nothing replaced yet
//   files.Stage("maps/town.bin", mapPieces);  // staged last, renamed last
//   files.Commit();                           // every file replaced, or none if a stage threw
//
// - A symbolic link is followed to the real file, which is replaced; the link stays.
//   A dangling link, a link loop, or a link that ends at anything but a regular file is
//   refused.
// - An existing target that is not a regular file (folder, FIFO, device, socket) is
//   refused, naming what it is, as is a name longer than its folder can hold.
// - A replaced file keeps its permission bits but for set-user-id and set-group-id,
//   its owner and group where the runner may set them (as root, always), and its
//   extended attributes (ACLs among them) but for security.capability.
// - The temporary has a short name (TemporaryPrefix in save_signals.hpp and six
//   characters) in the real file's folder, and only just before the renames where the
//   file system has O_TMPFILE; see save_signals.hpp for its removal on a signal.
// - A transaction destroyed before Commit, or whose Stage threw, removes its temporaries
//   and replaces nothing. Commit keeps each old file until every rename is done, so a
//   rename that fails puts the files renamed before it back: by a second name (a hard
//   link); where the file can have none (the link limit, a file system without links),
//   by exchanging it with its temporary (renameat2 RENAME_EXCHANGE), which the put-back
//   undoes; where neither works (exFAT, vfat), by renaming it aside before the first
//   file is replaced. An old file that cannot be renamed at all (immutable, append-only)
//   is refused before anything is replaced. A name that had a file always has one,
//   but for an old file renamed aside: a crash then leaves it under its ".kv" name.
//   A crash between two renames leaves some files new and the rest old.
// - A signal caught in SignalEnd::Notify mode abandons the transaction at its next write:
//   Stage throws SaveInterrupted.
// - On Windows every temporary is deleted by the system if the process dies, until a
//   second name of it is renamed over the file (atomic_save_windows.cpp); what a process
//   ended during a commit leaves, RemoveLeftoverTemporaries removes.
// Errors are std::runtime_error "Cannot write <path>: <reason>".

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvane {

// Stage and Write throw this once a signal has asked a watch to end.
struct SaveInterrupted : std::runtime_error {
    SaveInterrupted() : std::runtime_error("interrupted") {}
};

// Which file a path reaches once its links are followed: an existing file by its
// device and inode; a file not there yet by its real folder's device and inode and
// its name there.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::string name; // empty for an existing file
    bool operator==(const FileIdentity&) const = default;
    // Spelt out: emscripten's libc++ has no <=> for std::string to default it from.
    std::strong_ordering operator<=>(const FileIdentity& other) const {
        if (const auto order = device <=> other.device; order != 0) return order;
        if (const auto order = inode <=> other.inode; order != 0) return order;
        return name.compare(other.name) <=> 0;
    }
};

// The identity of the existing file path names (links followed), if it can be reached.
std::optional<FileIdentity> ExistingFile(const std::string& path);

// Checks that path can be replaced, as Stage would, and says which file it reaches.
// Throws as Stage does; writes nothing.
FileIdentity ReplaceableFile(const std::string& path);

// Receives one file's bytes in order, straight into its temporary.
class FileWriter {
  public:
    virtual ~FileWriter() = default;
    virtual void Write(std::span<const std::uint8_t> bytes) = 0;
};

class FileTransaction {
  public:
    FileTransaction();
    ~FileTransaction();
    FileTransaction(const FileTransaction&) = delete;
    FileTransaction& operator=(const FileTransaction&) = delete;

    void Stage(const std::string& path, std::span<const std::uint8_t> bytes);
    void Stage(const std::string& path, std::span<const std::span<const std::uint8_t>> pieces);
    // produce writes the file's bytes, in any number of calls; an exception it throws
    // abandons the file and leaves the transaction's other files staged.
    void Stage(const std::string& path, const std::function<void(FileWriter&)>& produce);

    // Renames every staged file into place; throws on the first that fails.
    void Commit();

  private:
    struct Staged;
    std::vector<std::unique_ptr<Staged>> staged_;
};

// A transaction of one file.
void WriteFileAtomic(const std::string& path, std::span<const std::uint8_t> bytes);
void WriteFileAtomic(const std::string& path,
                     std::span<const std::span<const std::uint8_t>> pieces);

// Test-only switches of the transactions; the programs never set them.
struct SaveTestHooks {
    bool namedTemporary = false; // as on a file system without O_TMPFILE
    // Called once the bytes are flushed, before the temporary is named (O_TMPFILE,
    // temporaryName null) or renamed (named, temporaryName its name in the folder).
    void (*beforeRename)(const char* temporaryName) = nullptr;
    // Each write takes at most this many bytes when not 0, as a short write would.
    std::size_t writeLimit = 0;
    // When not 0, writes fail with ENOSPC once this many bytes in all have been written,
    // as on a full disk.
    std::size_t diskSpace = 0;
    // When not 0, the commit's rename with this number (1 the first; an old file renamed
    // aside counts, a put-back does not) fails with EIO.
    int failRename = 0;
    // Old files cannot be given a second name (EMLINK, as at the link limit) ...
    bool failLinks = false;
    // ... nor exchanged with their temporary (EINVAL, as on exFAT or vfat).
    bool failExchange = false;
    // Called after each file of a commit is renamed into place (1 the first), with the
    // signals held.
    void (*afterRename)(int renamed) = nullptr;
    // Windows: called after each file is staged and after each step of the commit (a
    // second name made, a rename), numbered from 1 since the hooks were set, so that a
    // test can end the process there.
    void (*afterStep)(int step) = nullptr;
    // Windows: hard links fail, as on a volume without them (FAT, exFAT).
    bool noHardLinks = false;
};
void SetSaveTestHooks(const SaveTestHooks& hooks);

#ifdef _WIN32
// Removes what calls ended from outside left in folder: the files named as the save's
// temporaries (TemporaryPrefix and six letters or digits) that no process has open. For
// the caller holding the folder's lock. Errors are ignored: another call retries.
void RemoveLeftoverTemporaries(const std::string& folder);
#endif

} // namespace korvane
