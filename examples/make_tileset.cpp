// Writes examples/tileset.png: the template tileset that render/ draws, as a sheet a
// user can paint their own tileset on. The code, not the file, is the source of truth:
//   korvane_make_tileset tileset.png
#include "map_file.hpp"
#include "tileset.hpp"

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: korvane_make_tileset OUTPUT.png\n");
        return 2;
    }
    try {
        korvane::WriteFileAtomic(argv[1], korvane::render::TemplateSheetPng());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "korvane_make_tileset: %s\n", e.what());
        return 1;
    }
    return 0;
}
