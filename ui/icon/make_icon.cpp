// Draws the program's icon: a 4 × 4 patch of map tiles in the class colours, with a
// grid between them. This program is the icon's source of truth:
//   korvane_make_icon korvane.xpm        the 32 × 32 XPM of the About box and the window
//   korvane_make_icon SIZE korvane.png   a SIZE × SIZE PNG for the desktop's icon theme
#include <QImage>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// One character per colour: grid, then the tiles' colours.
const char* const kColours[][2] = {{"#", "#202020"}, {"w", "#FFFFFF"}, {"k", "#000000"},
                                   {"s", "#C0C0C0"}, {"l", "#00FF00"}, {"b", "#0000FF"},
                                   {"d", "#404040"}, {"r", "#FF0000"}, {"g", "#008000"},
                                   {"o", "#FF8040"}, {"a", "#00FFFF"}};
const char* const kTiles[4] = {"bbal", "bslg", "ksrr", "ksow"};

// The colour character at (x, y) of an icon size pixels wide (a multiple of 4); the
// grid's lines are one pixel wide per 32 pixels of icon.
char At(int x, int y, int size) {
    const int cell = size / 4, line = std::max(1, size / 32);
    const bool grid = x % cell < line || y % cell < line || x >= size - line || y >= size - line;
    return grid ? '#' : kTiles[y / cell][x / cell];
}

int WriteXpm(const char* path) {
    std::FILE* f = std::fopen(path, "w");
    if (f == nullptr) {
        std::perror(path);
        return 1;
    }
    std::fprintf(f, "/* XPM */\nstatic const char* const korvane_xpm[] = {\n\"32 32 11 1\",\n");
    for (const auto& c : kColours) std::fprintf(f, "\"%s c %s\",\n", c[0], c[1]);
    for (int y = 0; y < 32; ++y) {
        std::fputc('"', f);
        for (int x = 0; x < 32; ++x) std::fputc(At(x, y, 32), f);
        std::fprintf(f, "\"%s\n", y < 31 ? "," : "");
    }
    std::fprintf(f, "};\n");
    if (std::fclose(f) != 0) {
        std::perror(path);
        return 1;
    }
    return 0;
}

int WritePng(int size, const char* path) {
    QImage image(size, size, QImage::Format_RGB32);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const char c = At(x, y, size);
            for (const auto& colour : kColours)
                if (*colour[0] == c)
                    image.setPixel(x, y,
                                   static_cast<QRgb>(std::strtoul(colour[1] + 1, nullptr, 16)));
        }
    if (!image.save(QString::fromLocal8Bit(path), "PNG")) {
        std::fprintf(stderr, "korvane_make_icon: cannot write %s\n", path);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2) return WriteXpm(argv[1]);
    const int size = argc == 3 ? std::atoi(argv[1]) : 0;
    if (size < 16 || size > 1024 || size % 4 != 0) {
        std::fprintf(stderr, "usage: korvane_make_icon OUTPUT.xpm\n"
                             "       korvane_make_icon SIZE OUTPUT.png   (SIZE 16 to 1024, "
                             "a multiple of 4)\n");
        return 2;
    }
    return WritePng(size, argv[2]);
}
