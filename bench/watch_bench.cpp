// Save-to-map latency of korvane-convert --watch: a writer saves the picture, and the
// figure is the time from the end of its save (the rename returned, or the close) to the
// new map renamed into place, as the folder's inotify events tell it.
//
//   korvane_watch_bench [--runs N] [--convert PATH] FOLDER
//
// FOLDER receives the picture and the map: put it on tmpfs (/dev/shm) or on disk. Two
// writers are measured, one that writes a new file and renames it over the picture, one
// that rewrites the picture in place; the medians are printed, with the quartiles.
#include "../tests/bmp_writer.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kColours[11] = {0xFFFFFF, 0x000000, 0xC0C0C0, 0x00FF00, 0x0000FF, 0x404040,
                                        0xFF0000, 0xFF00FF, 0x008000, 0xFF8040, 0x00FFFF};

// Every class in blocks of a few cells, shifted by turn so that each save differs.
Bytes Picture(int turn) {
    std::vector<std::uint32_t> px;
    for (int y = 0; y < 255; ++y)
        for (int x = 0; x < 255; ++x)
            px.push_back(kColours[((x / 3) * 7 + (y / 4) * 5 + turn) % 11]);
    korvane::test::BmpFile file;
    file.width = file.height = 255;
    file.pixelData = korvane::test::PackRows(255, 255, 24, px);
    return file.Encode();
}

void WriteAll(int fd, const Bytes& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            std::perror("write");
            std::exit(1);
        }
        done += static_cast<std::size_t>(n);
    }
}

void Renamed(const std::string& path, const Bytes& bytes) {
    const std::string temporary = path + ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    WriteAll(fd, bytes);
    ::close(fd);
    if (std::rename(temporary.c_str(), path.c_str()) != 0) std::exit(1);
}

void InPlace(const std::string& path, const Bytes& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    WriteAll(fd, bytes);
    ::close(fd);
}

// Waits for the map's name to be renamed into the folder; the time it came, or nothing
// after five seconds.
std::optional<Clock::time_point> MapInPlace(int inotify, const char* name) {
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd fd{inotify, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0)
            return std::nullopt;
        const auto now = Clock::now();
        const ssize_t got = ::read(inotify, buffer, sizeof buffer);
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->len > 0 && std::strcmp(event->name, name) == 0) return now;
        }
    }
}

void Drain(int inotify) {
    char buffer[4096];
    while (::read(inotify, buffer, sizeof buffer) > 0) {
    }
}

double Quantile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5)];
}

} // namespace

int main(int argc, char** argv) {
    int runs = 21;
    std::string convert = KORVANE_CONVERT;
    fs::path folder;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc) runs = std::atoi(argv[++i]);
        else if (arg == "--convert" && i + 1 < argc) convert = argv[++i];
        else folder = arg;
    }
    if (folder.empty() || runs < 1) {
        std::fprintf(stderr, "usage: %s [--runs N] [--convert PATH] FOLDER\n", argv[0]);
        return 2;
    }
    fs::create_directories(folder);
    const std::string picture = (folder / "watched.bmp").string();
    const std::vector<Bytes> saves = {Picture(0), Picture(1)};
    {
        const int fd = ::open(picture.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        WriteAll(fd, saves[0]);
        ::close(fd);
    }
    const int inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify < 0 || ::inotify_add_watch(inotify, folder.c_str(), IN_MOVED_TO) < 0) return 1;

    std::vector<std::string> args{convert, "-q", "--watch", "--seed", "1", picture};
    std::vector<char*> argvs;
    for (std::string& a : args) argvs.push_back(a.data());
    argvs.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argvs[0], nullptr, nullptr, argvs.data(), environ) != 0) return 1;
    if (!MapInPlace(inotify, "watched.bin")) {
        std::fprintf(stderr, "the watch wrote no first map\n");
        return 1;
    }

    struct Writer {
        const char* how;
        void (*save)(const std::string&, const Bytes&);
    };
    const Writer writers[] = {{"renamed over the picture", Renamed},
                              {"rewritten in place", InPlace}};
    std::printf("save-to-map latency in %s, %d saves per writer, %s\n", folder.c_str(), runs,
                convert.c_str());
    int turn = 1;
    for (const Writer& writer : writers) {
        std::vector<double> ms;
        for (int i = 0; i < runs; ++i, ++turn) {
            // Past the watch's quiet period and patience, so each save starts afresh.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            Drain(inotify);
            writer.save(picture, saves[turn % 2]);
            const auto saved = Clock::now();
            const auto mapped = MapInPlace(inotify, "watched.bin");
            if (!mapped) {
                std::fprintf(stderr, "no map after a save %s\n", writer.how);
                return 1;
            }
            ms.push_back(std::chrono::duration<double, std::milli>(*mapped - saved).count());
        }
        std::printf("%-26s median %7.2f ms  (quartiles %.2f to %.2f, min %.2f, max %.2f)\n",
                    writer.how, Quantile(ms, 0.5), Quantile(ms, 0.25), Quantile(ms, 0.75),
                    Quantile(ms, 0), Quantile(ms, 1));
        std::fflush(stdout);
    }
    ::kill(pid, SIGINT);
    ::waitpid(pid, nullptr, 0);
    return 0;
}
