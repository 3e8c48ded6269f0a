// What emscripten's C library declares but does not have, for the POSIX files: its files
// in memory keep no extended attributes, and random bytes come from getentropy.
#include <cerrno>
#include <cstddef>
#include <sys/random.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

extern "C" {

ssize_t getrandom(void* buffer, std::size_t size, unsigned) {
    if (size > 256) size = 256;
    return ::getentropy(buffer, size) == 0 ? static_cast<ssize_t>(size) : -1;
}

ssize_t listxattr(const char*, char*, std::size_t) { return 0; }
ssize_t flistxattr(int, char*, std::size_t) { return 0; }

ssize_t getxattr(const char*, const char*, void*, std::size_t) {
    errno = ENODATA;
    return -1;
}

ssize_t fgetxattr(int, const char*, void*, std::size_t) {
    errno = ENODATA;
    return -1;
}

int fsetxattr(int, const char*, const void*, std::size_t, int) {
    errno = ENOTSUP;
    return -1;
}

} // extern "C"
