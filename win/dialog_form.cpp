/*
 * Builds dialogs at run time: a template with no controls, child controls placed in 96-DPI units
 * scaled to the dialog's DPI, and placement of the window from a wanted client size.
 */
#include "dialog_form.hpp"

#include "text.hpp"

#include <algorithm>
#include <cwchar>

namespace korvane::win {

EmptyTemplate::EmptyTemplate(const wchar_t* caption) {
    head.style = DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU;
    // There is no DS_SETFONT, so the template ends after the title; at most 15 characters go into
    // the zeroed 16, so the title always keeps its terminator.
    std::wcsncpy(title, caption, 15);
}

HFONT DialogFont(unsigned dpi) {
    // A negative height asks for the character height: 11 pixels at 96 DPI is about 8 points (8 ×
    // 96 / 72 ≈ 10.7).
    return ::CreateFontW(-Scaled(11, dpi), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                         OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                         DEFAULT_PITCH | FF_SWISS, L"MS Sans Serif");
}

HWND Control(HWND dialog, const wchar_t* kind, const wchar_t* text, DWORD style, int id, int x,
             int y, int width, int height, unsigned dpi, HFONT font, DWORD exStyle) {
    HWND control = ::CreateWindowExW(
        exStyle, kind, text, WS_CHILD | WS_VISIBLE | style, Scaled(x, dpi), Scaled(y, dpi),
        Scaled(width, dpi), Scaled(height, dpi), dialog,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ::GetModuleHandleW(nullptr), nullptr);
    ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return control;
}

void PlaceDialog(HWND dialog, int width, int height, HWND owner) {
    const unsigned dpi = ::GetDpiForWindow(dialog);
    RECT frame{0, 0, Scaled(width, dpi), Scaled(height, dpi)};
    const DWORD style = static_cast<DWORD>(::GetWindowLongPtrW(dialog, GWL_STYLE));
    const DWORD exStyle = static_cast<DWORD>(::GetWindowLongPtrW(dialog, GWL_EXSTYLE));
    ::AdjustWindowRectExForDpi(&frame, style, FALSE, exStyle, dpi);
    // The rectangle now covers the whole window, with its caption and borders, as the dialog's
    // style gives them.
    const int w = frame.right - frame.left, h = frame.bottom - frame.top;
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    ::GetMonitorInfoW(::MonitorFromWindow(owner ? owner : dialog, MONITOR_DEFAULTTOPRIMARY),
                      &monitor);
    const RECT& work = monitor.rcWork;
    RECT over = work;
    if (owner != nullptr) ::GetWindowRect(owner, &over);
    // The max keeps clamp's bounds in order for a window wider than the work area: with work 0 to
    // 1920 and w 2000, the bound is max(0, −80) = 0, so x is 0.
    const int x = std::clamp<int>(over.left + (over.right - over.left - w) / 2, work.left,
                                  std::max<int>(work.left, work.right - w));
    const int y = std::clamp<int>(over.top + (over.bottom - over.top - h) / 2, work.top,
                                  std::max<int>(work.top, work.bottom - h));
    ::SetWindowPos(dialog, nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
}

void DestroyControls(HWND dialog) {
    HWND child = ::GetWindow(dialog, GW_CHILD);
    while (child != nullptr) {
        // The next sibling is taken first, since a destroyed child leaves the chain.
        HWND next = ::GetWindow(child, GW_HWNDNEXT);
        ::DestroyWindow(child);
        child = next;
    }
}

} // namespace korvane::win
