// korvane.exe: the window on Windows. --help and --version are written to the console or
// pipe that started it, if any; any other start opens the window.
#include "command_line.hpp"
#include "escape.hpp"
#include "main_window.hpp"
#include "session.hpp"
#include "text.hpp"

#include <windows.h>

#include <commctrl.h>

#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

namespace {

// The arguments as UTF-8, whatever the code page: the C runtime's split of the wide
// command line, as the system's own (CommandLineToArgvW) splits it.
std::vector<std::string> Arguments(int argc, wchar_t** argv) {
    std::vector<std::string> arguments;
    for (int i = 0; argv != nullptr && i < argc; ++i)
        arguments.push_back(korvane::win::Utf8(argv[i]));
    if (arguments.empty()) arguments.emplace_back("korvane");
    return arguments;
}

// Writes text to standard output: a pipe or file as bytes, the parent's console as its
// characters. Without either there is nowhere to write, which is no failure.
int Print(const std::string& text) {
    HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if ((out == nullptr || out == INVALID_HANDLE_VALUE) && ::AttachConsole(ATTACH_PARENT_PROCESS))
        out = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
    if (out == nullptr || out == INVALID_HANDLE_VALUE) return 0;
    DWORD mode = 0;
    if (::GetConsoleMode(out, &mode)) {
        std::wstring lines;
        for (const wchar_t c : korvane::win::Wide(text)) {
            if (c == L'\n') lines += L'\r';
            lines += c;
        }
        DWORD written = 0;
        return ::WriteConsoleW(out, lines.data(), static_cast<DWORD>(lines.size()), &written,
                               nullptr)
                   ? 0
                   : 1;
    }
    for (std::size_t done = 0; done < text.size();) {
        DWORD written = 0;
        if (!::WriteFile(out, text.data() + done, static_cast<DWORD>(text.size() - done), &written,
                         nullptr))
            return 1;
        done += written;
    }
    return 0;
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int show) {
    using korvane::app::CommandLine;
    const std::vector<std::string> arguments = Arguments(__argc, __wargv);
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    const int argc = static_cast<int>(argv.size());
    const CommandLine line = korvane::app::ReadCommandLine(argc, argv.data());
    if (line.action == CommandLine::Action::Help) return Print(korvane::app::kWindowHelp);
    if (line.action == CommandLine::Action::Version) return Print("korvane " KORVANE_VERSION "\n");

    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES | ICC_BAR_CLASSES};
    ::InitCommonControlsEx(&controls);
    try {
        korvane::win::MainWindow window(show);
        window.Start(korvane::app::ProgramArguments(line, line.toolkitArgc, argv.data()), line.live,
                     line.seedGiven ? std::optional<std::string>(line.seed) : std::nullopt,
                     line.variantsGiven ? std::optional<std::string>(line.variants) : std::nullopt);
        // The messages, and the picture's folder events between them.
        for (;;) {
            const std::vector<HANDLE> handles = window.Watch().Handles();
            const DWORD woken =
                ::MsgWaitForMultipleObjectsEx(static_cast<DWORD>(handles.size()), handles.data(),
                                              window.AwaitsPaint() ? 0 : window.Watch().Patience(),
                                              QS_ALLINPUT, MWMO_INPUTAVAILABLE);
            if (woken != WAIT_OBJECT_0 + handles.size()) window.Watch().Poll();
            MSG message;
            bool quit = false;
            while (!quit && ::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                quit = message.message == WM_QUIT;
                if (quit || window.Translate(message)) continue;
                ::TranslateMessage(&message);
                ::DispatchMessageW(&message);
            }
            if (quit) break;
            window.Painted();
        }
    } catch (const std::exception& error) {
        const std::string text = korvane::app::ErrorText(korvane::EscapeText(error.what()));
        ::MessageBoxW(nullptr, korvane::win::Wide(text).c_str(), L"Korvane", MB_OK | MB_ICONERROR);
    }
    return 0;
}
