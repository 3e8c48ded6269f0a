#pragma once

#include <windows.h>

namespace korvane::win {

// The About box, modal over owner: caption "About", a client area of 298 × 213 at 96 DPI
// centred on the monitor's work area, the panel with the icon and the labels, and OK.
void ShowAboutBox(HWND owner, HICON icon);

} // namespace korvane::win
