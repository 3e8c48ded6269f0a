// Time from launch to the main window shown, for korvane.exe and for a plain Win32
// window of its shape (shape_window.cpp), launched in turn under the same load: wine's
// start of a process is in both. Usage: startup_bench KORVANE.EXE SHAPE.EXE [PAIRS]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

struct Launched {
    double ms = 0;    // launch to a visible top-level window of the process
    double cpuMs = 0; // the processor time the process used by then
};

double Now() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        ::QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER counter;
    ::QueryPerformanceCounter(&counter);
    return double(counter.QuadPart) * 1000.0 / double(frequency.QuadPart);
}

HWND Shown(DWORD process) {
    struct Search {
        DWORD process;
        HWND found = nullptr;
    } search{process};
    ::EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto& s = *reinterpret_cast<Search*>(data);
            DWORD pid = 0;
            ::GetWindowThreadProcessId(window, &pid);
            if (pid != s.process || !::IsWindowVisible(window) || ::GetMenu(window) == nullptr)
                return TRUE;
            s.found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

bool Launch(const std::wstring& exe, Launched& launched) {
    std::wstring line = L"\"" + exe + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    const double start = Now();
    if (!::CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &process))
        return false;
    HWND window = nullptr;
    while ((window = Shown(process.dwProcessId)) == nullptr && Now() - start < 30000) ::Sleep(1);
    launched.ms = Now() - start;
    FILETIME created, exited, kernel, user;
    ::GetProcessTimes(process.hProcess, &created, &exited, &kernel, &user);
    const auto ms = [](const FILETIME& t) {
        return double((ULONGLONG(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 10000.0;
    };
    launched.cpuMs = ms(kernel) + ms(user);
    if (window != nullptr) ::PostMessageW(window, WM_CLOSE, 0, 0);
    if (::WaitForSingleObject(process.hProcess, 10000) != WAIT_OBJECT_0)
        ::TerminateProcess(process.hProcess, 1);
    ::CloseHandle(process.hProcess);
    ::CloseHandle(process.hThread);
    return window != nullptr;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) return 2;
    const int pairs = argc > 3 ? std::max(1, _wtoi(argv[3])) : 15;
    Launched warm;
    Launch(argv[1], warm); // the system's files into the cache
    Launch(argv[2], warm);
    std::vector<double> korvane, shape, korvaneCpu, shapeCpu, paired;
    for (int i = 0; i < pairs; ++i) {
        Launched a, b;
        // In turn first, so that neither always meets what the other left behind.
        const bool shapeFirst = i % 2 == 0;
        if (!Launch(argv[shapeFirst ? 2 : 1], shapeFirst ? b : a) ||
            !Launch(argv[shapeFirst ? 1 : 2], shapeFirst ? a : b)) {
            std::fwprintf(stderr, L"a window did not show\n");
            return 1;
        }
        korvane.push_back(a.ms);
        shape.push_back(b.ms);
        korvaneCpu.push_back(a.cpuMs);
        shapeCpu.push_back(b.cpuMs);
        paired.push_back(a.ms / b.ms);
    }
    std::printf("korvane_ms %.1f\nshape_ms %.1f\nratio_to_shape %.3f\npaired_ratio_to_shape "
                "%.3f\nkorvane_cpu_ms %.1f\nshape_cpu_ms %.1f\ncpu_ratio_to_shape %.3f\n",
                Median(korvane), Median(shape), Median(korvane) / Median(shape), Median(paired),
                Median(korvaneCpu), Median(shapeCpu), Median(korvaneCpu) / Median(shapeCpu));
    return 0;
}
