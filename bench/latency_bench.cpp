// From a paint program's save to the new map on the screen: korvane --live --seed 7 PICTURE
// under a private Xvfb with openbox, its preview open at Fit on the Map view; the bench
// saves a 255 × 255 picture of mixed classes as a paint program would (rewritten in place
// and closed, or a new file renamed over it) and times each save to the end of the Map
// view's paint of the new map, which the window says on standard error when
// KORVANE_TRACE_PAINT is set. At that moment it also reads the map file, which must be the
// new map already.
//
//   korvane_latency_bench [--runs N] [--window PATH] FOLDER
//
// FOLDER receives the picture and the map: put it on tmpfs (/dev/shm) or on disk.
#include "../tests/bmp_writer.hpp"

#include "classify.hpp"
#include "generate.hpp"
#include "map_state.hpp"
#include "open_bitmap.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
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

constexpr std::uint32_t kSeed = 7;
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
        if (n <= 0) throw std::runtime_error(std::string("write: ") + std::strerror(errno));
        done += static_cast<std::size_t>(n);
    }
}

void Renamed(const std::string& path, const Bytes& bytes) {
    const std::string temporary = path + ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    WriteAll(fd, bytes);
    ::close(fd);
    if (std::rename(temporary.c_str(), path.c_str()) != 0) throw std::runtime_error("rename");
}

void InPlace(const std::string& path, const Bytes& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    WriteAll(fd, bytes);
    ::close(fd);
}

Bytes ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

pid_t Spawn(std::vector<std::string> args, const std::vector<std::string>& extraEnv,
            const posix_spawn_file_actions_t* actions = nullptr) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env(extraEnv);
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), envp.data()) != 0)
        throw std::runtime_error("cannot start " + args[0]);
    return pid;
}

void Stop(pid_t pid) {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

// A private Xvfb on a display number it picks itself, with openbox managing it.
class Screen {
  public:
    Screen() {
        int fds[2];
        if (::pipe(fds) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        xvfb_ = Spawn({"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                       "1280x1024x24", "-nolisten", "tcp"},
                      {}, &actions);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        std::string number;
        char c = 0;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (number.empty()) throw std::runtime_error("Xvfb did not start");
        name_ = ":" + number;
        openbox_ = Spawn({"openbox"}, {"DISPLAY=" + name_});
        WaitForWindowManager();
    }
    ~Screen() {
        Stop(openbox_);
        Stop(xvfb_);
    }
    const std::string& Name() const { return name_; }

  private:
    // Until the root window names a window manager (_NET_SUPPORTING_WM_CHECK).
    void WaitForWindowManager() const {
        Display* display = XOpenDisplay(name_.c_str());
        if (display == nullptr) throw std::runtime_error("cannot open " + name_);
        const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
        for (int i = 0; i < 500; ++i) {
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            const bool found =
                XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False,
                                   XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
                count == 1;
            if (data != nullptr) XFree(data);
            if (found) {
                XCloseDisplay(display);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        XCloseDisplay(display);
        throw std::runtime_error("openbox did not start");
    }

    pid_t xvfb_ = 0, openbox_ = 0;
    std::string name_;
};

// A paint of a map as the window said it: which map, and when the paint began and ended.
struct Paint {
    unsigned long map = 0;
    Clock::time_point start, end;
};

// korvane's standard error, read line by line.
class Trace {
  public:
    explicit Trace(int fd) : fd_(fd) {}
    int Fd() const { return fd_; }
    // Reads what the window has written; false once it has ended.
    bool Feed() {
        char chunk[4096];
        const ssize_t got = ::read(fd_, chunk, sizeof chunk);
        if (got <= 0) return false;
        buffer_.append(chunk, static_cast<std::size_t>(got));
        return true;
    }
    // The next paint said among the lines read, if any; other lines are passed on.
    std::optional<Paint> Take() {
        for (std::size_t end; (end = buffer_.find('\n')) != std::string::npos;) {
            const std::string line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            unsigned long map = 0;
            long long start = 0, stop = 0;
            if (std::sscanf(line.c_str(), "korvane: map %lu painted %lld %lld", &map, &start,
                            &stop) == 3)
                return Paint{map, Clock::time_point(std::chrono::nanoseconds(start)),
                             Clock::time_point(std::chrono::nanoseconds(stop))};
            std::fprintf(stderr, "%s\n", line.c_str()); // the window's own words
        }
        return std::nullopt;
    }
    // The next paint, read as it comes, onOther called whenever other is readable meanwhile;
    // nothing after timeout.
    std::optional<Paint> Next(std::chrono::milliseconds timeout, int other = -1,
                              const std::function<void()>& onOther = {}) {
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            if (std::optional<Paint> paint = Take()) return paint;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd p[2] = {{fd_, POLLIN, 0}, {other, POLLIN, 0}};
            if (left.count() < 0 ||
                ::poll(p, other < 0 ? 1 : 2, static_cast<int>(left.count())) <= 0)
                return std::nullopt;
            if (other >= 0 && (p[1].revents & POLLIN)) onOther();
            if ((p[0].revents & (POLLIN | POLLHUP)) && !Feed())
                throw std::runtime_error("the window ended");
        }
    }

  private:
    int fd_;
    std::string buffer_;
};

// When the bench saw name renamed into the watched folder last, if it did since the last
// call: the map file's commit, seen from outside.
std::optional<Clock::time_point> RenamedIn(int inotify, const char* name) {
    std::optional<Clock::time_point> seen;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(inotify, buffer, sizeof buffer);
        if (got <= 0) return seen;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->len > 0 && std::strcmp(event->name, name) == 0) seen = Clock::now();
        }
    }
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Quantile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5)];
}

// The window's conversion of picture, timed in this process: read, classified, generated.
double ConversionMs(const std::string& picture) {
    std::vector<double> ms;
    for (int i = 0; i < 21; ++i) {
        const auto start = Clock::now();
        korvane::Bitmap bitmap;
        korvane::OpenBitmap(picture, bitmap, [](const std::string&) {});
        korvane::ResetForConversion();
        korvane::MapWidth = static_cast<std::uint8_t>(bitmap.Width());
        korvane::MapHeight = static_cast<std::uint8_t>(bitmap.Height());
        korvane::Step1Execute(bitmap.View());
        korvane::Step2Execute(kSeed);
        ms.push_back(Ms(Clock::now() - start));
    }
    return Quantile(ms, 0.5);
}

// What korvane-convert --seed makes of bytes, in a folder of its own.
Bytes Converted(const fs::path& folder, const Bytes& bytes) {
    fs::create_directories(folder);
    const std::string picture = (folder / "painted.bmp").string();
    InPlace(picture, bytes);
    int status = 0;
    ::waitpid(Spawn({KORVANE_CONVERT, "-q", "--seed", std::to_string(kSeed), picture}, {}), &status,
              0);
    if (status != 0) throw std::runtime_error("korvane-convert failed");
    return ReadAll((folder / "painted.bin").string());
}

int Run(int argc, char** argv) {
    int runs = 15;
    std::string window = KORVANE_WINDOW;
    fs::path folder;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc) runs = std::atoi(argv[++i]);
        else if (arg == "--window" && i + 1 < argc) window = argv[++i];
        else folder = arg;
    }
    if (folder.empty() || runs < 1) {
        std::fprintf(stderr, "usage: %s [--runs N] [--window PATH] FOLDER\n", argv[0]);
        return 2;
    }
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string picture = (folder / "painted.bmp").string();
    const std::vector<Bytes> saves = {Picture(0), Picture(1)};
    const std::vector<Bytes> maps = {Converted(folder / "expected0", saves[0]),
                                     Converted(folder / "expected1", saves[1])};
    InPlace(picture, saves[0]);
    const double conversion = ConversionMs(picture);

    Screen screen;
    const int inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify < 0 || ::inotify_add_watch(inotify, folder.c_str(), IN_MOVED_TO) < 0) return 1;
    int err[2];
    if (::pipe2(err, O_CLOEXEC) != 0) return 1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    const pid_t pid = Spawn(
        {window, "--live", "--seed", std::to_string(kSeed), picture},
        {"DISPLAY=" + screen.Name(), "QT_QPA_PLATFORM=xcb", "KORVANE_TRACE_PAINT=1"}, &actions);
    posix_spawn_file_actions_destroy(&actions);
    ::close(err[1]);
    Trace trace(err[0]);

    // The first map painted, and the window and the preview placed.
    std::optional<Paint> painted = trace.Next(std::chrono::seconds(20));
    if (!painted) throw std::runtime_error("the window painted no map within 20 s");
    unsigned long last = painted->map;
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));

    struct Writer {
        const char* how;
        void (*save)(const std::string&, const Bytes&);
    };
    const Writer writers[] = {{"rewritten in place", InPlace},
                              {"renamed over the picture", Renamed}};
    std::printf("save to the new map painted, %s, 255 x 255, 16 x 16 tiles, %d saves per "
                "writer, %s\n",
                folder.c_str(), runs, window.c_str());
    std::printf("conversion in this process (read, classify, generate): %.2f ms\n", conversion);
    int turn = 1;
    std::vector<double> all;
    for (const Writer& writer : writers) {
        std::vector<double> total, toMap, toPaint, paint;
        int mapNew = 0;
        for (int i = 0; i < runs; ++i, ++turn) {
            // Past the quiet period and whatever paint is left, so each save starts afresh.
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            while (const std::optional<Paint> more = trace.Next(std::chrono::milliseconds(0)))
                last = std::max(last, more->map);
            RenamedIn(inotify, "painted.bin"); // what earlier saves left
            writer.save(picture, saves[turn % 2]);
            const auto saved = Clock::now();
            std::optional<Clock::time_point> mapped;
            for (;;) {
                painted = trace.Next(std::chrono::seconds(10), inotify, [&] {
                    const auto seen = RenamedIn(inotify, "painted.bin");
                    if (!mapped) mapped = seen;
                });
                if (!painted)
                    throw std::runtime_error(std::string("no new map painted after a "
                                                         "save ") +
                                             writer.how);
                if (painted->map > last) break;
            }
            mapNew += ReadAll((folder / "painted.bin").string()) == maps[turn % 2];
            last = painted->map;
            total.push_back(Ms(painted->end - saved));
            if (mapped) {
                toMap.push_back(Ms(*mapped - saved));
                toPaint.push_back(Ms(painted->start - *mapped));
            }
            paint.push_back(Ms(painted->end - painted->start));
        }
        all.insert(all.end(), total.begin(), total.end());
        std::printf("%-26s median %8.2f ms (quartiles %.2f to %.2f, min %.2f, max %.2f)\n",
                    writer.how, Quantile(total, 0.5), Quantile(total, 0.25), Quantile(total, 0.75),
                    Quantile(total, 0), Quantile(total, 1));
        std::printf("%-26s medians: save to map file %.2f ms, map file to paint %.2f ms, "
                    "paint %.2f ms; map file new at the paint %d of %d\n",
                    "", toMap.empty() ? 0.0 : Quantile(toMap, 0.5),
                    toPaint.empty() ? 0.0 : Quantile(toPaint, 0.5), Quantile(paint, 0.5), mapNew,
                    runs);
        std::fflush(stdout);
    }
    std::printf("%-26s median %8.2f ms\n", "both writers", Quantile(all, 0.5));
    Stop(pid);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "korvane_latency_bench: %s\n", error.what());
        return 1;
    }
}
