/*
 * Shows a modal About dialog from an empty template, with its controls made in code at the
 * dialog's DPI. AboutState carries the icon in and owns the font. AboutProc keeps the state in the
 * dialog's user slot and calls Layout again whenever the DPI changes.
 */
#include "about_box.hpp"

#include "dialog_form.hpp"
#include "text.hpp"

#include <cstdint>

namespace korvane::win {

namespace {

// icon stays the caller's; font is replaced by each Layout and deleted once the dialog ends.
struct AboutState {
    HICON icon;
    HFONT font = nullptr;
};

void Layout(HWND dialog, AboutState& state) {
    const unsigned dpi = ::GetDpiForWindow(dialog);
    // Centred on the screen, as it is whatever window it is shown over.
    PlaceDialog(dialog, 298, 213, nullptr);
    if (state.font != nullptr) ::DeleteObject(state.font);
    state.font = DialogFont(dpi);
    // Every control is made anew, so a DPI change rebuilds them all at the new scale.
    DestroyControls(dialog);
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
    // OK is centred across the 298-wide client area: (298 − 75) / 2 = 111.5, taken as 111.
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
        // Escape and the close box send IDCANCEL, and both end the dialog just as OK does.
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
    EmptyTemplate form(L"About");
    // state outlives the modal call, so every message that AboutProc handles can use it.
    AboutState state{icon};
    ::DialogBoxIndirectParamW(::GetModuleHandleW(nullptr), &form.head, owner, AboutProc,
                              reinterpret_cast<LPARAM>(&state));
    if (state.font != nullptr) ::DeleteObject(state.font);
}

} // namespace korvane::win
