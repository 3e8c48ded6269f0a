#include "folder_lock_system.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane {

namespace {

std::string FolderPart(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Descriptors held for locks. A call over thousands of folders locks as many as leave
// the saves room (half the descriptors the process may open); the rest go unlocked.
int lockDescriptors = 0;

bool RoomForAnotherLock() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return true;
    return static_cast<rlim_t>(lockDescriptors) < limit.rlim_cur / 2;
}

class Flock final : public folder_lock::SystemLock {
  public:
    explicit Flock(int fd) : fd_(fd) { ++lockDescriptors; }
    ~Flock() override {
        ::close(fd_);
        --lockDescriptors;
    }
    bool TryTake() override {
        for (;;) {
            if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
            if (errno == EINTR) continue;
            // Only another holder is waited for; a lock the file system refuses is none.
            return errno != EWOULDBLOCK;
        }
    }

  private:
    int fd_;
};

} // namespace

std::optional<OutputFolder> FolderOf(const std::string& path) {
    std::string folder = FolderPart(path);
    struct stat st {};
    // A link is saved through: its real file's folder is written into.
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            folder = FolderPart(real);
            std::free(real);
        }
    }
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    return OutputFolder{
        folder, {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)}};
}

namespace folder_lock {

std::unique_ptr<SystemLock> OpenLock(const OutputFolder& folder) {
    if (!RoomForAnotherLock()) return nullptr;
    // flock needs a descriptor opened for reading: one opened O_PATH takes no lock.
    const int fd = ::open(folder.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    // Opened by name after earlier waits: a folder renamed meanwhile is not the one put in
    // order, and locking it could make two calls wait for each other. The commit refuses it.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || static_cast<std::uint64_t>(st.st_dev) != folder.identity.device ||
        static_cast<std::uint64_t>(st.st_ino) != folder.identity.inode) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<Flock>(fd);
}

} // namespace folder_lock

} // namespace korvane
