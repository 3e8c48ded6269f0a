#pragma once

// The main window's class and menu commands, shared with the test driver: wine cannot
// read another process's menu, so the driver posts these.

namespace korvane::win {

inline constexpr wchar_t MainWindowClass[] = L"KorvaneMainWindow";

enum Command : unsigned short {
    OpenCommand = 101,
    SaveCommand,
    SaveOnChangeCommand,
    ExportCommand,
    QuitCommand,
    PreviewCommand,
    TilesetCommand,
    AboutCommand,
};

} // namespace korvane::win
