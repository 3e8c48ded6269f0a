// Paints a small map of every class, saves it and prints its bytes.
#include "map_file.hpp"
#include "map_state.hpp"

#include <cstdio>
#include <exception>
#include <vector>

int main() {
    using namespace korvane;
    // Colours as blue, green, red: one column per class 0-10, three rows.
    const std::uint8_t colours[11][3] = {{255, 255, 255}, {0, 0, 0},     {192, 192, 192},
                                         {0, 255, 0},     {255, 0, 0},   {64, 64, 64},
                                         {0, 0, 255},     {255, 0, 255}, {0, 128, 0},
                                         {64, 128, 255},  {255, 255, 0}};
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < 3; ++y)
        for (const auto& c : colours) pixels.insert(pixels.end(), c, c + 3);
    const PictureView picture{pixels.data(), 11 * 3, 11, 3};
    MapWidth = 11;
    MapHeight = 3;
    try {
        SaveToBinary("demo", picture, [](const std::string& line) { std::puts(line.c_str()); }, 1);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "demo: %s\n", e.what());
        return 1;
    }
    for (std::uint8_t b : MapBytes()) std::printf("%d ", b);
    std::puts("");
}
