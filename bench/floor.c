/* The floor a conversion is measured against: what any converter must do at least.
 * Reads the picture, writes a map-sized file as durably as the save does (a temporary
 * beside the target, fsync, rename, fsync of the folder). No decoding, no rules: the
 * map's size is taken from the BMP header's width and height fields unchecked. Given
 * several pairs (floor IN OUT [IN OUT]...), it does so for each in turn: the loop a
 * batch of maps in one call is measured against. */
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

static int Convert(const char* input, const char* target) {
    const int in = open(input, O_RDONLY | O_CLOEXEC);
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

    const size_t n = strlen(target);
    char* temp = malloc(n + 8);
    char* folder = malloc(n + 2);
    if (temp == NULL || folder == NULL) return 1;
    memcpy(temp, target, n);
    memcpy(temp + n, ".XXXXXX", 8);
    memcpy(folder, target, n + 1);
    char* slash = strrchr(folder, '/');
    if (slash != NULL) slash[1] = '\0';
    else strcpy(folder, ".");

    const int fd = mkstemp(temp);
    if (fd < 0 || write(fd, map, size) != (ssize_t)size || fsync(fd) != 0 || close(fd) != 0 ||
        rename(temp, target) != 0)
        return 1;
    const int dir = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0 || fsync(dir) != 0) return 1;
    close(dir);
    free(picture);
    free(map);
    free(temp);
    free(folder);
    return 0;
}

int main(int argc, char** argv) {
    if (argc < 3 || argc % 2 == 0) return 2;
    for (int i = 1; i + 1 < argc; i += 2)
        if (Convert(argv[i], argv[i + 1]) != 0) return 1;
    return 0;
}
