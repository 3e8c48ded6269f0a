#include "map_file.hpp"

#include "generate.hpp"
#include "map_state.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane {

std::vector<std::uint8_t> MapBytes() {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(2 + std::size_t{MapHeight} * MapWidth);
    bytes.push_back(MapHeight);
    bytes.push_back(MapWidth);
    for (int y = 0; y < MapHeight; ++y) {
        const auto row = TileGrid.begin() + static_cast<std::ptrdiff_t>(CellIndex(0, y));
        bytes.insert(bytes.end(), row, row + MapWidth);
    }
    return bytes;
}

std::string TargetPath(std::string_view chosen) {
    const std::size_t last = chosen.find_last_of(".\\:/");
    if (last != std::string_view::npos && chosen[last] == '.') chosen = chosen.substr(0, last);
    return std::string(chosen) + ".bin";
}

namespace {

[[noreturn]] void Fail(const std::string& path, int error) {
    throw std::runtime_error("Cannot write " + path + ": " + std::strerror(error));
}

// Removes the temporary file unless the rename has consumed it.
class TempFile {
  public:
    explicit TempFile(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    int Close() {
        const int result = ::close(fd_);
        fd_ = -1;
        return result;
    }
    void Release() { path_.clear(); }

  private:
    std::string path_;
    int fd_;
};

mode_t NewFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

} // namespace

void WriteFileAtomic(const std::string& path, std::span<const std::uint8_t> bytes) {
    mode_t mode = NewFileMode();
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0) {
        if (S_ISDIR(existing.st_mode)) Fail(path, EISDIR);
        mode = existing.st_mode & 07777;
    } else if (errno != ENOENT) {
        Fail(path, errno);
    }

    const std::size_t slash = path.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string pattern = folder + "." + name + ".XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) Fail(path, errno);
    TempFile temp(pattern, fd);

    if (::fchmod(temp.fd(), mode) != 0) Fail(path, errno);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(temp.fd(), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            Fail(path, errno);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(temp.fd()) != 0) Fail(path, errno);
    if (temp.Close() != 0) Fail(path, errno);
    if (::rename(temp.path().c_str(), path.c_str()) != 0) Fail(path, errno);
    temp.Release();

    // Make the rename itself durable; the new file is already in place if this fails.
    const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

SaveResult SaveToBinary(const std::string& chosen, const PictureView& picture, const LogSink& log,
                        std::optional<std::uint32_t> seed) {
    Step1Execute(picture);
    const std::uint32_t used = seed.value_or(TimeSeed());
    Step2Execute(used);
    const std::string target = TargetPath(chosen);
    WriteFileAtomic(target, MapBytes());
    log("File saved : " + target);
    return {target, used};
}

} // namespace korvane
