#pragma once

// The main window's class and menu commands, shared with the test driver: wine cannot
// read another process's menu, so the driver posts these.

namespace korvane::win {

inline constexpr wchar_t MainWindowClass[] = L"KorvaneMainWindow";
inline constexpr wchar_t PreviewClass[] = L"KorvanePreview";
inline constexpr wchar_t CanvasClass[] = L"KorvanePreviewCanvas";

enum Command : unsigned short {
    OpenCommand = 101,
    SaveCommand,
    SaveOnChangeCommand,
    ExportCommand,
    QuitCommand,
    PreviewCommand,
    TilesetCommand,
    AboutCommand,
    LocalVariantsCommand,
};

// The preview's buttons, and its status line's and seed's controls.
enum PreviewControl : unsigned short {
    PictureViewButton = 201,
    MapViewButton,
    MarkUnknownButton,
    MarkShapesButton,
    ZoomInButton,
    ZoomOutButton,
    FitButton,
    StatusLine,
    SeedLine,
};

} // namespace korvane::win
