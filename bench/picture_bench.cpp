// Cost of reading a 255 × 255 picture as PNG against the same picture as BMP, of the
// chunk walk inside the PNG read, and of the findings told after an open, on a clean
// picture and on the worst one.
#include "../tests/bmp_writer.hpp"
#include "../tests/png_writer.hpp"
#include "bitmap.hpp"
#include "colour_report.hpp"
#include "png_chunks.hpp"

#include <benchmark/benchmark.h>

namespace {

using namespace korvane;
using namespace korvane::test;

constexpr int kSide = 255;

// Table colours in blocks, laid out by a fixed hash, as a painted map would be.
std::vector<std::uint32_t> Mixed() {
    const std::uint32_t table[] = {0xFFFFFF, 0x000000, 0xC0C0C0, 0x00FF00, 0x0000FF, 0x404040,
                                   0xFF0000, 0xFF00FF, 0x008000, 0xFF8040, 0x00FFFF};
    std::vector<std::uint32_t> px;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            px.push_back(table[static_cast<unsigned>((x / 4) * 7919 + (y / 3) * 104729) % 11]);
    return px;
}

// Every pixel a colour of its own, none in the table.
std::vector<std::uint32_t> AllStray() {
    std::vector<std::uint32_t> px;
    for (std::uint32_t i = 0; i < kSide * kSide; ++i) px.push_back(0x100000 + i * 3);
    return px;
}

Bytes AsPng(const std::vector<std::uint32_t>& px) {
    PngFile f;
    f.width = f.height = kSide;
    for (std::uint32_t c : px)
        for (int shift : {16, 8, 0})
            f.samples.push_back(static_cast<std::uint16_t>(c >> shift & 0xFF));
    return f.Encode();
}

void BM_ReadBmp(benchmark::State& state) {
    const Bytes bytes = Uncompressed(40, 24, Mixed(), kSide, kSide, false).Encode();
    Bitmap bmp;
    for (auto _ : state) {
        bmp.LoadFromMemory(bytes, "t.bmp");
        benchmark::DoNotOptimize(bmp.Row(0));
    }
}
BENCHMARK(BM_ReadBmp)->Unit(benchmark::kMicrosecond);

void BM_ReadPng(benchmark::State& state) {
    const Bytes bytes = AsPng(Mixed());
    Bitmap bmp;
    for (auto _ : state) {
        bmp.LoadFromMemory(bytes, "t.png");
        benchmark::DoNotOptimize(bmp.Row(0));
    }
}
BENCHMARK(BM_ReadPng)->Unit(benchmark::kMicrosecond);

// The share of the read spent walking the chunks and inflating the pixel data a second
// time, to its Adler-32 checksum.
void BM_PngChunkWalk(benchmark::State& state) {
    const Bytes bytes = AsPng(Mixed());
    for (auto _ : state) png::CheckChunks(bytes, "t.png");
}
BENCHMARK(BM_PngChunkWalk)->Unit(benchmark::kMicrosecond);

void Findings(benchmark::State& state, const std::vector<std::uint32_t>& px) {
    Bitmap bmp;
    bmp.LoadFromMemory(Uncompressed(40, 24, px, kSide, kSide, false).Encode(), "t.bmp");
    for (auto _ : state) benchmark::DoNotOptimize(PictureFindings(bmp.View(), 0));
}
void BM_FindingsClean(benchmark::State& state) { Findings(state, Mixed()); }
void BM_FindingsAllStray(benchmark::State& state) { Findings(state, AllStray()); }
BENCHMARK(BM_FindingsClean)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindingsAllStray)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
