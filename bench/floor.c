/* The floor a conversion is measured against: what any converter must do at least.
 * Reads the picture, writes a map-sized file as durably as the save does (a temporary
 * beside the target, fsync, rename, fsync of the folder). No decoding, no rules: the
 * map's size is taken from the BMP header's width and height fields unchecked. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static unsigned Side(const unsigned char* p) {
    const unsigned v = p[0] | (unsigned)p[1] << 8;
    return v > 255 ? 255 : v;
}

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const int in = open(argv[1], O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (in < 0 || fstat(in, &st) != 0) return 1;
    unsigned char* picture = malloc((size_t)st.st_size + 1);
    if (picture == NULL || read(in, picture, (size_t)st.st_size) != st.st_size) return 1;
    close(in);

    const unsigned width = st.st_size >= 26 ? Side(picture + 18) : 0;
    const unsigned height = st.st_size >= 26 ? Side(picture + 22) : 0;
    const size_t size = 2 + (size_t)width * height;
    unsigned char* map = malloc(size);
    if (map == NULL) return 1;
    memset(map, (int)st.st_size, size);

    const size_t n = strlen(argv[2]);
    char* temp = malloc(n + 8);
    char* folder = malloc(n + 2);
    if (temp == NULL || folder == NULL) return 1;
    memcpy(temp, argv[2], n);
    memcpy(temp + n, ".XXXXXX", 8);
    memcpy(folder, argv[2], n + 1);
    char* slash = strrchr(folder, '/');
    if (slash != NULL) slash[1] = '\0';
    else strcpy(folder, ".");

    const int fd = mkstemp(temp);
    if (fd < 0 || write(fd, map, size) != (ssize_t)size || fsync(fd) != 0 || close(fd) != 0 ||
        rename(temp, argv[2]) != 0)
        return 1;
    const int dir = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0 || fsync(dir) != 0) return 1;
    close(dir);
    return 0;
}
