/*
 * The POSIX side of the standard streams: descriptors 0 to 2 are kept open onto /dev/null, SIGPIPE
 * is ignored, and reads and writes are retried when a signal interrupts them; the console
 * functions do nothing.
 */
#include "standard_streams.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace korvane {

void PrepareStandardStreams() {
    for (int fd = 0; fd <= 2; ++fd) {
        // Only a descriptor that fcntl reports as EBADF is missing; any other error leaves it
        // alone.
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // open() takes the lowest free number, which is this one.
        const int held = ::open("/dev/null", O_RDONLY);
        if (held >= 0 && held != fd) ::close(held);
    }
    std::signal(SIGPIPE, SIG_IGN);
}

std::ptrdiff_t WriteToStandardOutput(const void* data, std::size_t n) {
    for (;;) {
        const ssize_t done = ::write(1, data, n);
        if (done >= 0 || errno != EINTR) return done;
    }
}

std::ptrdiff_t ReadFromStandardInput(void* out, std::size_t n) {
    for (;;) {
        const ssize_t got = ::read(0, out, n);
        if (got >= 0 || errno != EINTR) return got;
    }
}

bool AloneOnConsole() { return false; }

void WaitForKeyOnConsole() {}

} // namespace korvane
