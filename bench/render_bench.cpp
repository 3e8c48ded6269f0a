// The preview of a 255 × 255 map with the template: drawing it, and encoding it in
// each PNG form, with the file size beside each time (counter "png_bytes").
#include "classify.hpp"
#include "generate.hpp"
#include "map_snapshot.hpp"
#include "map_state.hpp"
#include "png.hpp"
#include "render_map.hpp"
#include "tileset.hpp"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace korvane;

// The picture of the whole-process benchmarks: mixed classes in blocks of a few cells.
const MapSnapshot& Map() {
    static const MapSnapshot map = [] {
        const std::uint32_t colours[] = {0xFFFFFF, 0x000000, 0xC0C0C0, 0x00FF00, 0x0000FF, 0x404040,
                                         0xFF0000, 0xFF00FF, 0x008000, 0xFF8040, 0x00FFFF};
        std::vector<std::uint8_t> bgr;
        for (int y = 0; y < 255; ++y) {
            for (int x = 0; x < 255; ++x) {
                const std::uint32_t c = colours[((x / 3) * 7 + (y / 4) * 5) % 11];
                bgr.insert(bgr.end(),
                           {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8),
                            static_cast<std::uint8_t>(c >> 16)});
            }
        }
        MapWidth = MapHeight = 255;
        Step1Execute({bgr.data(), 255 * 3, 255, 255});
        Step2Execute(1u);
        return TakeSnapshot(1, "bench.bmp");
    }();
    return map;
}

void BM_RenderIndexed(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(render::RenderMap(Map(), render::TemplateTileset()));
}

void BM_RenderRgba(benchmark::State& state) {
    const render::Tileset rgba(png::ToRgba(*render::TemplateTileset().Indexed()), {16, 16}, "rgba");
    // A colour more than 256 keeps the sheet from a palette.
    png::Image sheet = rgba.Picture();
    for (int i = 0; i < 300; ++i)
        sheet.pixels[static_cast<std::size_t>(i) * 4 + 3] = static_cast<std::uint8_t>(i);
    const render::Tileset tileset(sheet, {16, 16}, "rgba");
    for (auto _ : state) benchmark::DoNotOptimize(render::RenderMap(Map(), tileset));
}

// Arguments: indexed (1) or RGBA (0), zlib level, row filters (1) or none (0).
void BM_Encode(benchmark::State& state) {
    static const png::Image indexed = render::RenderMap(Map(), render::TemplateTileset()).image;
    static const png::Image rgba = png::ToRgba(indexed);
    const png::Image& image = state.range(0) ? indexed : rgba;
    const png::EncodeOptions options{static_cast<int>(state.range(1)), state.range(2) != 0, {}};
    std::size_t bytes = 0;
    for (auto _ : state) bytes = png::Encode(image, options).size();
    state.counters["png_bytes"] = static_cast<double>(bytes);
}

BENCHMARK(BM_RenderIndexed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderRgba)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode)
    ->ArgsProduct({{1, 0}, {1, 3, 6}, {0, 1}})
    ->Args({1, 9, 0})
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
