// korvane_same_pixels A.png B.png: exit status 0 when the two pictures have the same size
// and the same pixels (as RGBA), 1 with the first difference on standard error otherwise;
// for the CMake tests, which cannot decode a PNG.
#include "png.hpp"

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: korvane_same_pixels A.png B.png\n");
        return 2;
    }
    try {
        const korvane::png::Image a = korvane::png::ToRgba(korvane::png::ReadFile(argv[1]));
        const korvane::png::Image b = korvane::png::ToRgba(korvane::png::ReadFile(argv[2]));
        if (a.width != b.width || a.height != b.height) {
            std::fprintf(stderr, "%s is %d x %d, %s %d x %d\n", argv[1], a.width, a.height, argv[2],
                         b.width, b.height);
            return 1;
        }
        for (std::size_t i = 0; i < a.pixels.size(); ++i)
            if (a.pixels[i] != b.pixels[i]) {
                const std::size_t pixel = i / 4;
                std::fprintf(stderr, "%s and %s differ at (%zu, %zu)\n", argv[1], argv[2],
                             pixel % static_cast<std::size_t>(a.width),
                             pixel / static_cast<std::size_t>(a.width));
                return 1;
            }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
    return 0;
}
