// The atomic save on Windows: each file's bytes go to a temporary created beside the
// real file (CREATE_NEW, so never someone else's), flushed to the disk, then moved over
// the file. An existing file is replaced by ReplaceFileW, which keeps its attributes and
// security descriptor and leaves the old file under a second name until the transaction
// is done; a new one is moved in by MoveFileExW, write-through.
#include "atomic_save.hpp"

#include "save_signals.hpp"
#include "save_signals_windows.hpp"
#include "windows_text.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <utility>
#include <windows.h>

namespace korvane {

namespace {

// Set by SetSaveTestHooks. A zero writeLimit or diskSpace, an empty beforeRename and a failRename
// of zero or less leave WriteAll and Commit working as they would without hooks.
SaveTestHooks testHooks;
// Counts the bytes of every file and transaction, and only SetSaveTestHooks resets it, so a
// diskSpace limit covers everything written since the hooks were set.
std::size_t bytesWritten = 0; // by every transaction, for SaveTestHooks::diskSpace

[[noreturn]] void Fail(const std::string& path, DWORD error) {
    throw std::runtime_error("Cannot write " + path + ": " + SystemReason(error));
}

[[noreturn]] void Refuse(const std::string& path, const std::string& reason) {
    throw std::runtime_error("Cannot write " + path + ": " + reason);
}

// Owns one Win32 handle and closes it on destruction. Move assignment swaps, so the handle this
// object held closes when the moved-from object goes.
struct Handle {
    HANDLE h = INVALID_HANDLE_VALUE;
    Handle() = default;
    explicit Handle(HANDLE handle) : h(handle) {}
    Handle(Handle&& other) noexcept : h(std::exchange(other.h, INVALID_HANDLE_VALUE)) {}
    Handle& operator=(Handle&& other) noexcept {
        std::swap(h, other.h);
        return *this;
    }
    ~Handle() {
        if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    }
};

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

// Opens what path names (links followed) to read its attributes only.
Handle OpenForInfo(const std::wstring& path) {
    // FILE_FLAG_BACKUP_SEMANTICS lets a folder open as well as a file, and full sharing lets the
    // open succeed while others have the file open for writing or deleting.
    return Handle(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

std::string Utf8(const std::wstring& wide) {
    if (wide.empty()) return {};
    // The first call, given no buffer, returns the byte count, and the second fills a string of
    // exactly that size.
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size,
                          nullptr, nullptr);
    return text;
}

// The file a save replaces: the real folder (links followed) with its last separator,
// the name there, and the identity of the file or of the folder.
struct Target {
    std::wstring folder;
    std::wstring name;
    bool existing = false;
    FileIdentity identity;

    std::wstring Path() const { return folder + name; }
};

// The volume serial and the 64-bit file index together name one file or folder whichever path
// reached it. The name part stays empty here; only Resolve fills it, for a file not yet there.
FileIdentity IdentityOf(HANDLE handle, const std::string& path) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info)) Fail(path, ::GetLastError());
    return {info.dwVolumeSerialNumber,
            std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow, ""};
}

// The final path of an open file or folder, "\\?\" form, so no length limit applies.
std::wstring FinalPath(HANDLE handle, const std::string& path) {
    // When the buffer is too small the call returns the length it needs, so the buffer grows and
    // the call repeats. A result below the buffer size is the path's length without its
    // terminator.
    std::wstring text(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n =
            ::GetFinalPathNameByHandleW(handle, text.data(), static_cast<DWORD>(text.size()), 0);
        if (n == 0) Fail(path, ::GetLastError());
        if (n < text.size()) {
            text.resize(n);
            return text;
        }
        text.resize(n + 1);
    }
}

// From "maps/town.bin" the name is "town.bin". A path ending in a separator has an empty name and
// is refused as a folder.
Target Resolve(const std::string& path) {
    const std::wstring wide = WidePath(path);
    const auto slash = std::find_if(wide.rbegin(), wide.rend(), IsSeparator).base();
    std::wstring name(slash, wide.end());
    if (name.empty()) Refuse(path, std::strerror(EISDIR));
    Target target;
    Handle file = OpenForInfo(wide);
    if (file.h != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION info{};
        if (!::GetFileInformationByHandle(file.h, &info)) Fail(path, ::GetLastError());
        if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) Refuse(path, std::strerror(EISDIR));
        if (::GetFileType(file.h) != FILE_TYPE_DISK)
            Refuse(path, "it is a device, not a regular file");
        // For an existing file the folder and name come from its final path, so a link is replaced
        // where its target lives, not where the link sits.
        const std::wstring real = FinalPath(file.h, path);
        const auto realSlash = std::find_if(real.rbegin(), real.rend(), IsSeparator).base();
        target.folder.assign(real.begin(), realSlash);
        target.name.assign(realSlash, real.end());
        target.existing = true;
        target.identity = IdentityOf(file.h, path);
        return target;
    }
    const DWORD error = ::GetLastError();
    // Only a missing file leads on to the folder branch; a missing folder or denied access fails
    // here.
    if (error != ERROR_FILE_NOT_FOUND) Fail(path, error);
    std::wstring folder(wide.begin(), slash);
    // A bare name such as "town.bin" has an empty folder part, so the working folder is opened as
    // ".".
    Handle dir = OpenForInfo(folder.empty() ? L"." : folder);
    if (dir.h == INVALID_HANDLE_VALUE) Fail(path, ::GetLastError());
    target.folder = FinalPath(dir.h, path);
    // Makes sure Path() can append the name directly.
    if (!IsSeparator(target.folder.back())) target.folder += L'\\';
    target.name = name;
    // A file not yet there is known by its folder's identity plus its lowercased name, so
    // "Town.bin" and "town.BIN" give equal identities.
    target.identity = IdentityOf(dir.h, path);
    // Names differ in case only are one file on Windows' file systems.
    std::wstring lower = name;
    ::CharLowerBuffW(lower.data(), static_cast<DWORD>(lower.size()));
    target.identity.name = Utf8(lower);
    return target;
}

// TemporaryPrefix and six random letters or digits.
std::wstring TemporaryName() {
    constexpr wchar_t alphabet[] =
        L"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::mt19937 random{std::random_device{}()};
    std::wstring name(TemporaryPrefix.begin(), TemporaryPrefix.end());
    // Subtracting 1 from size(alphabet) leaves out the terminating null, so each character is one
    // of the 62 letters and digits.
    for (int i = 0; i < 6; ++i) name += alphabet[random() % (std::size(alphabet) - 1)];
    return name;
}

// A named file of the transaction, deleted unless renamed, and recorded meanwhile so that
// the console handler deletes it too.
class Recorded {
  public:
    Recorded() = default;
    Recorded(const Recorded&) = delete;
    Recorded& operator=(const Recorded&) = delete;
    ~Recorded() { Delete(); }

    void Set(std::wstring path, const std::string& shown) {
        // RecordPath gives a slot in the console handler's table and returns a negative value when
        // all kRecords slots are taken.
        record_ = save_signals::RecordPath(path);
        if (record_ < 0) {
            ::DeleteFileW(path.c_str()); // unrecorded, Ctrl+C would leave it behind
            Refuse(shown, "more than " + std::to_string(save_signals::kRecords) +
                              " files are being written at once");
        }
        path_ = std::move(path);
    }
    const std::wstring& path() const { return path_; }
    bool empty() const { return path_.empty(); }
    // The file is no longer the transaction's: renamed into place.
    void Release() {
        // Frees the slot without deleting the file. Commit uses it once the file has become the
        // target or has been moved back.
        save_signals::Forget(std::exchange(record_, -1));
        path_.clear();
    }
    void Delete() {
        if (path_.empty()) return;
        // Takes the same save_signals::Hold that Stage and Commit take around their file system
        // steps.
        save_signals::Hold hold;
        ::DeleteFileW(path_.c_str());
        Release();
    }

  private:
    std::wstring path_;
    int record_ = -1;
};

void WriteAll(HANDLE file, std::span<const std::uint8_t> bytes, const std::string& path) {
    while (!bytes.empty()) {
        // Checked before each chunk, so a caught signal ends a long write between two WriteFile
        // calls.
        if (CaughtSignal() != 0) throw SaveInterrupted();
        std::size_t room = testHooks.writeLimit > 0 ? testHooks.writeLimit : SIZE_MAX;
        if (testHooks.diskSpace > 0) {
            if (bytesWritten >= testHooks.diskSpace) Fail(path, ERROR_DISK_FULL);
            // With diskSpace 100 and 90 bytes counted, room drops to 10. On the next pass 100
            // bytes are counted and the write fails as a full disk.
            room = std::min(room, testHooks.diskSpace - bytesWritten);
        }
        // WriteFile takes a DWORD count, so each call is also capped at 1 GiB.
        const DWORD want = static_cast<DWORD>(std::min({bytes.size(), room, std::size_t{1} << 30}));
        DWORD done = 0;
        if (!::WriteFile(file, bytes.data(), want, &done, nullptr)) Fail(path, ::GetLastError());
        // A write that reports zero bytes would loop forever, so it counts as a fault.
        if (done == 0) Fail(path, ERROR_WRITE_FAULT);
        bytesWritten += done;
        bytes = bytes.subspan(done);
    }
}

class HandleWriter final : public FileWriter {
  public:
    HandleWriter(HANDLE file, const std::string& path) : file_(file), path_(path) {}
    void Write(std::span<const std::uint8_t> bytes) override { WriteAll(file_, bytes, path_); }

  private:
    HANDLE file_;
    // A reference, so the writer must not outlive the path string it was given; in Stage that is
    // Stage's own argument.
    const std::string& path_;
};

} // namespace

// One file of the transaction, from Stage until Commit renames it or the transaction is destroyed.
struct FileTransaction::Staged {
    std::string path;
    Target target;
    Recorded temporary;
    Recorded backup; // the old file, kept until every rename is done
    bool renamed = false;
};

void SetSaveTestHooks(const SaveTestHooks& hooks) {
    testHooks = hooks;
    bytesWritten = 0;
}

std::optional<FileIdentity> ExistingFile(const std::string& path) {
    const Handle file = OpenForInfo(WidePath(path));
    if (file.h == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file.h, &info)) return std::nullopt;
    return FileIdentity{info.dwVolumeSerialNumber,
                        std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow, ""};
}

FileIdentity ReplaceableFile(const std::string& path) { return Resolve(path).identity; }

FileTransaction::FileTransaction() = default;
FileTransaction::~FileTransaction() = default;

// Resolves the target, writes produce's bytes into a new temporary in the target's folder, flushes
// and closes it, and queues it for Commit. Nothing is renamed here.
void FileTransaction::Stage(const std::string& path,
                            const std::function<void(FileWriter&)>& produce) {
    if (CaughtSignal() != 0) throw SaveInterrupted();
    auto staged = std::make_unique<Staged>();
    staged->path = path;
    staged->target = Resolve(path);
    // Declared after staged, so on an exception the handle closes first, and then staged's
    // Recorded deletes the temporary if it is still there.
    Handle file;
    // Each attempt draws a new name. ERROR_FILE_EXISTS retries, up to 101 attempts in all; any
    // other error fails at once.
    for (int attempt = 0; file.h == INVALID_HANDLE_VALUE; ++attempt) {
        const std::wstring temporary = staged->target.folder + TemporaryName();
        save_signals::Hold hold;
        // DELETE access is needed for the disposition set below. Share mode 0 keeps every other
        // open out while the temporary is written.
        file.h = ::CreateFileW(temporary.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file.h == INVALID_HANDLE_VALUE) {
            const DWORD error = ::GetLastError();
            if (error != ERROR_FILE_EXISTS || attempt == 100) Fail(path, error);
            continue;
        }
        // Recorded only once created, so the console handler deletes only a file this process
        // made.
        staged->temporary.Set(temporary, path);
    }
    // Marked for deletion while it is written: a process ended from outside leaves no
    // half-written temporary, since the system deletes it as the handle goes.
    FILE_DISPOSITION_INFO disposition{TRUE};
    // If marking fails, the write goes on unmarked, and marked stays false so that no unmarking is
    // tried later.
    const bool marked =
        ::SetFileInformationByHandle(file.h, FileDispositionInfo, &disposition, sizeof disposition);
    HandleWriter writer(file.h, path);
    produce(writer);
    if (!::FlushFileBuffers(file.h)) Fail(path, ::GetLastError());
    // Cleared only after produce and the flush have succeeded. An exception before this point
    // closes the handle with the mark still set, so the system removes the temporary.
    disposition.DeleteFile = FALSE;
    if (marked && !::SetFileInformationByHandle(file.h, FileDispositionInfo, &disposition,
                                                sizeof disposition))
        Fail(path, ::GetLastError());
    // Taken out of the Handle first, so a failing CloseHandle is reported here and the destructor
    // does not close the handle again.
    const HANDLE closing = std::exchange(file.h, INVALID_HANDLE_VALUE);
    if (!::CloseHandle(closing)) Fail(path, ::GetLastError());
    // Queued only after a clean close. Until then, an exception leaving Stage destroys staged, and
    // its Recorded deletes the temporary.
    staged_.push_back(std::move(staged));
}

// Renames each staged temporary over its target in staging order. If one rename fails, the ones
// already renamed are put back and the transaction is emptied before the error is thrown.
void FileTransaction::Commit() {
    if (testHooks.beforeRename)
        for (const auto& staged : staged_) {
            const std::wstring& temporary = staged->temporary.path();
            // The hook gets only the temporary's bare name, the part after the last separator.
            const std::string name = Utf8(temporary.substr(temporary.find_last_of(L"\\/") + 1));
            testHooks.beforeRename(name.c_str());
        }
    save_signals::Hold hold;
    for (std::size_t k = 0; k < staged_.size(); ++k) {
        Staged& s = *staged_[k];
        const std::wstring target = s.target.Path();
        bool done = false;
        DWORD error = ERROR_IO_DEVICE;
        // failRename counts from 1. With failRename 2, the second file skips its rename and fails
        // with ERROR_IO_DEVICE, and the first file is put back.
        if (testHooks.failRename != static_cast<int>(k) + 1) {
            if (s.target.existing) {
                // The backup gets a fresh temporary name in the same folder. It is recorded only
                // if it exists after the replace, since ReplaceFileW may leave none.
                const std::wstring backup = s.target.folder + TemporaryName();
                done = ::ReplaceFileW(target.c_str(), s.temporary.path().c_str(), backup.c_str(),
                                      REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0;
                if (!done) error = ::GetLastError();
                else if (::GetFileAttributesW(backup.c_str()) != INVALID_FILE_ATTRIBUTES)
                    s.backup.Set(backup, s.path);
            } else {
                // MOVEFILE_REPLACE_EXISTING also covers a file that appeared at the path after
                // Resolve.
                done = ::MoveFileExW(s.temporary.path().c_str(), target.c_str(),
                                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
                if (!done) error = ::GetLastError();
            }
        }
        if (!done) {
            // The files renamed before this one are put back as they were.
            for (std::size_t j = k; j-- > 0;) {
                Staged& back = *staged_[j];
                const std::wstring path = back.target.Path();
                if (back.backup.empty()) {
                    ::DeleteFileW(path.c_str());
                } else if (::MoveFileExW(back.backup.path().c_str(), path.c_str(),
                                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
                    back.backup.Release();
                }
            }
            // Copied because staged_.clear() destroys s. The clear also deletes the remaining
            // temporaries and recorded backups through Recorded's destructor.
            const std::string failed = s.path;
            staged_.clear();
            Fail(failed, error);
        }
        // The temporary is now the target, so it is released, not deleted.
        s.temporary.Release();
    }
    // Backups are deleted only after every rename has succeeded, because a later failure may still
    // need them to put files back.
    for (const auto& staged : staged_) staged->backup.Delete();
    staged_.clear();
}

} // namespace korvane
