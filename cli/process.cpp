#include "process.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace korvane {

namespace {

// Writes all of text to fd; the reason when a write fails, else 0.
int WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : EIO;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

// Standard output's buffer, keeping the reason of the first failed write; once a
// write has failed, what follows is dropped.
class OutputBuffer {
  public:
    void Write(std::string_view text) {
        while (!text.empty()) {
            if (used_ == sizeof buffer_) Drain();
            const std::size_t n = std::min(text.size(), sizeof buffer_ - used_);
            std::memcpy(buffer_ + used_, text.data(), n);
            used_ += n;
            text.remove_prefix(n);
        }
    }
    void Drain() {
        if (error_ == 0) error_ = WriteAll(1, {buffer_, used_});
        used_ = 0;
    }
    int error() const { return error_; }

  private:
    char buffer_[8192];
    std::size_t used_ = 0;
    int error_ = 0;
};

// Never destroyed: standard output may still be written to while statics are torn down.
OutputBuffer& output = *new OutputBuffer;

} // namespace

void HoldStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // open() takes the lowest free number, which is this one.
        const int held = ::open("/dev/null", O_RDONLY);
        if (held >= 0 && held != fd) ::close(held);
    }
    std::atexit([] { output.Drain(); }); // for the paths that return without FinishStandardOutput
}

void WriteStandardOutput(std::string_view text) { output.Write(text); }

void FlushStandardOutput() { output.Drain(); }

void WriteStandardError(std::string_view text) { WriteAll(2, text); }

int FinishStandardOutput(int status) {
    output.Drain();
    const int error = output.error();
    if (error == 0) return status;
    WriteStandardError("korvane-convert: cannot write standard output: " +
                       std::string(std::strerror(error)) + "\n");
    return status == 0 ? 1 : status;
}

} // namespace korvane
