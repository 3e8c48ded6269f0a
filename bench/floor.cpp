// The floor a conversion is measured against: read the picture, write a map-sized
// file as durably as a save does (temporary, fsync, rename). No decoding, no rules.
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    std::FILE* in = std::fopen(argv[1], "rb");
    if (in == nullptr) return 1;
    std::vector<unsigned char> picture(1 << 20);
    const std::size_t n = std::fread(picture.data(), 1, picture.size(), in);
    std::fclose(in);
    std::vector<unsigned char> map(2 + 255 * 255, static_cast<unsigned char>(n));
    const std::string temp = std::string(argv[2]) + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, map.data(), map.size()) != static_cast<ssize_t>(map.size()) ||
        ::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(temp.c_str(), argv[2]) != 0)
        return 1;
    return 0;
}
