// The atomic save on Windows. Each file's bytes go to a temporary created beside the real
// file (CREATE_NEW, so never someone else's) with FILE_FLAG_DELETE_ON_CLOSE and kept open,
// so the system deletes it if the process dies. At the commit the temporary gets a second
// name (a hard link), which MoveFileExW renames over the file in one step: the file's name
// is never empty. The old file is kept meanwhile under a second name of its own for the
// put-back, held open delete-on-close once the new file has its name. ReplaceFileW is no use here:
// it fails while the temporary is open, and it moves the old file aside before the new one in, two
// steps. A file pending deletion cannot be renamed, and clearing the disposition does not undo
// FILE_FLAG_DELETE_ON_CLOSE: hence the second names.
#include "atomic_save.hpp"

#include "save_signals.hpp"
#include "save_signals_windows.hpp"
#include "text_windows.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <random>
#include <utility>
#include <vector>
#include <windows.h>

#include <aclapi.h>

namespace korvane {

namespace {

SaveTestHooks testHooks;
std::size_t bytesWritten = 0; // by every transaction, for SaveTestHooks::diskSpace

[[noreturn]] void Fail(const std::string& path, DWORD error) {
    throw std::runtime_error("Cannot write " + path + ": " + SystemReason(error));
}

[[noreturn]] void Refuse(const std::string& path, const std::string& reason) {
    throw std::runtime_error("Cannot write " + path + ": " + reason);
}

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
    return Handle(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

// A handle that deletes path's name as it closes, the file read-only or not. The
// read-only attribute, which DeleteFileW and FILE_FLAG_DELETE_ON_CLOSE refuse, belongs
// to the file and not to the name: cleared for the deletion, it is set back for the
// file's other names.
Handle DeletedAtClose(const std::wstring& path, DWORD share) {
    Handle file(::CreateFileW(path.c_str(), DELETE, share, nullptr, OPEN_EXISTING,
                              FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (file.h != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_ACCESS_DENIED) return file;
    file.h = ::CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                           share, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    FILE_BASIC_INFO old{};
    if (file.h == INVALID_HANDLE_VALUE ||
        !::GetFileInformationByHandleEx(file.h, FileBasicInfo, &old, sizeof old) ||
        !(old.FileAttributes & FILE_ATTRIBUTE_READONLY))
        return Handle();
    FILE_BASIC_INFO writable{}, readOnly{}; // times of 0: left as they are
    writable.FileAttributes = old.FileAttributes & ~FILE_ATTRIBUTE_READONLY;
    if (writable.FileAttributes == 0) writable.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    readOnly.FileAttributes = old.FileAttributes;
    FILE_DISPOSITION_INFO disposition{TRUE};
    const bool deleted =
        ::SetFileInformationByHandle(file.h, FileBasicInfo, &writable, sizeof writable) &&
        ::SetFileInformationByHandle(file.h, FileDispositionInfo, &disposition, sizeof disposition);
    ::SetFileInformationByHandle(file.h, FileBasicInfo, &readOnly, sizeof readOnly);
    return deleted ? std::move(file) : Handle();
}

std::string Utf8(const std::wstring& wide) {
    if (wide.empty()) return {};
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

FileIdentity IdentityOf(HANDLE handle, const std::string& path) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info)) Fail(path, ::GetLastError());
    return {info.dwVolumeSerialNumber,
            std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow, ""};
}

// The final path of an open file or folder, "\\?\" form, so no length limit applies.
std::wstring FinalPath(HANDLE handle, const std::string& path) {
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

Target Resolve(const std::string& path) {
    if (const std::string problem = WindowsNameProblem(path, true); !problem.empty())
        Refuse(path, problem);
    const std::wstring wide = ResolveDriveRelative(WidePath(path));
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
        const std::wstring real = FinalPath(file.h, path);
        const auto realSlash = std::find_if(real.rbegin(), real.rend(), IsSeparator).base();
        target.folder.assign(real.begin(), realSlash);
        target.name.assign(realSlash, real.end());
        target.existing = true;
        target.identity = IdentityOf(file.h, path);
        return target;
    }
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) Fail(path, error);
    std::wstring folder(wide.begin(), slash);
    Handle dir = OpenForInfo(folder.empty() ? L"." : folder);
    if (dir.h == INVALID_HANDLE_VALUE) Fail(path, ::GetLastError());
    target.folder = FinalPath(dir.h, path);
    if (!IsSeparator(target.folder.back())) target.folder += L'\\';
    target.name = name;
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
    for (int i = 0; i < 6; ++i) name += alphabet[random() % (std::size(alphabet) - 1)];
    return name;
}

// A name of the transaction's that the system does not delete by itself, deleted unless
// renamed, and recorded meanwhile so that the console handler deletes it too.
class Recorded {
  public:
    Recorded() = default;
    Recorded(const Recorded&) = delete;
    Recorded& operator=(const Recorded&) = delete;
    ~Recorded() { Delete(); }

    void Set(std::wstring path, const std::string& shown) {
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
        save_signals::Forget(std::exchange(record_, -1));
        path_.clear();
    }
    void Delete() {
        if (path_.empty()) return;
        save_signals::Hold hold;
        DeletedAtClose(path_, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
        Release();
    }

  private:
    std::wstring path_;
    int record_ = -1;
};

void WriteAll(HANDLE file, std::span<const std::uint8_t> bytes, const std::string& path) {
    while (!bytes.empty()) {
        if (CaughtSignal() != 0) throw SaveInterrupted();
        std::size_t room = testHooks.writeLimit > 0 ? testHooks.writeLimit : SIZE_MAX;
        if (testHooks.diskSpace > 0) {
            if (bytesWritten >= testHooks.diskSpace) Fail(path, ERROR_DISK_FULL);
            room = std::min(room, testHooks.diskSpace - bytesWritten);
        }
        const DWORD want = static_cast<DWORD>(std::min({bytes.size(), room, std::size_t{1} << 30}));
        DWORD done = 0;
        if (!::WriteFile(file, bytes.data(), want, &done, nullptr)) Fail(path, ::GetLastError());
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
    const std::string& path_;
};

int steps = 0; // for SaveTestHooks::afterStep, since the hooks were set

void Step() {
    if (testHooks.afterStep) testHooks.afterStep(++steps);
}

bool IsTemporaryName(const wchar_t* name) {
    const std::wstring prefix(TemporaryPrefix.begin(), TemporaryPrefix.end());
    if (std::wcsncmp(name, prefix.c_str(), prefix.size()) != 0) return false;
    const wchar_t* rest = name + prefix.size();
    for (int i = 0; i < 6; ++i)
        if (!std::iswalnum(rest[i]) || rest[i] > 0x7f) return false;
    return rest[6] == L'\0';
}

void RemoveLeftovers(const std::wstring& folder) {
    WIN32_FIND_DATAW entry{};
    const std::wstring pattern =
        folder + std::wstring(TemporaryPrefix.begin(), TemporaryPrefix.end()) + L"*";
    const HANDLE search = ::FindFirstFileW(pattern.c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY || !IsTemporaryName(entry.cFileName))
            continue;
        // Shared with no one: a temporary a live call holds open (under any of its names)
        // is a sharing violation here and stays.
        DeletedAtClose(folder + entry.cFileName, 0);
    } while (::FindNextFileW(search, &entry));
    ::FindClose(search);
}

// A second name in folder for the file existing names, recorded in name.
bool LinkTo(const std::wstring& existing, const std::wstring& folder, Recorded& name,
            const std::string& shown) {
    if (testHooks.noHardLinks) return false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::wstring link = folder + TemporaryName();
        save_signals::Hold hold;
        if (::CreateHardLinkW(link.c_str(), existing.c_str(), nullptr)) {
            name.Set(link, shown);
            return true;
        }
        if (::GetLastError() != ERROR_ALREADY_EXISTS && ::GetLastError() != ERROR_FILE_EXISTS)
            return false;
    }
    return false;
}

// A named copy of the temporary's bytes, where the volume has no hard links: a file the
// system does not delete, left behind only by a process ended while it is written.
void CopyTo(HANDLE from, const std::wstring& folder, Recorded& name, const std::string& path) {
    Handle copy;
    for (int attempt = 0; copy.h == INVALID_HANDLE_VALUE; ++attempt) {
        const std::wstring candidate = folder + TemporaryName();
        save_signals::Hold hold;
        copy.h = ::CreateFileW(candidate.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (copy.h == INVALID_HANDLE_VALUE) {
            const DWORD error = ::GetLastError();
            if (error != ERROR_FILE_EXISTS || attempt == 100) Fail(path, error);
            continue;
        }
        name.Set(candidate, path);
    }
    LARGE_INTEGER start{};
    if (!::SetFilePointerEx(from, start, nullptr, FILE_BEGIN)) Fail(path, ::GetLastError());
    std::vector<std::uint8_t> buffer(1 << 16);
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(from, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr))
            Fail(path, ::GetLastError());
        if (got == 0) break;
        WriteAll(copy.h, std::span(buffer).first(got), path);
    }
    if (!::FlushFileBuffers(copy.h)) Fail(path, ::GetLastError());
}

// The old file's attributes and access list on the new one, as ReplaceFileW would merge
// them; where one cannot be had, the new file keeps what its folder gives it.
void KeepAttributes(const std::wstring& target, HANDLE file) {
    const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                       FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    const DWORD old = ::GetFileAttributesW(target.c_str());
    FILE_BASIC_INFO basic{};
    if (old != INVALID_FILE_ATTRIBUTES && (old & kept) != 0 &&
        ::GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)) {
        basic.FileAttributes = (basic.FileAttributes & ~kept) | (old & kept);
        ::SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic);
    }
    PACL access = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoW(target.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                nullptr, &access, nullptr, &descriptor) != ERROR_SUCCESS)
        return;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    // An access list the file inherits stays inherited: only its own entries are copied.
    const bool inherits = ::GetSecurityDescriptorControl(descriptor, &control, &revision) &&
                          !(control & SE_DACL_PROTECTED);
    ::SetSecurityInfo(file, SE_FILE_OBJECT,
                      DACL_SECURITY_INFORMATION | (inherits ? UNPROTECTED_DACL_SECURITY_INFORMATION
                                                            : PROTECTED_DACL_SECURITY_INFORMATION),
                      nullptr, nullptr, access, nullptr);
    ::LocalFree(descriptor);
}

} // namespace

struct FileTransaction::Staged {
    std::string path;
    Target target;
    Handle file; // the temporary, open: the system deletes it as the handle goes
    std::wstring temporaryName;
    Recorded link;       // its second name, renamed over the target
    Recorded backup;     // the old file's second name, kept until every rename is done
    Handle backupHandle; // open delete-on-close, so a process that dies leaves it not
};

void SetSaveTestHooks(const SaveTestHooks& hooks) {
    testHooks = hooks;
    bytesWritten = 0;
    steps = 0;
}

void RemoveLeftoverTemporaries(const std::string& folder) {
    std::wstring wide = WidePath(folder.empty() ? "." : folder);
    if (!IsSeparator(wide.back())) wide += L'\\';
    RemoveLeftovers(wide);
}

std::optional<FileIdentity> ExistingFile(const std::string& path) {
    if (!WindowsNameProblem(path, false).empty()) return std::nullopt; // a device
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

void FileTransaction::Stage(const std::string& path,
                            const std::function<void(FileWriter&)>& produce) {
    if (CaughtSignal() != 0) throw SaveInterrupted();
    auto staged = std::make_unique<Staged>();
    staged->path = path;
    staged->target = Resolve(path);
    for (int attempt = 0; staged->file.h == INVALID_HANDLE_VALUE; ++attempt) {
        const std::wstring temporary = staged->target.folder + TemporaryName();
        staged->file.h =
            ::CreateFileW(temporary.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE | WRITE_DAC,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (staged->file.h == INVALID_HANDLE_VALUE) {
            const DWORD error = ::GetLastError();
            if (error != ERROR_FILE_EXISTS || attempt == 100) Fail(path, error);
            continue;
        }
        staged->temporaryName = temporary;
    }
    HandleWriter writer(staged->file.h, path);
    produce(writer);
    if (!::FlushFileBuffers(staged->file.h)) Fail(path, ::GetLastError());
    staged_.push_back(std::move(staged));
    Step();
}

void FileTransaction::Commit() {
    if (testHooks.beforeRename)
        for (const auto& staged : staged_) {
            const std::wstring& temporary = staged->temporaryName;
            const std::string name = Utf8(temporary.substr(temporary.find_last_of(L"\\/") + 1));
            testHooks.beforeRename(name.c_str());
        }
    std::vector<std::wstring> folders;
    for (const auto& staged : staged_)
        if (std::find(folders.begin(), folders.end(), staged->target.folder) == folders.end())
            folders.push_back(staged->target.folder);
    // Callers hold each folder's lock through the commit, so what matches here is a killed
    // call's; a name some process still holds open cannot be opened exclusively and stays.
    for (const std::wstring& folder : folders) RemoveLeftovers(folder);
    // The files renamed before the one that failed go back as they were; a new file is
    // removed, and one whose old file has no second name stays new rather than go. Wine
    // renames nothing over a file that is open: the temporary's handle goes first.
    const auto putBack = [this](std::size_t failed) {
        for (std::size_t j = failed; j-- > 0;) {
            Staged& back = *staged_[j];
            const std::wstring path = back.target.Path();
            back.file = Handle();
            if (!back.target.existing) {
                ::DeleteFileW(path.c_str());
                continue;
            }
            if (back.backup.empty()) continue;
            if (back.backupHandle.h == INVALID_HANDLE_VALUE) {
                if (::MoveFileExW(back.backup.path().c_str(), path.c_str(),
                                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
                    back.backup.Release();
                continue;
            }
            // Open delete-on-close, it cannot be renamed: a third name can.
            Recorded again;
            if (LinkTo(back.backup.path(), back.target.folder, again, back.path) &&
                ::MoveFileExW(again.path().c_str(), path.c_str(),
                              MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
                again.Release();
        }
        staged_.clear();
    };
    save_signals::Hold hold;
    for (std::size_t k = 0; k < staged_.size(); ++k) {
        Staged& s = *staged_[k];
        const std::wstring target = s.target.Path();
        DWORD error = ERROR_IO_DEVICE;
        bool done = false;
        // The old file's second name stays closed until the rename, since wine renames
        // nothing over a file that is open.
        if (s.target.existing && LinkTo(target, s.target.folder, s.backup, s.path)) Step();
        if (s.target.existing) KeepAttributes(target, s.file.h);
        try {
            if (!LinkTo(s.temporaryName, s.target.folder, s.link, s.path))
                CopyTo(s.file.h, s.target.folder, s.link, s.path);
            Step();
            if (testHooks.failRename != static_cast<int>(k) + 1) {
                done = ::MoveFileExW(s.link.path().c_str(), target.c_str(),
                                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
                if (!done) error = ::GetLastError();
            }
        } catch (const std::runtime_error&) {
            putBack(k);
            throw;
        }
        if (!done) {
            const std::string failed = s.path;
            putBack(k);
            Fail(failed, error);
        }
        s.link.Release();
        if (!s.backup.empty())
            s.backupHandle = DeletedAtClose(s.backup.path(),
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
        Step();
    }
    staged_.clear(); // closing every handle deletes the temporaries and the old files
}

} // namespace korvane
