/*
 * Keeps the temporaries in a fixed array of atomics that the signal handler reads, so the handler
 * needs no lock or allocation. Record claims a slot by changing it from -1 to -2, writes the name,
 * then publishes the folder's descriptor. The handler unlinks only slots holding a descriptor of 0
 * or more, so it never sees a half-written name. In Notify mode the handler only stores the signal
 * and writes one byte to a pipe. Hold blocks the four signals in its thread and restores the
 * earlier mask when destroyed.
 */
#include "save_signals.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace korvane {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

static_assert(std::atomic<int>::is_always_lock_free, "the handler reads these atomics");

// A record is free at -1, being filled at -2, and holds the folder's descriptor
// once the name is in place.
struct TempRecord {
    std::atomic<int> dir{-1};
    char name[16] = {};
};
TempRecord records[save_signals::kRecords];

std::atomic<int> mode{static_cast<int>(SignalEnd::Reraise)};
std::atomic<int> caught{0};
std::atomic<int> notifyRead{-1}, notifyWrite{-1};

extern "C" void OnSaveSignal(int signal) {
    // write and unlinkat may change errno under the interrupted code, so it is put back before
    // returning.
    const int savedErrno = errno;
    if (mode.load() == static_cast<int>(SignalEnd::Notify)) {
        caught.store(signal);
        const int fd = notifyWrite.load();
        if (fd >= 0) {
            const char byte = static_cast<char>(signal);
            // The pipe is non-blocking, so a full pipe drops the byte instead of stalling the
            // handler; caught still holds the signal.
            [[maybe_unused]] const ssize_t ignored = ::write(fd, &byte, 1);
        }
        errno = savedErrno;
        return;
    }
    // unlinkat works relative to the folder's descriptor, so no path is rebuilt inside the
    // handler.
    for (TempRecord& record : records) {
        const int dir = record.dir.load();
        if (dir >= 0) ::unlinkat(dir, record.name, 0);
    }
    // The signal is blocked while this runs: it is delivered, now with its default
    // action, as soon as the handler returns.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    errno = savedErrno;
}

sigset_t SaveSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kSignals) sigaddset(&set, s);
    return set;
}

} // namespace

void InstallSaveSignalHandlers(SignalEnd end) {
    // The pipe is made once; installing Notify again reuses it.
    if (end == SignalEnd::Notify && notifyRead.load() < 0) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
            throw std::runtime_error(std::string("Cannot watch for signals: ") +
                                     std::strerror(errno));
        notifyRead.store(fds[0]);
        notifyWrite.store(fds[1]);
    }
    mode.store(static_cast<int>(end));
    struct sigaction action {};
    action.sa_handler = OnSaveSignal;
    // The four signals are blocked while the handler runs, so a second one waits instead of
    // interrupting the cleanup.
    action.sa_mask = SaveSignals();
    action.sa_flags = SA_RESTART;
    for (int s : kSignals) {
        struct sigaction old {};
        // A signal ignored at start, or one whose current action cannot be read, is left as it is.
        if (::sigaction(s, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
        if (::sigaction(s, &action, nullptr) != 0)
            throw std::runtime_error(std::string("Cannot handle ") + strsignal(s) + ": " +
                                     std::strerror(errno));
    }
    std::signal(SIGXFSZ, SIG_IGN);
}

int CaughtSignal() { return caught.load(); }

int SignalNotifyFd() { return notifyRead.load(); }

namespace save_signals {

int Record(int dir, std::string_view name) {
    // The name must fit with its terminator: 15 bytes fit, and 16 bytes return -1.
    if (dir < 0 || name.size() >= sizeof records[0].name) return -1;
    for (int i = 0; i < static_cast<int>(std::size(records)); ++i) {
        int expected = -1;
        // -2 marks the slot as taken but not yet visible to the handler.
        if (!records[i].dir.compare_exchange_strong(expected, -2)) continue;
        std::copy(name.begin(), name.end(), records[i].name);
        records[i].name[name.size()] = '\0';
        // The descriptor is stored after the name is complete, so a handler that sees it also sees
        // the whole name.
        records[i].dir.store(dir);
        return i;
    }
    return -1;
}

void Forget(int record) {
    if (record >= 0) records[record].dir.store(-1);
}

Hold::Hold() {
    static_assert(sizeof(sigset_t) <= sizeof saved_);
    const sigset_t set = SaveSignals();
    sigset_t saved;
    pthread_sigmask(SIG_BLOCK, &set, &saved);
    // The previous mask is kept as raw bytes; the static_assert above ensures they fit.
    std::memcpy(saved_, &saved, sizeof saved);
}

Hold::~Hold() {
    sigset_t saved;
    std::memcpy(&saved, saved_, sizeof saved);
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

} // namespace save_signals

} // namespace korvane
