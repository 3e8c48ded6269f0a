/*
 * Implements the POSIX side of the path helpers and of InputFile: paths are joined with '/', a
 * folder is checked with stat, and a file is opened read-only and kept only if it is a regular
 * file. The constructor owns the descriptor from a successful open until the destructor closes it.
 * Each refusal closes the descriptor before throwing. ReadAt uses pread, so reads never move a
 * shared file offset.
 */
#include "input_file.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane {

const char* const PathSeparators = "/";

std::string JoinPath(const std::string& folder, const std::string& name) {
    return folder + "/" + name;
}

std::string FolderProblem(const std::string& folder) {
    struct stat st {};
    // stat follows links, so a link to a folder counts as a folder. The reason is errno's text,
    // such as "No such file or directory".
    if (::stat(folder.c_str(), &st) != 0) return std::strerror(errno);
    return S_ISDIR(st.st_mode) ? "" : "not a folder";
}

InputFile::InputFile(const std::string& path) : path_(path) {
    // O_NONBLOCK: a FIFO must not hang the open; it is refused below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) throw std::runtime_error("Cannot open " + path + ": " + std::strerror(errno));
    struct stat st {};
    std::string problem;
    if (::fstat(fd, &st) != 0) problem = std::strerror(errno);
    else if (S_ISDIR(st.st_mode)) problem = std::strerror(EISDIR);
    else if (!S_ISREG(st.st_mode)) problem = "not a regular file";
    if (!problem.empty()) {
        ::close(fd);
        throw std::runtime_error("Cannot open " + path + ": " + problem);
    }
    handle_ = fd;
    // Size is fixed at open, but ReadAt reads whatever the file holds at each call.
    size_ = static_cast<std::uint64_t>(st.st_size);
}

InputFile::~InputFile() { ::close(static_cast<int>(handle_)); }

std::size_t InputFile::ReadAt(std::uint64_t offset, void* out, std::size_t n) const {
    auto* to = static_cast<std::uint8_t*>(out);
    std::size_t done = 0;
    while (done < n) {
        const ssize_t got = ::pread(static_cast<int>(handle_), to + done, n - done,
                                    static_cast<off_t>(offset + done));
        // Nothing was read, so the same offset is retried.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw std::runtime_error("Cannot read " + path_ + ": " + std::strerror(errno));
        // Zero means end of file. For example, with size 10, offset 8 and n 5, the first pread
        // returns 2, the next returns 0, and ReadAt returns 2.
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

} // namespace korvane
