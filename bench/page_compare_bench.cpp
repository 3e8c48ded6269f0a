// The page's conversion native: korvane::Convert in one process, as the page's module runs
// it (a 255 × 255 picture with its preview, Tiled maps and report, in a folder of its own),
// warm, the median of 15 runs in milliseconds. The page's test measures the same in Chromium.
#include "convert.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

// The page's test's largePicture(): blocks of six class colours.
void WritePicture(const std::filesystem::path& path) {
    constexpr int size = 255, stride = (size * 3 + 3) & ~3;
    std::vector<unsigned char> file(54 + stride * size);
    const auto put = [&](int at, unsigned value, int bytes) {
        for (int i = 0; i < bytes; ++i) file[at + i] = static_cast<unsigned char>(value >> (8 * i));
    };
    file[0] = 'B', file[1] = 'M';
    put(2, static_cast<unsigned>(file.size()), 4);
    put(10, 54, 4), put(14, 40, 4), put(18, size, 4), put(22, size, 4), put(26, 1, 2),
        put(28, 24, 2);
    const unsigned char colours[6][3] = {{255, 255, 255}, {0, 0, 0},   {192, 192, 192},
                                         {0, 255, 0},     {0, 0, 255}, {255, 0, 0}};
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const unsigned char* c = colours[((x / 7) * 3 + (y / 5)) % 6];
            unsigned char* p = &file[54 + y * stride + x * 3];
            p[0] = c[2], p[1] = c[1], p[2] = c[0];
        }
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
}

} // namespace

int main() {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / "korvane-page-compare";
    fs::remove_all(folder);
    fs::create_directories(folder);
    WritePicture(folder / "large.bmp");
    fs::current_path(folder);
    std::vector<double> times;
    for (int i = 0; i < 17; ++i) {
        korvane::ConvertRequest request;
        request.inputs = {"large.bmp"};
        request.seed = 10 + i;
        request.preview = request.tmx = request.tmj = true;
        request.report = "large.report.json";
        std::ostringstream out, err;
        const auto start = std::chrono::steady_clock::now();
        if (korvane::Convert(request, out, err) != 0) return 1;
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    times.erase(times.begin(), times.begin() + 2); // the cold ones
    std::sort(times.begin(), times.end());
    std::printf("255 x 255 with preview, warm, native in one process: %.1f ms (median of %zu)\n",
                times[times.size() / 2], times.size());
    fs::current_path(folder.parent_path());
    fs::remove_all(folder);
}
