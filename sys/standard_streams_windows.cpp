#include "standard_streams.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace korvane {

namespace {

UINT consoleCodePage = 0; // the console's output code page before the run, 0 if unchanged

void RestoreCodePage() {
    if (consoleCodePage != 0) ::SetConsoleOutputCP(consoleCodePage);
}

// Called after the save's handler, which returns FALSE too: the process then ends.
BOOL WINAPI RestoreOnConsoleEvent(DWORD) {
    RestoreCodePage();
    return FALSE;
}

} // namespace

void PrepareStandardStreams() {
    // Text mode would turn "\n" into "\r\n" in a map written to standard output, and
    // end a picture read from standard input at its first 0x1A byte.
    ::_setmode(0, _O_BINARY);
    ::_setmode(1, _O_BINARY);
    // Names and the help are UTF-8: a console shows them so only in code page 65001. The
    // console is the user's, so its code page goes back as it was when the run ends.
    const UINT codePage = ::GetConsoleOutputCP();
    if (codePage != 0 && codePage != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8)) {
        consoleCodePage = codePage;
        std::atexit(RestoreCodePage);
        ::SetConsoleCtrlHandler(RestoreOnConsoleEvent, TRUE);
    }
}

std::ptrdiff_t WriteToStandardOutput(const void* data, std::size_t n) {
    for (;;) {
        const int done =
            ::_write(1, data, static_cast<unsigned>(std::min<std::size_t>(n, INT_MAX)));
        if (done >= 0 || errno != EINTR) return done;
    }
}

std::ptrdiff_t ReadFromStandardInput(void* out, std::size_t n) {
    for (;;) {
        const int got = ::_read(0, out, static_cast<unsigned>(std::min<std::size_t>(n, INT_MAX)));
        if (got >= 0 || errno != EINTR) return got;
    }
}

bool AloneOnConsole() {
    // Under wine a console is the Unix terminal the program was started from, which stays.
    if (::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr)
        return false;
    DWORD processes[2];
    DWORD mode = 0;
    return ::GetConsoleProcessList(processes, 2) == 1 &&
           ::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode) &&
           ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode);
}

void WaitForKeyOnConsole() {
    HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
    static const wchar_t prompt[] = L"\r\nPress a key to close this window.";
    DWORD done = 0;
    ::WriteConsoleW(::GetStdHandle(STD_OUTPUT_HANDLE), prompt,
                    DWORD{sizeof prompt / sizeof *prompt - 1}, &done, nullptr);
    ::FlushConsoleInputBuffer(in); // keys typed while it ran do not count
    INPUT_RECORD record;
    while (::ReadConsoleInputW(in, &record, 1, &done))
        if (done == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) break;
}

} // namespace korvane
