// Whole-process cost of korvane-convert, in paired runs: each pair starts the two
// programs compared one after the other (in alternating order), so the noise of a
// shared machine falls on both alike; the figure is the median of the pairs' ratios.
//
//   korvane_convert_bench [--runs N] [--batch] [--instructions] [--floor-only]
//                         [--convert PATH] [--floor PATH] FOLDER
//
// FOLDER receives the pictures and the maps: put it on tmpfs (/dev/shm) or on disk.
// --batch adds 100 pictures in one call against 100 single calls, and 200 in one call
// against the floor's loop over the same 200; --instructions
// counts the instructions of one whole run of each under callgrind; --floor-only stops
// after the first comparison, for repeated sets. Beside the conversion, the start alone
// (--version), a program that only parses the same command line with CLI11, and one
// that does nothing (/bin/true) are measured against the floor.
#include "../tests/bmp_writer.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using korvane::test::BmpFile;
using korvane::test::PackRows;
using Args = std::vector<std::string>;

constexpr std::uint32_t kColours[11] = {0xFFFFFF, 0x000000, 0xC0C0C0, 0x00FF00, 0x0000FF, 0x404040,
                                        0xFF0000, 0xFF00FF, 0x008000, 0xFF8040, 0x00FFFF};

void WritePicture(const fs::path& path, const std::function<std::uint32_t(int, int)>& at) {
    std::vector<std::uint32_t> px;
    for (int y = 0; y < 255; ++y)
        for (int x = 0; x < 255; ++x) px.push_back(at(x, y));
    BmpFile file;
    file.width = file.height = 255;
    file.pixelData = PackRows(255, 255, 24, px);
    const auto bytes = file.Encode();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// Every class, in blocks of a few cells: a typical map.
std::uint32_t Mixed(int x, int y) { return kColours[((x / 3) * 7 + (y / 4) * 5) % 11]; }
// Nested L-shapes of class 1 whose every origin's rectangle reaches the far corner.
std::uint32_t NestedL(int x, int y) { return kColours[std::min(x, y) % 2 == 0 ? 1 : 0]; }

// Wall-clock time, and the processor time the program used: on a busy machine the wall
// clock also counts the time spent waiting for a processor, which is not the program's.
struct Run {
    double ms;
    double cpuMs;
};

double Ms(const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; }

Run Spawn(const Args& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    timespec start{}, end{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t pid = 0;
    int status = 0;
    rusage usage{};
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0 ||
        wait4(pid, &status, 0, &usage) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "failed: %s\n", args[0].c_str());
        std::exit(1);
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    posix_spawn_file_actions_destroy(&actions);
    return {(end.tv_sec - start.tv_sec) * 1e3 + (end.tv_nsec - start.tv_nsec) / 1e6,
            Ms(usage.ru_utime) + Ms(usage.ru_stime)};
}

Run SpawnAll(const std::vector<Args>& calls) {
    Run total{0, 0};
    for (const Args& call : calls) {
        const Run r = Spawn(call);
        total.ms += r.ms;
        total.cpuMs += r.cpuMs;
    }
    return total;
}

// Peak resident set of the program itself (VmHWM read as it exits). getrusage's
// ru_maxrss would also count the parent's pages the child held before its exec.
long PeakMemoryOnceKb(const Args& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    long kb = -1;
    waitpid(pid, &status, 0); // stopped at the exec
    ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACEEXIT));
    ptrace(PTRACE_CONT, pid, nullptr, nullptr);
    while (waitpid(pid, &status, 0) == pid && WIFSTOPPED(status)) {
        if (status >> 8 == (SIGTRAP | PTRACE_EVENT_EXIT << 8)) {
            std::ifstream in("/proc/" + std::to_string(pid) + "/status");
            std::string line;
            while (std::getline(in, line))
                if (line.rfind("VmHWM:", 0) == 0) kb = std::atol(line.c_str() + 6);
        }
        const int signal = WSTOPSIG(status) == SIGTRAP ? 0 : WSTOPSIG(status);
        ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(signal)));
    }
    return kb;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Runs a and b in pairs and prints the medians of each and of the ratios a / b.
void Compare(const char* label, const std::vector<Args>& a, const std::vector<Args>& b, int runs) {
    SpawnAll(a); // warm the page cache
    SpawnAll(b);
    std::vector<double> ta, tb, ratios, ca, cb, cpuRatios;
    for (int i = 0; i < runs; ++i) {
        const bool aFirst = i % 2 == 0;
        const Run first = SpawnAll(aFirst ? a : b);
        const Run second = SpawnAll(aFirst ? b : a);
        const Run& ra = aFirst ? first : second;
        const Run& rb = aFirst ? second : first;
        ta.push_back(ra.ms);
        tb.push_back(rb.ms);
        ratios.push_back(ra.ms / rb.ms);
        ca.push_back(ra.cpuMs);
        cb.push_back(rb.cpuMs);
        // The processor clock ticks coarsely; a floor of 1 µs keeps the ratio finite.
        cpuRatios.push_back(std::max(ra.cpuMs, 1e-3) / std::max(rb.cpuMs, 1e-3));
    }
    std::printf("%-36s wall %8.3f / %8.3f ms  ratio %.3f (%.3f to %.3f)   "
                "cpu %7.3f / %7.3f ms  ratio %.3f\n",
                label, Median(ta), Median(tb), Median(ratios),
                *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()), Median(ca), Median(cb),
                Median(cpuRatios));
    std::fflush(stdout);
}

// The median of five runs: the pages mapped ahead of use vary a little from run to run.
long PeakMemoryKb(const Args& args) {
    std::vector<double> kb;
    for (int i = 0; i < 5; ++i) kb.push_back(static_cast<double>(PeakMemoryOnceKb(args)));
    return static_cast<long>(Median(kb));
}

long long Instructions(const fs::path& folder, const Args& args) {
    const std::string out = (folder / "callgrind.out").string();
    Args cg{"/usr/bin/valgrind", "--tool=callgrind", "--callgrind-out-file=" + out, "-q"};
    cg.insert(cg.end(), args.begin(), args.end());
    Spawn(cg);
    std::ifstream in(out);
    std::string line;
    long long total = -1;
    while (std::getline(in, line))
        if (line.rfind("totals:", 0) == 0) total = std::atoll(line.c_str() + 7);
    return total;
}

} // namespace

int main(int argc, char** argv) {
    int runs = 21;
    bool batch = false, instructions = false, floorOnly = false;
    std::string convert = KORVANE_CONVERT, floor = KORVANE_FLOOR;
    fs::path folder;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc) runs = std::atoi(argv[++i]);
        else if (arg == "--batch") batch = true;
        else if (arg == "--floor-only") floorOnly = true;
        else if (arg == "--instructions") instructions = true;
        else if (arg == "--convert" && i + 1 < argc) convert = argv[++i];
        else if (arg == "--floor" && i + 1 < argc) floor = argv[++i];
        else folder = arg;
    }
    if (folder.empty() || runs < 1) {
        std::fprintf(stderr,
                     "usage: %s [--runs N] [--batch] [--instructions] [--floor-only] "
                     "[--convert PATH] [--floor PATH] FOLDER\n",
                     argv[0]);
        return 2;
    }
    fs::create_directories(folder);
    const std::string mixed = (folder / "mixed.bmp").string();
    const std::string worst = (folder / "worst.bmp").string();
    WritePicture(mixed, Mixed);
    WritePicture(worst, NestedL);
    const auto map = [&](const char* name) { return (folder / name).string(); };
    const Args one{convert, "-q", "--seed", "1", "-o", map("one"), mixed};
    const Args worstRun{convert, "-q", "--seed", "1", "-o", map("worst"), worst};
    const Args floorRun{floor, mixed, map("floor.bin")};

    std::printf("%d paired runs in %s: medians of each and of the pairs' ratios (first / second)\n",
                runs, folder.c_str());
    Compare("convert mixed / floor", {one}, {floorRun}, runs);
    if (floorOnly) return 0;
    // What starting costs before any picture is read: korvane-convert's own start, a
    // program that starts and parses as it does and no more, and one that does nothing.
    Compare("convert --version / floor", {{convert, "--version"}}, {floorRun}, runs);
    Args parseOnly = one;
    parseOnly[0] = KORVANE_PARSE_ONLY;
    Compare("CLI11 parse alone / floor", {parseOnly}, {floorRun}, runs);
    Compare("/bin/true / floor", {{"/bin/true"}}, {floorRun}, runs);
    Compare("convert worst / convert mixed", {worstRun}, {one}, runs);
    std::printf("peak memory (VmHWM): convert mixed %ld kB, convert worst %ld kB, floor %ld kB\n",
                PeakMemoryKb(one), PeakMemoryKb(worstRun), PeakMemoryKb(floorRun));
    if (batch) {
        Args together{convert, "-q", "--seed", "1"};
        std::vector<Args> singles;
        for (int i = 0; i < 100; ++i) {
            const std::string p = (folder / ("p" + std::to_string(i) + ".bmp")).string();
            fs::copy_file(mixed, p, fs::copy_options::overwrite_existing);
            together.push_back(p);
            singles.push_back({convert, "-q", "--seed", "1", p});
        }
        Compare("100 in one call / 100 single calls", {together}, singles, runs);
        std::printf("peak memory (VmHWM): 100 in one call %ld kB\n", PeakMemoryKb(together));
        // Each map's own work against the floor's loop over the same reads and saves.
        Args many{convert, "-q", "--seed", "1"}, floorLoop{floor};
        for (int i = 0; i < 200; ++i) {
            const std::string p = (folder / ("p" + std::to_string(i) + ".bmp")).string();
            if (i >= 100) fs::copy_file(mixed, p, fs::copy_options::overwrite_existing);
            many.push_back(p);
            floorLoop.push_back(p);
            floorLoop.push_back((folder / ("f" + std::to_string(i) + ".bin")).string());
        }
        Compare("200 in one call / floor loop of 200", {many}, {floorLoop}, runs);
        if (instructions) {
            // The start excluded: the difference from one call of a single map.
            const Args single{convert, "-q", "--seed", "1", (folder / "p0.bmp").string()};
            const long long one = Instructions(folder, single), all = Instructions(folder, many);
            std::printf("instructions per map in a batch of 200 (start excluded): %lld\n",
                        (all - one) / 199);
        }
    }
    if (instructions) {
        std::printf("instructions, whole run: convert mixed %lld, convert worst %lld, floor %lld\n",
                    Instructions(folder, one), Instructions(folder, worstRun),
                    Instructions(folder, floorRun));
    }
    return 0;
}
