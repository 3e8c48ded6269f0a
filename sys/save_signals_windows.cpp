// Windows has no signals for these events: Ctrl+C, Ctrl+Break and the console's closing
// reach a handler that the system runs in a thread of its own. Hold is a lock that the
// handler takes too, so it waits while a save creates, renames or forgets a temporary.
#include "save_signals_windows.hpp"
#include "save_signals.hpp"

#include "text_windows.hpp"

#include <atomic>
#include <csignal>
#include <mutex>
#include <stdexcept>
#include <windows.h>

namespace korvane {

namespace {

std::recursive_mutex& Lock() {
    static auto* lock = new std::recursive_mutex; // never destroyed: the handler may run late
    return *lock;
}

std::wstring records[save_signals::kRecords];

std::atomic<int> mode{static_cast<int>(SignalEnd::Reraise)};
std::atomic<int> caught{0};
std::atomic<HANDLE> notified{nullptr};

BOOL WINAPI OnConsoleEvent(DWORD event) {
    const int signal = event == CTRL_C_EVENT       ? SIGINT
                       : event == CTRL_BREAK_EVENT ? SIGBREAK
                                                   : SIGTERM;
    if (mode.load() == static_cast<int>(SignalEnd::Notify) && event != CTRL_CLOSE_EVENT) {
        caught.store(signal);
        if (HANDLE event = notified.load()) ::SetEvent(event);
        return TRUE;
    }
    // Kept locked: no save may start another temporary before the process ends.
    Lock().lock();
    for (std::wstring& record : records)
        if (!record.empty()) ::DeleteFileW(record.c_str());
    return FALSE; // the default handler ends the process, as the event would have
}

} // namespace

void InstallSaveSignalHandlers(SignalEnd end) {
    if (end == SignalEnd::Notify && notified.load() == nullptr)
        notified.store(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    mode.store(static_cast<int>(end));
    static const bool installed = ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE) != 0;
    if (!installed)
        throw std::runtime_error("Cannot handle Ctrl+C: " + SystemReason(::GetLastError()));
}

int CaughtSignal() { return caught.load(); }

int SignalNotifyFd() { return -1; }

namespace save_signals {

void* NotifyEvent() { return notified.load(); }

} // namespace save_signals

namespace save_signals {

int Record(int, std::string_view) { return -1; }

int RecordPath(const std::wstring& path) {
    for (int i = 0; i < kRecords; ++i) {
        if (!records[i].empty()) continue;
        records[i] = path;
        return i;
    }
    return -1;
}

void Forget(int record) {
    if (record >= 0) records[record].clear();
}

Hold::Hold() : saved_{} { Lock().lock(); }

Hold::~Hold() { Lock().unlock(); }

} // namespace save_signals

} // namespace korvane
