// Writes examples/tileset.png: the template tileset that render/ draws, as a sheet a
// user can paint their own tileset on; with --numbered, examples/tileset-numbered.png:
// the same sheet with each tile's index on it. The code, not the file, is the source of
// truth:
//   korvane_make_tileset tileset.png
//   korvane_make_tileset --numbered tileset-numbered.png
#include "map_file.hpp"
#include "tileset.hpp"

#include <cstdio>
#include <exception>
#include <string_view>

int main(int argc, char** argv) {
    const bool numbered = argc == 3 && std::string_view(argv[1]) == "--numbered";
    if (argc != 2 && !numbered) {
        std::fprintf(stderr, "usage: korvane_make_tileset [--numbered] OUTPUT.png\n");
        return 2;
    }
    try {
        korvane::WriteFileAtomic(argv[argc - 1], numbered ? korvane::render::NumberedSheetPng()
                                                          : korvane::render::TemplateSheetPng());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "korvane_make_tileset: %s\n", e.what());
        return 1;
    }
    return 0;
}
