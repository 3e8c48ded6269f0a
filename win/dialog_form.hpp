#pragma once

// What the window's own dialogs share: an empty template whose controls are made at the
// dialog's DPI once it exists, placed in pixels at 96 DPI.

#include <windows.h>

namespace korvane::win {

struct alignas(4) EmptyTemplate {
    DLGTEMPLATE head{};
    WORD menu = 0, windowClass = 0;
    wchar_t title[16] = {};
    explicit EmptyTemplate(const wchar_t* caption);
};

// The dialog font, "MS Sans Serif" at 8 points, at dpi; the caller deletes it.
HFONT DialogFont(unsigned dpi);

// A child control of dialog at x, y of width × height, at 96 DPI, in font.
HWND Control(HWND dialog, const wchar_t* kind, const wchar_t* text, DWORD style, int id, int x,
             int y, int width, int height, unsigned dpi, HFONT font, DWORD exStyle = 0);

// Sizes dialog's client area to width × height at 96 DPI, centred over the work area of
// its monitor (owner null) or over owner, and within that work area.
void PlaceDialog(HWND dialog, int width, int height, HWND owner);

// Destroys the dialog's controls, before they are made again at another DPI.
void DestroyControls(HWND dialog);

} // namespace korvane::win
