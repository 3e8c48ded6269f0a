// Cost of the generation run, against a plain loop that writes one byte per cell.
#include "classify.hpp"
#include "generate.hpp"
#include "map_state.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

using namespace korvane;

void SetSize(int side) {
    ResetMapState();
    MapWidth = static_cast<std::uint8_t>(side);
    MapHeight = static_cast<std::uint8_t>(side);
}

// Every class in blocks of 1 to 6 cells, laid out by a fixed hash.
void PaintMixed(int side) {
    SetSize(side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const unsigned h = static_cast<unsigned>((x / (1 + y % 6)) * 7919 + (y / 3) * 104729);
            ClassGrid[CellIndex(x, y)] = static_cast<std::uint8_t>(h % 11);
        }
}

// Class 1 where min(x, y) is even: nested L-shapes whose every origin's rectangle
// runs to the map's far corner, so the area written grows with the cube of the side.
void PaintNestedL(int side) {
    SetSize(side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            ClassGrid[CellIndex(x, y)] = (std::min(x, y) % 2 == 0) ? 1 : 0;
}

void BM_PlainLoop(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    PaintMixed(side);
    for (auto _ : state) {
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                TileGrid[CellIndex(x, y)] =
                    static_cast<std::uint8_t>(ClassGrid[CellIndex(x, y)] + 1);
        benchmark::ClobberMemory();
    }
}

void BM_GenerateMixed(benchmark::State& state) {
    PaintMixed(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        Step2Execute(42u);
        benchmark::ClobberMemory();
    }
}

void BM_GenerateNestedL(benchmark::State& state) {
    PaintNestedL(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        Step2Execute(42u);
        benchmark::ClobberMemory();
    }
}

void BM_Classify(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    SetSize(side);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(side) * side * 3, 255);
    const PictureView picture{pixels.data(), static_cast<std::size_t>(side) * 3, side, side};
    for (auto _ : state) {
        Step1Execute(picture);
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BM_PlainLoop)->Arg(64)->Arg(128)->Arg(255);
BENCHMARK(BM_GenerateMixed)->Arg(64)->Arg(128)->Arg(255);
BENCHMARK(BM_GenerateNestedL)->Arg(64)->Arg(128)->Arg(255);
BENCHMARK(BM_Classify)->Arg(255);

} // namespace

BENCHMARK_MAIN();
