// Whole-process cost of korvane-convert against the floor program, and of one batch
// call against many single calls. Each iteration starts real processes.
#include "../tests/bmp_writer.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using korvane::test::BmpFile;
using korvane::test::PackRows;

// Built with append: gcc 12 warns falsely (-Wrestrict) on "p" + std::string.
fs::path PictureName(const fs::path& dir, int i) {
    std::string name("p");
    name.append(std::to_string(i)).append(".bmp");
    return dir / name;
}

const fs::path& Folder() {
    static const fs::path folder = [] {
        const fs::path dir = fs::temp_directory_path() / "korvane-bench";
        fs::create_directories(dir);
        // Mixed classes in blocks of a few cells, 255 × 255.
        const std::uint32_t colours[] = {0xFFFFFF, 0x000000, 0xC0C0C0, 0x00FF00, 0x0000FF, 0x404040,
                                         0xFF0000, 0xFF00FF, 0x008000, 0xFF8040, 0x00FFFF};
        std::vector<std::uint32_t> px;
        for (int y = 0; y < 255; ++y)
            for (int x = 0; x < 255; ++x) px.push_back(colours[((x / 3) * 7 + (y / 4) * 5) % 11]);
        BmpFile file;
        file.width = file.height = 255;
        file.pixelData = PackRows(255, 255, 24, px);
        const auto bytes = file.Encode();
        for (int i = 0; i < 100; ++i)
            std::ofstream(PictureName(dir, i), std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size()));
        return dir;
    }();
    return folder;
}

std::string Picture(int i) { return PictureName(Folder(), i).string(); }

void Spawn(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int status = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0 ||
        waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::abort();
}

void ReportPeakMemory(benchmark::State& state) {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    state.counters["child_max_rss_kb"] = static_cast<double>(usage.ru_maxrss);
}

void BM_FloorProgram(benchmark::State& state) {
    const std::string out = (Folder() / "floor.bin").string();
    for (auto _ : state) Spawn({KORVANE_FLOOR, Picture(0), out});
    ReportPeakMemory(state);
}

void BM_ConvertOne(benchmark::State& state) {
    const std::string out = (Folder() / "one").string();
    for (auto _ : state) Spawn({KORVANE_CONVERT, "-q", "--seed", "1", "-o", out, Picture(0)});
    ReportPeakMemory(state);
}

void BM_Convert100InOneCall(benchmark::State& state) {
    std::vector<std::string> args{KORVANE_CONVERT, "-q", "--seed", "1"};
    for (int i = 0; i < 100; ++i) args.push_back(Picture(i));
    for (auto _ : state) Spawn(args);
    ReportPeakMemory(state);
}

void BM_Convert100SingleCalls(benchmark::State& state) {
    for (auto _ : state)
        for (int i = 0; i < 100; ++i) Spawn({KORVANE_CONVERT, "-q", "--seed", "1", Picture(i)});
    ReportPeakMemory(state);
}

// Whole processes: wall-clock time, medians over repetitions.
void WholeProcess(benchmark::internal::Benchmark* b) {
    b->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
}

BENCHMARK(BM_FloorProgram)->Apply(WholeProcess);
BENCHMARK(BM_ConvertOne)->Apply(WholeProcess);
BENCHMARK(BM_Convert100InOneCall)->Apply(WholeProcess);
BENCHMARK(BM_Convert100SingleCalls)->Apply(WholeProcess);

} // namespace

BENCHMARK_MAIN();
