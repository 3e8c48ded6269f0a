#include "process.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <unistd.h>

namespace korvane {

void HoldStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // open() takes the lowest free number, which is this one.
        const int held = ::open("/dev/null", O_RDONLY);
        if (held >= 0 && held != fd) ::close(held);
    }
}

int FinishStandardOutput(int status) {
    errno = 0;
    const bool streamOk = static_cast<bool>(std::cout.flush());
    const bool flushed = std::fflush(stdout) == 0;
    const int error = errno;
    if (streamOk && flushed && !std::ferror(stdout)) return status;
    std::string message = "korvane-convert: cannot write standard output";
    if (error != 0) message += std::string(": ") + std::strerror(error);
    std::cerr << message << '\n';
    std::cerr.flush();
    return status == 0 ? 1 : status;
}

} // namespace korvane
