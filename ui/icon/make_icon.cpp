// Draws the program's 32 × 32 icon as XPM: a 4 × 4 patch of map tiles in the class
// colours, with a grid between them. This program is the icon's source of truth:
//   korvane_make_icon korvane.xpm
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: korvane_make_icon OUTPUT.xpm\n");
        return 2;
    }
    // One character per colour: grid, then the tiles' colours.
    const char* colours[][2] = {{"#", "#202020"}, {"w", "#FFFFFF"}, {"k", "#000000"},
                                {"s", "#C0C0C0"}, {"l", "#00FF00"}, {"b", "#0000FF"},
                                {"d", "#404040"}, {"r", "#FF0000"}, {"g", "#008000"},
                                {"o", "#FF8040"}, {"a", "#00FFFF"}};
    const char* tiles[4] = {"bbal", "bslg", "ksrr", "ksow"};
    std::FILE* f = std::fopen(argv[1], "w");
    if (f == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(f, "/* XPM */\nstatic const char* const korvane_xpm[] = {\n\"32 32 11 1\",\n");
    for (const auto& c : colours) std::fprintf(f, "\"%s c %s\",\n", c[0], c[1]);
    for (int y = 0; y < 32; ++y) {
        std::fputc('"', f);
        for (int x = 0; x < 32; ++x) {
            const bool grid = x % 8 == 0 || y % 8 == 0 || x == 31 || y == 31;
            std::fputc(grid ? '#' : tiles[y / 8][x / 8], f);
        }
        std::fprintf(f, "\"%s\n", y < 31 ? "," : "");
    }
    std::fprintf(f, "};\n");
    return std::fclose(f) == 0 ? 0 : 1;
}
