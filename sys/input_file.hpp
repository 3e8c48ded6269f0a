#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace korvane {

// The characters that end a folder's name in a path: '/', and on Windows '\\' too.
extern const char* const PathSeparators;

// name in folder: on POSIX systems joined by '/'; on Windows by '\\' (by '/' in a folder
// written with '/' alone, so that the path has one style), and by none after a separator.
std::string JoinPath(const std::string& folder, const std::string& name);

// Why files cannot be written into folder ("" when they can): its reason as the system
// gives it, or "not a folder". On Windows a drive alone ("C:") is its current folder.
std::string FolderProblem(const std::string& folder);

// A regular file open for reading, its bytes exactly as stored (no text-mode translation).
// Opening never waits on a FIFO or device: anything but a regular file is refused.
class InputFile {
  public:
    // Throws std::runtime_error "Cannot open <path>: <reason>"; for a folder the reason
    // is the system's words for EISDIR, for other kinds "not a regular file".
    explicit InputFile(const std::string& path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    std::uint64_t Size() const { return size_; }
    // Up to n bytes at offset, fewer only at the end of the file (0 past it). Throws
    // std::runtime_error "Cannot read <path>: <reason>".
    std::size_t ReadAt(std::uint64_t offset, void* out, std::size_t n) const;

  private:
    std::string path_;
    std::intptr_t handle_ = -1; // a descriptor, or a Windows HANDLE
    std::uint64_t size_ = 0;
};

} // namespace korvane
