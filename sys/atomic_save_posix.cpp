#include "atomic_save.hpp"

#include "save_signals.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <stdexcept>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>

namespace korvane {

namespace {

SaveTestHooks testHooks;

[[noreturn]] void Fail(const std::string& path, int error) {
    throw std::runtime_error("Cannot write " + path + ": " + std::strerror(error));
}

[[noreturn]] void Refuse(const std::string& path, const std::string& reason) {
    throw std::runtime_error("Cannot write " + path + ": " + reason);
}

class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

  private:
    int fd_;
};

std::string KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

// The folder part (with its last '/') and the last element of a path.
std::pair<std::string, std::string> Split(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {"", path};
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// A descriptor for the folder, relative to at; O_PATH where the folder cannot be read.
Fd OpenFolder(int at, const std::string& folder, const std::string& path) {
    const char* name = folder.empty() ? "." : folder.c_str();
    int fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) fd = ::openat(at, name, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) Fail(path, errno);
    return Fd(fd);
}

// The file a save replaces: its folder, its name there, and its state if it exists.
// Every path is taken relative to the folder's descriptor, so no path grows longer
// than one the caller gave.
struct Target {
    Fd dir;
    std::string name;
    std::optional<struct stat> existing;
};

std::string ReadLink(int dir, const std::string& name, const std::string& path) {
    std::string text(256, '\0');
    for (;;) {
        const ssize_t n = ::readlinkat(dir, name.c_str(), text.data(), text.size());
        if (n < 0) Fail(path, errno);
        if (static_cast<std::size_t>(n) < text.size()) {
            text.resize(static_cast<std::size_t>(n));
            return text;
        }
        text.resize(text.size() * 2);
    }
}

// Follows symbolic links to the real file, which is replaced while the links stay.
Target Resolve(const std::string& path) {
    auto [folder, name] = Split(path);
    Target target{OpenFolder(AT_FDCWD, folder, path), name, std::nullopt};
    if (name.empty()) Fail(path, EISDIR);
    std::string link; // the text of the last link followed
    for (int hops = 0;; ++hops) {
        struct stat st {};
        if (::fstatat(target.dir.get(), target.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) Fail(path, errno);
            if (hops > 0) Refuse(path, "it links to " + link + ", which does not exist");
            return target;
        }
        if (S_ISREG(st.st_mode)) {
            target.existing = st;
            return target;
        }
        if (!S_ISLNK(st.st_mode)) {
            if (hops > 0)
                Refuse(path, "it links to " + link + ", which is " + KindOf(st.st_mode) +
                                 ", not a regular file");
            if (S_ISDIR(st.st_mode)) Fail(path, EISDIR);
            Refuse(path, "it is " + KindOf(st.st_mode) + ", not a regular file");
        }
        if (hops == 40) Fail(path, ELOOP);
        link = ReadLink(target.dir.get(), target.name, path);
        auto [linkFolder, linkName] = Split(link);
        if (linkName.empty()) linkName.assign(1, '.'); // "folder/" names the folder itself
        target.dir = OpenFolder(target.dir.get(), linkFolder, path);
        target.name = linkName;
    }
}

mode_t NewFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// ".kv" and six random letters or digits: short enough beside any legal name.
std::string TemporaryName() {
    constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char random[6];
    if (::getrandom(random, sizeof random, GRND_NONBLOCK) != sizeof random) {
        static std::atomic<unsigned> counter{0};
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        unsigned long long mix =
            static_cast<unsigned long long>(now.tv_nsec) * 0x9E3779B97F4A7C15ull ^
            (static_cast<unsigned long long>(::getpid()) << 20) ^ counter++;
        for (unsigned char& r : random) {
            r = static_cast<unsigned char>(mix);
            mix = mix * 6364136223846793005ull + 1442695040888963407ull;
            r ^= static_cast<unsigned char>(mix >> 56);
        }
    }
    std::string name(TemporaryPrefix);
    for (unsigned char r : random) name += alphabet[r % (sizeof alphabet - 1)];
    return name;
}

bool ProcFdUsable() { return ::access("/proc/self/fd", X_OK) == 0; }

std::string ProcPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// True where a rename's errno says the file system has no such rename.
bool Unsupported(int error) {
    return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

#if defined(RENAME_EXCHANGE)
int Exchange(int dir, const std::string& a, const std::string& b) {
    if (testHooks.failExchange) {
        errno = EINVAL;
        return -1;
    }
    return ::renameat2(dir, a.c_str(), dir, b.c_str(), RENAME_EXCHANGE);
}

int RenameNoReplace(int dir, const std::string& from, const std::string& to) {
    return ::renameat2(dir, from.c_str(), dir, to.c_str(), RENAME_NOREPLACE);
}
#else
// A C library without renameat2 (emscripten's): as a file system without these renames.
int Exchange(int, const std::string&, const std::string&) {
    errno = ENOSYS;
    return -1;
}

int RenameNoReplace(int, const std::string&, const std::string&) {
    errno = ENOSYS;
    return -1;
}
#endif

// Whether the file at name in dir (dir itself when name is empty) is immutable or
// append-only.
#if defined(STATX_ATTR_IMMUTABLE)
bool Fixed(int dir, const std::string& name) {
    struct statx st {};
    const int flags = AT_SYMLINK_NOFOLLOW | (name.empty() ? AT_EMPTY_PATH : 0);
    if (::statx(dir, name.c_str(), flags, 0, &st) != 0) return false;
    const auto fixed = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;
    return (st.stx_attributes & st.stx_attributes_mask & fixed) != 0;
}
#else
// Without statx no file is known to be either.
bool Fixed(int, const std::string&) { return false; }
#endif

// The file being written. Unnamed (O_TMPFILE) where the file system allows it, so
// that a crash leaves nothing; named ".kv??????" beside the target otherwise. A named
// temporary is recorded for the signal handlers and removed unless renamed.
class Temporary {
  public:
    Temporary(int dir, const std::string& path) : dir_(dir), path_(path) {
        // There a name can be added but never renamed or removed: the temporary would stay.
        if (Fixed(dir_, ""))
            Refuse(path_, "its folder is append-only or immutable, so no file there can be "
                          "replaced");
        if (!testHooks.namedTemporary && ProcFdUsable()) {
            fd_ = ::openat(dir_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
            if (fd_ >= 0) return;
            if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) Fail(path_, errno);
        }
        save_signals::Hold hold;
        Name([this](const std::string& name) {
            fd_ = ::openat(dir_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            return fd_ >= 0;
        });
    }
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;
    ~Temporary() {
        if (fd_ >= 0) ::close(fd_);
        save_signals::Hold hold;
        if (spare_) DropOld();
        else if (!backup_.empty()) save_signals::Forget(std::exchange(backupRecord_, -1));
        if (name_.empty()) return;
        ::unlinkat(dir_, name_.c_str(), 0);
        save_signals::Forget(record_);
    }

    int fd() const { return fd_; }
    const std::string& name() const { return name_; }

    // Links an unnamed temporary into the folder, then closes it. Hold the signals.
    void NameAndClose() {
        if (name_.empty()) {
            const std::string proc = ProcPath(fd_);
            Name([&](const std::string& name) {
                return ::linkat(AT_FDCWD, proc.c_str(), dir_, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
            });
        }
        const int result = ::close(std::exchange(fd_, -1));
        if (result != 0) Fail(path_, errno);
    }

    // Chooses how the old file at name, about to be replaced, is kept until every
    // rename is done, so that a rename that fails later in the transaction can put it
    // back: by a second name where it can have one; else by exchanging it with the
    // temporary; else, where the file system can do neither, by renaming it aside
    // (SetAside, before the transaction's first rename). Hold the signals.
    void KeepOld(const std::string& name) {
        if (Immutable(name)) Fail(path_, EPERM);
        if (!testHooks.failLinks) {
            const bool linked = TryName(backup_, [&](const std::string& backup) {
                return ::linkat(dir_, name.c_str(), dir_, backup.c_str(), 0) == 0;
            });
            if (linked) {
                Record(backup_, backupRecord_);
                keep_ = Keep::Linked;
                spare_ = true;
                return;
            }
        }
        keep_ = ExchangeWorks() ? Keep::Exchanged : Keep::Aside;
    }

    bool NeedsAside() const { return keep_ == Keep::Aside; }

    // Renames the old file at name to a name of its own. It is not recorded for the
    // signal handlers: it is the old file's only name until the put-back or the end.
    // Hold the signals.
    void SetAside(const std::string& name) {
        const bool moved = TryName(backup_, [&](const std::string& backup) {
            if (RenameNoReplace(dir_, name, backup) == 0) return true;
            if (!Unsupported(errno)) return false;
            struct stat st {};
            if (::fstatat(dir_, backup.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
                errno = EEXIST;
                return false;
            }
            return ::renameat(dir_, name.c_str(), dir_, backup.c_str()) == 0;
        });
        if (!moved) Fail(path_, errno);
    }

    // Renames the temporary over name, or into it where the old file is aside or
    // swaps the two where the old file is exchanged. Hold the signals.
    void RenameOver(const std::string& name) {
        if (keep_ == Keep::Exchanged) {
            if (Exchange(dir_, name_, name) != 0) Fail(path_, errno);
            // The temporary's name now holds the old file.
            backup_ = std::exchange(name_, {});
            backupRecord_ = std::exchange(record_, -1);
        } else {
            if (::renameat(dir_, name_.c_str(), dir_, name.c_str()) != 0) Fail(path_, errno);
            save_signals::Forget(std::exchange(record_, -1));
            name_.clear();
        }
        replaced_ = true;
    }

    // Undoes SetAside and RenameOver: the old file back at name, or no file where
    // there was none. A put-back that fails keeps the old file under its other name.
    // Hold the signals.
    void PutBack(const std::string& name) {
        if (!replaced_ && keep_ != Keep::Aside) return;
        if (keep_ == Keep::None) {
            ::unlinkat(dir_, name.c_str(), 0);
            return;
        }
        if (backup_.empty()) return; // an aside that did not happen
        if (keep_ == Keep::Exchanged) {
            if (Exchange(dir_, backup_, name) != 0) {
                spare_ = false;
                return;
            }
            spare_ = true; // the new bytes, now under the second name
            DropOld();
            return;
        }
        if (::renameat(dir_, backup_.c_str(), dir_, name.c_str()) != 0) {
            spare_ = false;
            return;
        }
        save_signals::Forget(std::exchange(backupRecord_, -1));
        backup_.clear();
    }

    // The transaction is done: the old file's other name goes. Hold the signals.
    void DropOld() {
        if (backup_.empty()) return;
        ::unlinkat(dir_, backup_.c_str(), 0);
        save_signals::Forget(std::exchange(backupRecord_, -1));
        backup_.clear();
    }

  private:
    enum class Keep { None, Linked, Exchanged, Aside };

    template <typename Make> void Name(Make make) {
        if (!TryName(name_, make)) Fail(path_, errno);
        Record(name_, record_);
    }

    // Makes a fresh temporary name with make(name), which sets errno when it fails.
    // False, errno kept, when make fails for another reason than a name in the way.
    template <typename Make> bool TryName(std::string& named, Make make) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = TemporaryName();
            if (make(name)) {
                named = std::move(name);
                return true;
            }
            if (errno != EEXIST) return false;
        }
        return false;
    }

    void Record(std::string& named, int& record) {
        record = save_signals::Record(dir_, named);
        if (record >= 0) return;
        // Unrecorded, a signal would leave it behind.
        ::unlinkat(dir_, named.c_str(), 0);
        named.clear();
        Refuse(path_, "more than " + std::to_string(save_signals::kRecords) +
                          " files are being written at once");
    }

    // An immutable or append-only file can be neither replaced nor renamed.
    bool Immutable(const std::string& name) const { return Fixed(dir_, name); }

    // Whether this folder's file system can exchange two names, tried on the
    // temporary and an empty file made for it.
    bool ExchangeWorks() {
        std::string probe;
        const bool made = TryName(probe, [&](const std::string& name) {
            const int fd =
                ::openat(dir_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0) return false;
            ::close(fd);
            return true;
        });
        if (!made) return false;
        bool works = Exchange(dir_, name_, probe) == 0;
        if (works && Exchange(dir_, name_, probe) != 0) {
            // The bytes stayed under the probe's name: that is the temporary now.
            works = false;
            std::swap(name_, probe);
            save_signals::Forget(std::exchange(record_, -1));
            ::unlinkat(dir_, probe.c_str(), 0);
            Record(name_, record_);
            return false;
        }
        ::unlinkat(dir_, probe.c_str(), 0);
        return works;
    }

    int dir_;
    std::string path_;
    int fd_ = -1;
    Keep keep_ = Keep::None;
    bool replaced_ = false;
    bool spare_ = false; // backup_ may go: the file it names has another name too
    std::string backup_;
    int backupRecord_ = -1;
    std::string name_;
    int record_ = -1;
};

std::size_t bytesWritten = 0; // by every transaction, for SaveTestHooks::diskSpace

// writev of no more than room bytes, for tests of short writes and full disks.
ssize_t LimitedWrite(int fd, const iovec* pieces, int count, std::size_t room) {
    std::vector<iovec> some;
    for (int i = 0; i < count && room > 0; ++i) {
        some.push_back({pieces[i].iov_base, std::min(pieces[i].iov_len, room)});
        room -= some.back().iov_len;
    }
    return ::writev(fd, some.data(), static_cast<int>(some.size()));
}

void WriteAll(int fd, std::span<const std::span<const std::uint8_t>> pieces,
              const std::string& path) {
    std::vector<iovec> left;
    for (const auto piece : pieces)
        if (!piece.empty()) left.push_back({const_cast<std::uint8_t*>(piece.data()), piece.size()});
    std::size_t first = 0;
    while (first < left.size()) {
        const int count = static_cast<int>(std::min<std::size_t>(left.size() - first, IOV_MAX));
        if (CaughtSignal() != 0) throw SaveInterrupted();
        std::size_t room = testHooks.writeLimit > 0 ? testHooks.writeLimit : SIZE_MAX;
        if (testHooks.diskSpace > 0) {
            if (bytesWritten >= testHooks.diskSpace) Fail(path, ENOSPC);
            room = std::min(room, testHooks.diskSpace - bytesWritten);
        }
        const ssize_t n = room < SIZE_MAX ? LimitedWrite(fd, &left[first], count, room)
                                          : ::writev(fd, &left[first], count);
        if (n < 0) {
            if (errno == EINTR) continue;
            Fail(path, errno);
        }
        if (n == 0) Fail(path, EIO);
        bytesWritten += static_cast<std::size_t>(n);
        // A short write leaves the rest of its piece and the pieces after it.
        auto done = static_cast<std::size_t>(n);
        while (first < left.size() && done >= left[first].iov_len) done -= left[first++].iov_len;
        if (done > 0) {
            left[first].iov_base = static_cast<std::uint8_t*>(left[first].iov_base) + done;
            left[first].iov_len -= done;
        }
    }
}

// Owner and group as before where the runner may set them (as root, always).
void KeepOwner(int fd, const struct stat& old) {
    if (::fchown(fd, old.st_uid, old.st_gid) == 0 || errno != EPERM) return;
    [[maybe_unused]] const int ignored = ::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
}

bool NotPermitted(int error) {
    return error == EPERM || error == EACCES || error == ENOTSUP || error == EOPNOTSUPP;
}

// The old file's extended attributes (ACLs among them) onto the new one, all but a
// file capability, which must not pass to bytes from someone else's picture. Those
// the runner may not read or set are left.
void CopyAttributes(const Target& target, int to, const std::string& path) {
    Fd from(::openat(target.dir.get(), target.name.c_str(),
                     O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    std::string proc; // set when the old file can only be reached by name
    if (from.get() < 0) {
        from = Fd(::openat(target.dir.get(), target.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (from.get() < 0 || !ProcFdUsable()) return;
        proc = ProcPath(from.get());
    }
    const auto list = [&](char* buffer, std::size_t size) {
        return proc.empty() ? ::flistxattr(from.get(), buffer, size)
                            : ::listxattr(proc.c_str(), buffer, size);
    };
    const auto get = [&](const char* name, void* buffer, std::size_t size) {
        return proc.empty() ? ::fgetxattr(from.get(), name, buffer, size)
                            : ::getxattr(proc.c_str(), name, buffer, size);
    };
    std::vector<char> names;
    for (;;) {
        const ssize_t size = list(nullptr, 0);
        if (size <= 0) return;
        names.resize(static_cast<std::size_t>(size));
        const ssize_t got = list(names.data(), names.size());
        if (got >= 0) {
            names.resize(static_cast<std::size_t>(got));
            break;
        }
        if (errno != ERANGE) return;
    }
    std::vector<char> value;
    for (std::size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1) {
        const char* name = names.data() + at;
        if (std::strcmp(name, "security.capability") == 0) continue;
        ssize_t size = get(name, nullptr, 0);
        if (size >= 0) {
            value.resize(static_cast<std::size_t>(size));
            size = get(name, value.data(), value.size());
        }
        if (size < 0) {
            if (NotPermitted(errno) || errno == ENODATA) continue;
            Fail(path, errno);
        }
        if (::fsetxattr(to, name, value.data(), static_cast<std::size_t>(size), 0) != 0 &&
            !NotPermitted(errno))
            Fail(path, errno);
    }
}

// The real folder's identity and the name there of a file not there yet.
FileIdentity IdentityOf(const Target& target, const std::string& path) {
    if (target.existing)
        return {static_cast<std::uint64_t>(target.existing->st_dev),
                static_cast<std::uint64_t>(target.existing->st_ino), ""};
    struct stat folder {};
    if (::fstat(target.dir.get(), &folder) != 0) Fail(path, errno);
    return {static_cast<std::uint64_t>(folder.st_dev), static_cast<std::uint64_t>(folder.st_ino),
            target.name};
}

class PiecesWriter final : public FileWriter {
  public:
    PiecesWriter(int fd, const std::string& path) : fd_(fd), path_(path) {}
    void Write(std::span<const std::uint8_t> bytes) override {
        WriteAll(fd_, std::span(&bytes, 1), path_);
    }

  private:
    int fd_;
    const std::string& path_;
};

} // namespace

struct FileTransaction::Staged {
    std::string path;
    Target target;
    Temporary temp;

    explicit Staged(const std::string& p)
        : path(p), target(Resolve(p)), temp(target.dir.get(), p) {}
};

void SetSaveTestHooks(const SaveTestHooks& hooks) {
    testHooks = hooks;
    bytesWritten = 0;
}

std::optional<FileIdentity> ExistingFile(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev),
                        static_cast<std::uint64_t>(st.st_ino), ""};
}

FileIdentity ReplaceableFile(const std::string& path) {
    const Target target = Resolve(path);
    return IdentityOf(target, path);
}

FileTransaction::FileTransaction() = default;
FileTransaction::~FileTransaction() = default;

void FileTransaction::Stage(const std::string& path,
                            const std::function<void(FileWriter&)>& produce) {
    if (CaughtSignal() != 0) throw SaveInterrupted();
    auto staged = std::make_unique<Staged>(path);
    const Target& target = staged->target;
    const int fd = staged->temp.fd();
    // Set-id bits never pass to a file whose bytes are new.
    const mode_t mode = target.existing ? target.existing->st_mode & 01777 : NewFileMode();
    PiecesWriter writer(fd, path);
    produce(writer);
    if (target.existing) {
        KeepOwner(fd, *target.existing);
        CopyAttributes(target, fd, path);
    }
    if (::fchmod(fd, mode) != 0) Fail(path, errno);
    if (::fsync(fd) != 0) Fail(path, errno);
    staged_.push_back(std::move(staged));
}

void FileTransaction::Commit() {
    for (const auto& staged : staged_)
        if (testHooks.beforeRename)
            testHooks.beforeRename(staged->temp.name().empty() ? nullptr
                                                               : staged->temp.name().c_str());
    std::vector<int> folders;
    {
        save_signals::Hold hold;
        // Whatever can fail before a file is replaced is done for every file first.
        try {
            for (const auto& staged : staged_) {
                staged->temp.NameAndClose();
                if (staged->target.existing) staged->temp.KeepOld(staged->target.name);
            }
        } catch (const std::runtime_error&) {
            staged_.clear(); // the temporaries and the old files' second names go now
            throw;
        }
        int renames = 0; // for SaveTestHooks::failRename
        const auto rename = [&](Staged& staged, auto&& how) {
            if (testHooks.failRename == ++renames) Fail(staged.path, EIO);
            how(staged.temp, staged.target.name);
        };
        const auto putBack = [&](std::size_t end) {
            for (std::size_t j = end; j-- > 0;) staged_[j]->temp.PutBack(staged_[j]->target.name);
        };
        // Old files that can be kept no other way go aside before anything is replaced.
        for (std::size_t k = 0; k < staged_.size(); ++k) {
            if (!staged_[k]->temp.NeedsAside()) continue;
            try {
                rename(*staged_[k], [](Temporary& t, const std::string& n) { t.SetAside(n); });
            } catch (const std::runtime_error&) {
                putBack(k);
                staged_.clear(); // the temporaries and the old files' second names go now
                throw;
            }
        }
        for (std::size_t k = 0; k < staged_.size(); ++k) {
            try {
                rename(*staged_[k], [](Temporary& t, const std::string& n) { t.RenameOver(n); });
            } catch (const std::runtime_error&) {
                putBack(staged_.size());
                staged_.clear();
                throw;
            }
            folders.push_back(staged_[k]->target.dir.get());
            if (testHooks.afterRename) testHooks.afterRename(static_cast<int>(k) + 1);
        }
        for (const auto& staged : staged_) staged->temp.DropOld();
    }
    // Make the renames durable; the new files are already in place if this fails.
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    for (const int dir : folders) ::fsync(dir);
    staged_.clear();
}

} // namespace korvane
