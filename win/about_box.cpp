#include "about_box.hpp"

#include "text.hpp"

#include <cstdint>

namespace korvane::win {

namespace {

struct AboutState {
    HICON icon;
    HFONT font = nullptr;
};

// An empty dialog template: its controls are made at the DPI once it exists.
struct alignas(4) EmptyTemplate {
    DLGTEMPLATE head{};
    WORD menu = 0, windowClass = 0;
    wchar_t title[6] = L"About";
};

HWND Control(HWND dialog, const wchar_t* kind, const wchar_t* text, DWORD style, int id, int x,
             int y, int width, int height, unsigned dpi, HFONT font) {
    HWND control = ::CreateWindowExW(0, kind, text, WS_CHILD | WS_VISIBLE | style, Scaled(x, dpi),
                                     Scaled(y, dpi), Scaled(width, dpi), Scaled(height, dpi),
                                     dialog, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                     ::GetModuleHandleW(nullptr), nullptr);
    ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return control;
}

void Layout(HWND dialog, AboutState& state) {
    const unsigned dpi = ::GetDpiForWindow(dialog);
    RECT frame{0, 0, Scaled(298, dpi), Scaled(213, dpi)};
    const DWORD style = static_cast<DWORD>(::GetWindowLongPtrW(dialog, GWL_STYLE));
    const DWORD exStyle = static_cast<DWORD>(::GetWindowLongPtrW(dialog, GWL_EXSTYLE));
    ::AdjustWindowRectExForDpi(&frame, style, FALSE, exStyle, dpi);
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    ::GetMonitorInfoW(::MonitorFromWindow(dialog, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT& work = monitor.rcWork;
    ::SetWindowPos(dialog, nullptr, work.left + (work.right - work.left - width) / 2,
                   work.top + (work.bottom - work.top - height) / 2, width, height,
                   SWP_NOZORDER | SWP_NOACTIVATE);

    if (state.font != nullptr) ::DeleteObject(state.font);
    state.font = ::CreateFontW(-Scaled(11, dpi), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                               DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                               DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, L"MS Sans Serif");
    HWND child = ::GetWindow(dialog, GW_CHILD);
    while (child != nullptr) { // made again at this DPI
        HWND next = ::GetWindow(child, GW_HWNDNEXT);
        ::DestroyWindow(child);
        child = next;
    }
    // The panel's children, in its coordinates: the panel lies at 8, 8.
    const int px = 8, py = 8;
    Control(dialog, L"STATIC", L"", SS_ETCHEDFRAME, -1, px, py, 281, 161, dpi, state.font);
    HWND icon = Control(dialog, L"STATIC", L"", SS_ICON | SS_REALSIZECONTROL, -1, px + 8, py + 8,
                        65, 57, dpi, state.font);
    ::SendMessageW(icon, STM_SETICON, reinterpret_cast<WPARAM>(state.icon), 0);
    Control(dialog, L"STATIC", L"Korvane", SS_LEFT, -1, px + 88, py + 16, 185, 16, dpi, state.font);
    Control(dialog, L"STATIC", L"Version 1.0", SS_LEFT, -1, px + 88, py + 40, 185, 16, dpi,
            state.font);
    Control(dialog, L"STATIC", L"Korvane contributors", SS_LEFT, -1, px + 8, py + 80, 265, 16, dpi,
            state.font);
    Control(dialog, L"STATIC", L"maintainers@korvane.example", SS_LEFT, -1, px + 8, py + 104, 265,
            16, dpi, state.font);
    Control(dialog, L"STATIC", L"https://korvane.example", SS_LEFT, -1, px + 8, py + 128, 265, 16,
            dpi, state.font);
    HWND ok = Control(dialog, L"BUTTON", L"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, IDOK, 111, 180, 75,
                      25, dpi, state.font);
    ::SetFocus(ok);
}

INT_PTR CALLBACK AboutProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* state = reinterpret_cast<AboutState*>(::GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG:
        ::SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        Layout(dialog, *reinterpret_cast<AboutState*>(lParam));
        return FALSE; // the focus is set
    case WM_DPICHANGED:
        if (state != nullptr) Layout(dialog, *state);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            ::EndDialog(dialog, IDOK);
            return TRUE;
        }
        break;
    default: break;
    }
    return FALSE;
}

} // namespace

void ShowAboutBox(HWND owner, HICON icon) {
    EmptyTemplate form;
    form.head.style = DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU;
    AboutState state{icon};
    ::DialogBoxIndirectParamW(::GetModuleHandleW(nullptr), &form.head, owner, AboutProc,
                              reinterpret_cast<LPARAM>(&state));
    if (state.font != nullptr) ::DeleteObject(state.font);
}

} // namespace korvane::win
