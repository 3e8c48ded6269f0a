// Time from launch to the main window mapped, for korvane, for a program that shows a
// QMainWindow of korvane's shape (shape_window.cpp) and for one that shows an empty one. A private
// Xvfb is started; the X server itself reports the map (MapNotify of a top-level window), so
// nothing is hooked into the programs.
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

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
    if (posix_spawn(&pid, argv[0], actions, nullptr, argv.data(), envp.data()) != 0)
        throw std::runtime_error("cannot start " + args[0]);
    return pid;
}

// Ends the program and returns the processor time it used, in seconds: on a shared
// machine a steadier figure than the time on the clock.
double Stop(pid_t pid) {
    ::kill(pid, SIGKILL);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Launched {
    double seconds;    // launch to the window mapped
    double cpuSeconds; // the program's processor time until then
};

// One Xvfb for the whole run, on a display number it picks itself.
class Server {
  public:
    Server() {
        int fds[2];
        if (::pipe(fds) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        pid_ = Spawn({"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                      "1024x768x24", "-nolisten", "tcp"},
                     {}, &actions);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        std::string number;
        char c = 0;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (number.empty()) throw std::runtime_error("Xvfb did not start");
        name_ = ":" + number;
        display_ = XOpenDisplay(name_.c_str());
        if (display_ == nullptr) throw std::runtime_error("cannot open " + name_);
        XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
        XSync(display_, True);
    }
    ~Server() {
        XCloseDisplay(display_);
        Stop(pid_);
    }

    // Launches program and times it until a top-level window of it is mapped.
    Launched TimeToMap(const std::vector<std::string>& command) {
        const std::string& program = command.front();
        XSync(display_, True); // drop what earlier runs left
        const auto start = Clock::now();
        const pid_t pid = Spawn(command, {"DISPLAY=" + name_, "QT_QPA_PLATFORM=xcb"});
        const int fd = ConnectionNumber(display_);
        for (;;) {
            while (XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type == MapNotify && !event.xmap.override_redirect) {
                    const double seconds =
                        std::chrono::duration<double>(Clock::now() - start).count();
                    return {seconds, Stop(pid)};
                }
            }
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 10000) <= 0) {
                Stop(pid);
                throw std::runtime_error(program + " showed no window within 10 s");
            }
        }
    }

  private:
    pid_t pid_ = 0;
    std::string name_;
    Display* display_ = nullptr;
};

Server& TheServer() {
    static Server server;
    return server;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 == 1 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Each iteration launches the empty window, the window with a menu, the window of
// korvane's shape, then korvane, so that the load of a shared machine falls on all
// alike (korvane right after its yardstick: the pair meets the same load); the counters
// are medians.
// KORVANE_WINDOW_PROGRAM times another build of the window (an older one, say).
void BM_StartupAgainstEmptyWindow(benchmark::State& state) {
    const char* other = std::getenv("KORVANE_WINDOW_PROGRAM");
    const std::string korvane = other != nullptr ? other : KORVANE_WINDOW;
    const std::vector<std::vector<std::string>> programs = {
        {KORVANE_EMPTY_WINDOW}, {KORVANE_EMPTY_WINDOW, "menu"}, {KORVANE_SHAPE_WINDOW}, {korvane}};
    constexpr int Empty = 0, Menu = 1, Shape = 2, Korvane = 3, Count = 4;
    Server& server = TheServer();
    for (const auto& p : programs) server.TimeToMap(p); // the file cache, once
    std::vector<double> time[Count], cpu[Count], paired;
    for (auto _ : state) {
        for (int i = 0; i < Count; ++i) {
            const Launched run = server.TimeToMap(programs[i]);
            time[i].push_back(run.seconds);
            cpu[i].push_back(run.cpuSeconds);
        }
        paired.push_back(time[Korvane].back() / time[Shape].back());
        state.SetIterationTime(time[Korvane].back());
    }
    const char* names[Count] = {"empty", "menu", "shape", "korvane"};
    for (int i = 0; i < Count; ++i) {
        state.counters[std::string(names[i]) + "_ms"] = Median(time[i]) * 1000;
        state.counters[std::string(names[i]) + "_cpu_ms"] = Median(cpu[i]) * 1000;
    }
    state.counters["ratio"] = Median(time[Korvane]) / Median(time[Empty]);
    state.counters["ratio_to_menu"] = Median(time[Korvane]) / Median(time[Menu]);
    // The bound: korvane within 1.1 × the window of its shape.
    state.counters["ratio_to_shape"] = Median(time[Korvane]) / Median(time[Shape]);
    state.counters["paired_ratio_to_shape"] = Median(paired);
    state.counters["cpu_ratio_to_shape"] = Median(cpu[Korvane]) / Median(cpu[Shape]);
}

} // namespace

BENCHMARK(BM_StartupAgainstEmptyWindow)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(15);

BENCHMARK_MAIN();
