// Drives the real korvane.exe as a user would, under wine: menu commands posted (wine
// cannot read another process's menu), the real open and save dialogs answered through
// their file-name box, the log read back, message boxes found, read and answered.
// Usage: window_driver KORVANE.EXE FOLDER OUTPUT [--dpi-144]; FOLDER holds town.bmp.
// Each check's result goes to OUTPUT, one line each; the status is 0 when all passed.
#include "commands.hpp"

#include <windows.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using korvane::win::Command;

FILE* out = nullptr;
int failures = 0;

void Check(bool ok, const std::wstring& what) {
    std::fwprintf(out, L"%ls: %ls\n", ok ? L"ok" : L"FAILED", what.c_str());
    std::fflush(out);
    if (!ok) ++failures;
}

// Waits, a few milliseconds at a time, until found gives a window or 20 s have passed.
HWND Await(const std::function<HWND()>& found) {
    for (int i = 0; i < 2000; ++i) {
        if (HWND window = found()) return window;
        ::Sleep(10);
    }
    return nullptr;
}

std::wstring Text(HWND window) {
    DWORD_PTR length = 0;
    if (!::SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length))
        return L"";
    std::wstring text(length + 1, L'\0');
    DWORD_PTR got = 0;
    ::SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                          SMTO_ABORTIFHUNG, 5000, &got);
    text.resize(got);
    return text;
}

std::wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    ::GetClassNameW(window, name, 64);
    return name;
}

struct Program {
    PROCESS_INFORMATION process{};
    HWND main = nullptr;
};

// The top-level window of process's with class kind (and title, when given) owned by owner.
HWND Find(DWORD process, const wchar_t* kind, HWND owner, const wchar_t* title = nullptr) {
    struct Search {
        DWORD process;
        const wchar_t* kind;
        HWND owner;
        const wchar_t* title;
        HWND found = nullptr;
    } search{process, kind, owner, title};
    ::EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto& s = *reinterpret_cast<Search*>(data);
            DWORD pid = 0;
            ::GetWindowThreadProcessId(window, &pid);
            if (pid != s.process || !::IsWindowVisible(window) || ClassOf(window) != s.kind)
                return TRUE;
            if (s.owner != nullptr && ::GetWindow(window, GW_OWNER) != s.owner) return TRUE;
            if (s.title != nullptr && Text(window) != s.title) return TRUE;
            s.found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

Program Start(const std::wstring& exe, const std::wstring& arguments, const std::wstring& folder) {
    Program program;
    std::wstring line = L"\"" + exe + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    if (!::CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          folder.c_str(), &startup, &program.process)) {
        Check(false, L"korvane.exe starts");
        return program;
    }
    program.main = Await([&] {
        return Find(program.process.dwProcessId, korvane::win::MainWindowClass, nullptr,
                    L"Korvane");
    });
    Check(program.main != nullptr, L"the main window \"Korvane\" appears");
    return program;
}

void Post(const Program& program, Command command) {
    ::PostMessageW(program.main, WM_COMMAND, command, 0);
}

HWND Log(const Program& program) {
    return ::FindWindowExW(program.main, nullptr, L"Edit", nullptr);
}

// Waits until the log holds text; its text then.
std::wstring AwaitLog(const Program& program, const std::wstring& text) {
    std::wstring log;
    Await([&]() -> HWND {
        log = Text(Log(program));
        return log.find(text) != std::wstring::npos ? program.main : nullptr;
    });
    return log;
}

// The file dialog now open over the main window, and its file-name box.
HWND FileDialog(const Program& program, HWND& name) {
    HWND dialog = Await([&] { return Find(program.process.dwProcessId, L"#32770", program.main); });
    name = nullptr;
    if (dialog != nullptr) {
        name = ::GetDlgItem(dialog, 0x47C); // cmb13, the explorer-style dialog's name box
        if (name == nullptr) name = ::GetDlgItem(dialog, 0x480); // edt1
    }
    return dialog;
}

// Types name into the dialog's box and confirms it.
void Answer(HWND dialog, HWND box, const std::wstring& name) {
    ::SendMessageW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(name.c_str()));
    ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
}

// A message box over owner, its text (the static control's that is not the icon).
HWND MessageBoxOver(const Program& program, HWND owner, const wchar_t* title, std::wstring& text) {
    HWND box = Await([&] { return Find(program.process.dwProcessId, L"#32770", owner, title); });
    text.clear();
    for (HWND child = box ? ::GetWindow(box, GW_CHILD) : nullptr; child != nullptr;
         child = ::GetWindow(child, GW_HWNDNEXT))
        if (ClassOf(child) == L"Static" && !Text(child).empty()) text = Text(child);
    return box;
}

int Count(const std::wstring& text, const std::wstring& what) {
    int n = 0;
    for (std::size_t at = 0; (at = text.find(what, at)) != std::wstring::npos; ++at) ++n;
    return n;
}

bool Gone(HWND window) {
    return Await([&] { return ::IsWindowVisible(window) ? nullptr : HWND(1); }) != nullptr;
}

bool FileExists(const std::wstring& path) {
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void Quit(Program& program) {
    Post(program, korvane::win::QuitCommand);
    const bool ended = ::WaitForSingleObject(program.process.hProcess, 20000) == WAIT_OBJECT_0;
    DWORD status = 1;
    ::GetExitCodeProcess(program.process.hProcess, &status);
    Check(ended && status == 0, L"Quit ends korvane.exe with status 0");
    if (!ended) ::TerminateProcess(program.process.hProcess, 1);
    ::CloseHandle(program.process.hProcess);
    ::CloseHandle(program.process.hThread);
}

} // namespace

// At 144 DPI (the harness sets it before this run): the window's size and the About box's
// scaled from their sizes at 96 DPI.
int AtHigherDpi(const std::wstring& exe, const std::wstring& folder) {
    Program program = Start(exe, L"", folder);
    if (program.main == nullptr) return 1;
    RECT placed{};
    ::GetWindowRect(program.main, &placed);
    Check(placed.right - placed.left == ::MulDiv(544, 144, 96) &&
              placed.bottom - placed.top == ::MulDiv(375, 144, 96),
          L"at 144 DPI the window is 816 x 563: " + std::to_wstring(placed.right - placed.left) +
              L" x " + std::to_wstring(placed.bottom - placed.top));
    Post(program, korvane::win::AboutCommand);
    HWND about =
        Await([&] { return Find(program.process.dwProcessId, L"#32770", program.main, L"About"); });
    RECT client{};
    if (about != nullptr) ::GetClientRect(about, &client);
    Check(about != nullptr && client.right == ::MulDiv(298, 144, 96) &&
              client.bottom == ::MulDiv(213, 144, 96),
          L"and the About box 447 x 320 inside: " + std::to_wstring(client.right) + L" x " +
              std::to_wstring(client.bottom));
    if (about != nullptr) ::PostMessageW(about, WM_COMMAND, IDOK, 0);
    Check(Gone(about), L"the About box closes with OK");
    Quit(program);
    std::fclose(out);
    return failures == 0 ? 0 : 1;
}

int wmain(int argc, wchar_t** argv) {
    if (argc != 4 && !(argc == 5 && std::wstring(argv[4]) == L"--dpi-144")) return 2;
    const std::wstring exe = argv[1], folder = argv[2];
    out = _wfopen(argv[3], L"w, ccs=UTF-8");
    if (out == nullptr) return 2;
    if (argc == 5) return AtHigherDpi(exe, folder);
    const std::wstring picture = folder + L"\\town.bmp";

    {
        // Open, save, replace, an error and the About box through the menu.
        Program program = Start(exe, L"", folder);
        if (program.main == nullptr) return 1;
        // Its place and size at 96 DPI; the log an editable multi-line EDIT filling it,
        // wrapping, without scroll bars, its text limit raised above the 32 K default.
        RECT placed{};
        ::GetWindowRect(program.main, &placed);
        Check(placed.left == 216 && placed.top == 191 && placed.right - placed.left == 544 &&
                  placed.bottom - placed.top == 375,
              L"the window at 216, 191, 544 x 375: " + std::to_wstring(placed.left) + L", " +
                  std::to_wstring(placed.top) + L", " +
                  std::to_wstring(placed.right - placed.left) + L" x " +
                  std::to_wstring(placed.bottom - placed.top));
        const LONG_PTR edit = ::GetWindowLongPtrW(Log(program), GWL_STYLE);
        RECT inside{}, logged{};
        ::GetClientRect(program.main, &inside);
        ::GetWindowRect(Log(program), &logged);
        Check((edit & ES_MULTILINE) &&
                  !(edit & (ES_AUTOHSCROLL | ES_READONLY | WS_HSCROLL | WS_VSCROLL)) &&
                  logged.right - logged.left == inside.right &&
                  logged.bottom - logged.top == inside.bottom,
              L"the log fills the window, wraps, is editable and has no scroll bars");
        Check(::SendMessageW(Log(program), EM_GETLIMITTEXT, 0, 0) > 1000000,
              L"the log's text limit is raised");
        HWND box = nullptr;
        Post(program, korvane::win::OpenCommand);
        HWND dialog = FileDialog(program, box);
        Check(dialog != nullptr && box != nullptr, L"Open Bitmap... shows the open dialog");
        Answer(dialog, box, picture);
        std::wstring log = AwaitLog(program, L"Size : ");
        Check(log.find(L"File opened : " + picture + L"\r\nSize : Y=48 X=64") == 0,
              L"the log reads back the open: " + log);

        Post(program, korvane::win::SaveCommand);
        dialog = FileDialog(program, box);
        Check(dialog != nullptr && box != nullptr && Text(box) == L"town.bin",
              L"the save dialog proposes town.bin: " + (box ? Text(box) : L""));
        Answer(dialog, box, Text(box));
        log = AwaitLog(program, L"File saved : ");
        Check(FileExists(folder + L"\\town.bin") && Gone(dialog), L"the save writes town.bin");

        // The dialog asks before it replaces the name it was given.
        Post(program, korvane::win::SaveCommand);
        dialog = FileDialog(program, box);
        Answer(dialog, box, L"town.bin");
        std::wstring question;
        HWND replace = Await([&] { return Find(program.process.dwProcessId, L"#32770", dialog); });
        Check(replace != nullptr, L"the save dialog asks before replacing town.bin");
        if (replace != nullptr) ::PostMessageW(replace, WM_COMMAND, IDYES, 0);
        Check(Gone(dialog), L"the save dialog closes once answered");

        // A chosen name whose map file is another: the session asks, titled "Korvane".
        const int savedBefore = [&] {
            int n = 0;
            const std::wstring text = Text(Log(program));
            for (std::size_t at = 0; (at = text.find(L"File saved : ", at)) != std::wstring::npos;
                 ++at)
                ++n;
            return n;
        }();
        Post(program, korvane::win::SaveCommand);
        dialog = FileDialog(program, box);
        Answer(dialog, box, folder + L"\\town.map");
        HWND asked = MessageBoxOver(program, program.main, L"Korvane", question);
        Check(asked != nullptr &&
                  question == L"town.bin already exists. Do you want to replace it?",
              L"the session's replace question: " + question);
        if (asked != nullptr) ::PostMessageW(asked, WM_COMMAND, IDYES, 0);
        Check(Gone(asked), L"the question closes once answered");
        log = Text(Log(program));
        Check(
            log.size() > 0 &&
                [&] {
                    int n = 0;
                    for (std::size_t at = 0;
                         (at = log.find(L"File saved : ", at)) != std::wstring::npos; ++at)
                        ++n;
                    return n == savedBefore + 1;
                }(),
            L"Yes saves again");

        // The preview: its status line and seed in app's words, the zoom stepped in until
        // the map is larger than the window and scroll bars show, and Fit again.
        Post(program, korvane::win::PreviewCommand);
        HWND preview = Await([&] {
            return Find(program.process.dwProcessId, korvane::win::PreviewClass, program.main,
                        L"Preview");
        });
        Check(preview != nullptr, L"View > Preview shows the preview beside the window");
        if (preview != nullptr) {
            HWND status = ::GetDlgItem(preview, korvane::win::StatusLine);
            HWND seed = ::GetDlgItem(preview, korvane::win::SeedLine);
            HWND canvas = ::FindWindowExW(preview, nullptr, korvane::win::CanvasClass, nullptr);
            RECT main{}, beside{};
            ::GetWindowRect(program.main, &main);
            ::GetWindowRect(preview, &beside);
            RECT both{};
            Check(!::IntersectRect(&both, &main, &beside) || beside.top >= main.top + 40 ||
                      beside.left >= main.left + 100,
                  L"the preview leaves the main window's menu uncovered");
            ::SendMessageW(preview, WM_COMMAND, korvane::win::MapViewButton, 0);
            Check(Text(seed).rfind(L"Seed ", 0) == 0, L"the seed line: " + Text(seed));
            Check(Text(status).rfind(L"Zoom ", 0) == 0, L"the status line: " + Text(status));
            const auto scrolled = [&] {
                const LONG_PTR style = ::GetWindowLongPtrW(canvas, GWL_STYLE);
                return (style & WS_HSCROLL) != 0 && (style & WS_VSCROLL) != 0;
            };
            Check(!scrolled(), L"no scroll bars at Fit");
            for (int i = 0; i < 3; ++i)
                ::SendMessageW(preview, WM_COMMAND, korvane::win::ZoomInButton, 0);
            Check(scrolled(), L"scroll bars once zoomed in: " + Text(status));
            ::SendMessageW(preview, WM_COMMAND, korvane::win::FitButton, 0);
            Check(!scrolled(), L"none once fitted again");
            ::SendMessageW(preview, WM_COMMAND, korvane::win::PictureViewButton, 0);
            ::PostMessageW(preview, WM_CLOSE, 0, 0);
            Check(Gone(preview), L"the preview closes");
        }

        // Export to Tiled offers the saved map's name; the map and its template are written.
        Post(program, korvane::win::ExportCommand);
        dialog = FileDialog(program, box);
        Check(dialog != nullptr && box != nullptr && Text(box) == L"town.tmx",
              L"the export dialog proposes town.tmx: " + (box ? Text(box) : L""));
        if (dialog != nullptr && box != nullptr) Answer(dialog, box, Text(box));
        log = AwaitLog(program, L"File exported : ");
        Check(log.find(L"File exported : " + folder + L"\\town.tmx") != std::wstring::npos &&
                  FileExists(folder + L"\\town.tmx"),
              L"Export to Tiled writes town.tmx");

        // Save on Change turned on saves at once and, once the new map is on the screen,
        // writes the Tiled map exported again; turned off, it writes nothing more.
        Post(program, korvane::win::SaveOnChangeCommand);
        Await([&]() -> HWND {
            log = Text(Log(program));
            return Count(log, L"File exported : ") >= 2 ? program.main : nullptr;
        });
        Check(Count(log, L"File exported : ") == 2, L"Save on Change writes the Tiled map again");
        Post(program, korvane::win::SaveOnChangeCommand);

        // The Tileset dialog: the numbered tileset chosen, and logged.
        Post(program, korvane::win::TilesetCommand);
        HWND tileset = Await(
            [&] { return Find(program.process.dwProcessId, L"#32770", program.main, L"Tileset"); });
        Check(tileset != nullptr, L"Tileset... shows the Tileset dialog");
        if (tileset != nullptr) {
            ::PostMessageW(tileset, WM_COMMAND, MAKEWPARAM(1004, BN_CLICKED), 0); // Numbered
            ::PostMessageW(tileset, WM_COMMAND, IDOK, 0);
        }
        log = AwaitLog(program, L"Tileset : the numbered template");
        Check(Gone(tileset) && log.find(L"Tileset : the numbered template") != std::wstring::npos,
              L"the numbered tileset is taken");

        // An error box over the window, its text with the full stop, answered with OK.
        Post(program, korvane::win::OpenCommand);
        dialog = FileDialog(program, box);
        Answer(dialog, box, folder + L"\\missing.bmp");
        std::wstring error;
        HWND shown = MessageBoxOver(program, program.main, L"Korvane", error);
        const std::wstring expected =
            L"Cannot open " + folder + L"\\missing.bmp: No such file or directory.";
        Check(shown != nullptr && error == expected, L"the error box says: " + error);
        if (shown != nullptr) ::PostMessageW(shown, WM_COMMAND, IDOK, 0);
        Check(Gone(shown), L"the error box closes with OK");

        // A command posted while a modal box is open is ignored, not a second modal loop.
        Post(program, korvane::win::AboutCommand);
        HWND about = Await(
            [&] { return Find(program.process.dwProcessId, L"#32770", program.main, L"About"); });
        Post(program, korvane::win::OpenCommand);
        RECT client{};
        if (about != nullptr) ::GetClientRect(about, &client);
        Check(about != nullptr && client.right == 298 && client.bottom == 213,
              L"the About box, 298 x 213 inside: " + std::to_wstring(client.right) + L" x " +
                  std::to_wstring(client.bottom));
        if (about != nullptr) ::PostMessageW(about, WM_COMMAND, IDOK, 0);
        Check(Gone(about), L"the About box closes with OK");
        // Posted messages come in order: had the Open been taken, its dialog would come
        // before the save's, which proposes town.bin.
        Post(program, korvane::win::SaveCommand);
        dialog = FileDialog(program, box);
        Check(dialog != nullptr && box != nullptr && Text(box) == L"town.bin",
              L"Open posted under the About box was ignored: " + (box ? Text(box) : L""));
        if (dialog != nullptr) ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
        Check(Gone(dialog), L"the save dialog cancelled");
        Quit(program);
    }
    {
        // The picture on the command line.
        Program program = Start(exe, L"town.bmp", folder);
        if (program.main == nullptr) return 1;
        const std::wstring log = AwaitLog(program, L"Size : ");
        Check(log.find(L"File opened : town.bmp\r\nSize : Y=48 X=64") == 0,
              L"a picture on the command line opens: " + log);
        // A file dropped by XDND from an X client, which the harness starts on this file.
        if (FILE* ask = _wfopen((folder + L"\\drop-now").c_str(), L"w")) std::fclose(ask);
        const std::wstring dropped = folder + L"\\town-changed.bmp";
        const std::wstring after = AwaitLog(program, L"File opened : " + dropped);
        Check(after.find(L"File opened : " + dropped + L"\r\nSize : Y=48 X=64") !=
                  std::wstring::npos,
              L"a picture dropped onto the window opens: " + after.substr(log.size()));
        Quit(program);
    }
    {
        // korvane --live with local variants: saved at once and shown on the Map view, then
        // saved again once a Win32 writer that held the picture for a while lets go of its
        // rewrite.
        Program program = Start(exe, L"--live --seed 3 --variants local town.bmp", folder);
        if (program.main == nullptr) return 1;
        std::wstring log = AwaitLog(program, L"File saved : ");
        HWND preview = Await([&] {
            return Find(program.process.dwProcessId, korvane::win::PreviewClass, program.main,
                        L"Preview");
        });
        Check(preview != nullptr && ::SendDlgItemMessageW(preview, korvane::win::MapViewButton,
                                                          BM_GETCHECK, 0, 0) == BST_CHECKED,
              L"--live shows the Map view");
        const std::vector<char> changed = [&] {
            std::vector<char> bytes;
            if (FILE* f = _wfopen((folder + L"\\town-changed.bmp").c_str(), L"rb")) {
                char chunk[4096];
                for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;)
                    bytes.insert(bytes.end(), chunk, chunk + n);
                std::fclose(f);
            }
            return bytes;
        }();
        HANDLE writer = ::CreateFileW(picture.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
        Check(writer != INVALID_HANDLE_VALUE && !changed.empty(), L"the writer holds the picture");
        DWORD written = 0;
        const DWORD half = static_cast<DWORD>(changed.size() / 2);
        ::WriteFile(writer, changed.data(), half, &written, nullptr);
        ::FlushFileBuffers(writer);
        // Longer than every quiet period of a reload and its retries together.
        ::Sleep(4 * 250 + 500);
        ::WriteFile(writer, changed.data() + half, static_cast<DWORD>(changed.size()) - half,
                    &written, nullptr);
        ::CloseHandle(writer);
        const auto count = [](const std::wstring& text, const std::wstring& what) {
            int n = 0;
            for (std::size_t at = 0; (at = text.find(what, at)) != std::wstring::npos; ++at) ++n;
            return n;
        };
        Await([&]() -> HWND {
            log = Text(Log(program));
            return count(log, L"File saved : ") >= 2 ? program.main : nullptr;
        });
        Check(count(log, L"File opened : town.bmp") == 2 && count(log, L"File saved : ") == 2,
              L"the rewrite is read once and saved: " + log);
        Check(log.find(L"Warning : town.bmp") == std::wstring::npos &&
                  log.find(L"Warning : Cannot") == std::wstring::npos,
              L"the writer holding it was waited out");
        // Kept for the harness, which compares it with korvane-convert's map of the rewrite.
        ::CopyFileW((folder + L"\\town.bin").c_str(), (folder + L"\\town-held.bin").c_str(), FALSE);

        // A new file renamed over the picture is read, and saved, at once.
        const std::wstring renamed = folder + L"\\town-renamed.tmp";
        ::CopyFileW((folder + L"\\town-renamed.bmp").c_str(), renamed.c_str(), FALSE);
        Check(::MoveFileExW(renamed.c_str(), picture.c_str(), MOVEFILE_REPLACE_EXISTING) != 0,
              L"a new picture renamed over it");
        Await([&]() -> HWND {
            log = Text(Log(program));
            return count(log, L"File saved : ") >= 3 ? program.main : nullptr;
        });
        Check(count(log, L"File opened : town.bmp") == 3 && count(log, L"File saved : ") == 3,
              L"the rename over it is read and saved");
        Quit(program);
    }
    std::fclose(out);
    return failures == 0 ? 0 : 1;
}
