// Whole-process cost of --preview on a 255 × 255 map with the template (16 × 16 tiles,
// a 4080 × 4080 picture): korvane-convert with and without it, and Tiled's
// tmxrasterizer drawing the same map with the same tileset from a TMX file written here.
#include "../tests/bmp_writer.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using korvane::test::BmpFile;
using korvane::test::PackRows;

// Builds the bench folder once, on first call, through a static local, and writes map.bmp into it:
// 255 × 255, 24-bit, the colour at (x, y) being entry ((x / 3) * 7 + (y / 4) * 5) % 11, so (3, 4)
// gives (7 + 5) % 11 = 1, black. Later calls reuse it, and nothing here removes the folder.
const fs::path& Folder() {
    static const fs::path folder = [] {
        const fs::path dir = fs::temp_directory_path() / "korvane-preview-bench";
        fs::create_directories(dir);
        // The whole-process benchmarks' picture: mixed classes in blocks of a few cells.
        const std::uint32_t colours[] = {0xFFFFFF, 0x000000, 0xC0C0C0, 0x00FF00, 0x0000FF, 0x404040,
                                         0xFF0000, 0xFF00FF, 0x008000, 0xFF8040, 0x00FFFF};
        std::vector<std::uint32_t> px;
        for (int y = 0; y < 255; ++y)
            for (int x = 0; x < 255; ++x) px.push_back(colours[((x / 3) * 7 + (y / 4) * 5) % 11]);
        BmpFile file;
        file.width = file.height = 255;
        file.pixelData = PackRows(255, 255, 24, px);
        const auto bytes = file.Encode();
        std::ofstream(dir / "map.bmp", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return dir;
    }();
    return folder;
}

// Going through Folder() means map.bmp exists before any command names a path in it.
std::string In(const std::string& name) { return (Folder() / name).string(); }

// Runs the command through a PATH lookup with its standard error sent to /dev/null, then waits. It
// aborts the whole run if the start fails or the exit is not a clean zero, so a failed conversion
// is never timed as a fast one.
void Spawn(std::vector<std::string> args, char** env = environ) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int status = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &quiet, nullptr, argv.data(), env);
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0 || waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        std::abort();
}

// The same map as korvane-convert exports it for Tiled, on the template's sheet
// (written beside it as korvane-tileset.png, the bytes of examples/tileset.png).
const std::string& TmxFile() {
    // Converts once with --tmx, and the file is then expected at the -o name plus .tmx.
    // BM_Tmxrasterizer calls this before its loop, so the conversion stays untimed.
    static const std::string tmx = [] {
        Spawn({KORVANE_CONVERT, "-q", "--seed", "1", "--tmx", "-o", In("tmx"), In("map.bmp")});
        return In("tmx.tmx");
    }();
    return tmx;
}

void FileSize(benchmark::State& state, const std::string& path) {
    // Reads the size once, after the timing loop, from the last run's output.
    state.counters["png_bytes"] = static_cast<double>(fs::file_size(path));
}

void BM_ConvertWithoutPreview(benchmark::State& state) {
    for (auto _ : state)
        Spawn({KORVANE_CONVERT, "-q", "--seed", "1", "-o", In("plain"), In("map.bmp")});
}

void BM_ConvertWithPreview(benchmark::State& state) {
    for (auto _ : state)
        Spawn(
            {KORVANE_CONVERT, "-q", "--seed", "1", "--preview", "-o", In("drawn"), In("map.bmp")});
    FileSize(state, In("drawn.preview.png"));
}

void BM_Tmxrasterizer(benchmark::State& state) {
    const std::string tmx = TmxFile();
    // This list is the whole environment of tmxrasterizer: Qt draws without a display and gets the
    // bench folder as its runtime directory.
    std::vector<std::string> vars{"QT_QPA_PLATFORM=offscreen",
                                  "XDG_RUNTIME_DIR=" + Folder().string()};
    std::vector<char*> env;
    for (std::string& v : vars) env.push_back(v.data());
    env.push_back(nullptr);
    for (auto _ : state) Spawn({"tmxrasterizer", tmx, In("tiled.png")}, env.data());
    FileSize(state, In("tiled.png"));
}

void WholeProcess(benchmark::internal::Benchmark* b) {
    // Measured on the wall clock, since the work happens in child processes rather than in this
    // one; five repetitions, and only their aggregates are reported.
    b->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
}

BENCHMARK(BM_ConvertWithoutPreview)->Apply(WholeProcess);
BENCHMARK(BM_ConvertWithPreview)->Apply(WholeProcess);
BENCHMARK(BM_Tmxrasterizer)->Apply(WholeProcess);

} // namespace

BENCHMARK_MAIN();
