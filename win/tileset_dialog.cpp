/*
 * Runs the Tileset dialog from an in-memory empty template. AskTilesetChoice passes a TilesetState
 * to TilesetProc through the dialog's user data. Layout builds every control at the window's DPI
 * and rebuilds them on WM_DPICHANGED from the values already entered. IDOK writes the kind, file
 * and tile sides back into that state. A non-empty file box means a file of one's own; while it is
 * empty, sheet records which built-in tileset is meant.
 */
#include "tileset_dialog.hpp"

#include "dialog_form.hpp"
#include "system_dlls.hpp"
#include "text.hpp"

#include <commctrl.h>

#include <algorithm>
#include <string>

namespace korvane::win {

namespace {

// Height follows width in each pair, which WidthId + i and WidthSpinId + i in Layout rely on.
enum : int {
    FileId = 1001,
    BrowseId,
    TemplateId,
    NumberedId,
    WidthId,
    HeightId,
    WidthSpinId,
    HeightSpinId,
};

struct TilesetState {
    app::TilesetChoice choice;
    app::TilesetKind sheet = app::TilesetKind::Template; // while no file is named
    // Replaced by each Layout and deleted by AskTilesetChoice once the dialog has ended.
    HFONT font = nullptr;
    HWND owner = nullptr;
};

std::wstring ItemText(HWND dialog, int id) {
    HWND item = ::GetDlgItem(dialog, id);
    // The extra character leaves room for the null GetWindowTextW writes; resizing to its returned
    // count drops that null.
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(item)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        ::GetWindowTextW(item, text.data(), static_cast<int>(text.size()))));
    return text;
}

int TileSide(HWND dialog, int spin) {
    // Whatever the spin reports is kept within 1–256, the range Layout gives it.
    return std::clamp(static_cast<int>(::SendDlgItemMessageW(dialog, spin, UDM_GETPOS32, 0, 0)), 1,
                      256);
}

// The template's tiles are 16 × 16; only a file of one's own has a size to give.
void Enable(HWND dialog, const TilesetState& state) {
    // Any text in the box means a file of one's own; the cue banner, seen only while the box is
    // empty, names the built-in sheet that will be used.
    const bool own = !ItemText(dialog, FileId).empty();
    ::SendDlgItemMessageW(dialog, FileId, EM_SETCUEBANNER, TRUE,
                          reinterpret_cast<LPARAM>(state.sheet == app::TilesetKind::Numbered
                                                       ? L"The numbered tileset"
                                                       : L"The template tileset"));
    for (const int id : {WidthId, HeightId, WidthSpinId, HeightSpinId})
        ::EnableWindow(::GetDlgItem(dialog, id), own);
}

void Layout(HWND dialog, TilesetState& state, const std::wstring& file, int width, int height) {
    const unsigned dpi = ::GetDpiForWindow(dialog);
    // The old font is deleted before its replacement, since this runs again on every DPI change.
    PlaceDialog(dialog, 540, 142, state.owner);
    if (state.font != nullptr) ::DeleteObject(state.font);
    state.font = DialogFont(dpi);
    DestroyControls(dialog);
    HFONT font = state.font;
    Control(dialog, L"STATIC", L"Tileset (PNG):", SS_LEFT, -1, 10, 14, 90, 16, dpi, font);
    HWND name = Control(dialog, L"EDIT", file.c_str(), ES_AUTOHSCROLL | WS_TABSTOP, FileId, 104, 10,
                        200, 22, dpi, font, WS_EX_CLIENTEDGE);
    Control(dialog, L"BUTTON", L"Browse...", BS_PUSHBUTTON | WS_TABSTOP, BrowseId, 310, 9, 70, 24,
            dpi, font);
    Control(dialog, L"BUTTON", L"Template", BS_PUSHBUTTON | WS_TABSTOP, TemplateId, 386, 9, 70, 24,
            dpi, font);
    Control(dialog, L"BUTTON", L"Numbered", BS_PUSHBUTTON | WS_TABSTOP, NumberedId, 462, 9, 70, 24,
            dpi, font);
    const int sides[] = {width, height};
    const wchar_t* labels[] = {L"Tile width:", L"Tile height:"};
    for (int i = 0; i < 2; ++i) {
        const int y = 44 + 30 * i;
        Control(dialog, L"STATIC", labels[i], SS_LEFT, -1, 10, y + 4, 90, 16, dpi, font);
        HWND number = Control(dialog, L"EDIT", L"", ES_NUMBER | WS_TABSTOP, WidthId + i, 104, y, 60,
                              22, dpi, font, WS_EX_CLIENTEDGE);
        // Zero position and size, because UDS_ALIGNRIGHT with UDM_SETBUDDY places it against the
        // number box.
        HWND spin = Control(dialog, UPDOWN_CLASSW, L"",
                            UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_NOTHOUSANDS,
                            WidthSpinId + i, 0, 0, 0, 0, dpi, font);
        ::SendMessageW(spin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(number), 0);
        ::SendMessageW(spin, UDM_SETRANGE32, 1, 256);
        ::SendMessageW(spin, UDM_SETPOS32, 0, sides[i]);
    }
    Control(dialog, L"BUTTON", L"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, IDOK, 376, 108, 75, 25, dpi,
            font);
    Control(dialog, L"BUTTON", L"Cancel", BS_PUSHBUTTON | WS_TABSTOP, IDCANCEL, 457, 108, 75, 25,
            dpi, font);
    Enable(dialog, state);
    ::SetFocus(name);
    ::SendMessageW(name, EM_SETSEL, 0, -1);
}

void Browse(HWND dialog) {
    std::wstring file = ItemText(dialog, FileId);
    file.resize(32768, L'\0');
    const wchar_t filter[] = L"PNG (*.png)\0*.png\0";
    OPENFILENAMEW ask{};
    ask.lStructSize = sizeof(ask);
    ask.hwndOwner = dialog;
    ask.lpstrFilter = filter;
    ask.lpstrFile = file.data();
    ask.nMaxFile = static_cast<DWORD>(file.size());
    ask.Flags =
        OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_NOCHANGEDIR;
    // On cancel the box keeps its text; a new name fires EN_CHANGE, which sets sheet to Template
    // and enables the size boxes.
    if (AskOpenFileName(&ask)) ::SetDlgItemTextW(dialog, FileId, file.c_str());
}

INT_PTR CALLBACK TilesetProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // Null until WM_INITDIALOG stores the pointer, so earlier messages fall through the null
    // checks below.
    auto* state = reinterpret_cast<TilesetState*>(::GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG: {
        ::SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        auto& given = *reinterpret_cast<TilesetState*>(lParam);
        given.sheet = given.choice.kind == app::TilesetKind::Numbered ? app::TilesetKind::Numbered
                                                                      : app::TilesetKind::Template;
        Layout(dialog, given,
               given.choice.kind == app::TilesetKind::File ? Wide(given.choice.file) : L"",
               given.choice.tile.width, given.choice.tile.height);
        // FALSE, as Layout has already put the focus on the file box.
        return FALSE;
    }
    case WM_DPICHANGED:
        if (state != nullptr)
            Layout(dialog, *state, ItemText(dialog, FileId), TileSide(dialog, WidthSpinId),
                   TileSide(dialog, HeightSpinId));
        return TRUE;
    case WM_COMMAND:
        if (state == nullptr) break;
        switch (LOWORD(wParam)) {
        case FileId:
            if (HIWORD(wParam) == EN_CHANGE) {
                // Typing a name resets sheet, so clearing the box later falls back to the
                // template, not Numbered.
                if (!ItemText(dialog, FileId).empty()) state->sheet = app::TilesetKind::Template;
                Enable(dialog, *state);
            }
            return TRUE;
        case BrowseId: Browse(dialog); return TRUE;
        case TemplateId:
        case NumberedId:
            // A built-in sheet empties the file box and sets both sides to 16; the EN_CHANGE from
            // emptying leaves sheet as chosen.
            state->sheet = LOWORD(wParam) == NumberedId ? app::TilesetKind::Numbered
                                                        : app::TilesetKind::Template;
            ::SetDlgItemTextW(dialog, FileId, L"");
            ::SendDlgItemMessageW(dialog, WidthSpinId, UDM_SETPOS32, 0, 16);
            ::SendDlgItemMessageW(dialog, HeightSpinId, UDM_SETPOS32, 0, 16);
            Enable(dialog, *state);
            return TRUE;
        case IDOK: {
            const std::wstring file = ItemText(dialog, FileId);
            // An empty box gives the remembered sheet with an empty file; any text gives File with
            // its path in UTF-8.
            state->choice = {file.empty() ? state->sheet : app::TilesetKind::File,
                             Utf8(file),
                             {TileSide(dialog, WidthSpinId), TileSide(dialog, HeightSpinId)}};
            ::EndDialog(dialog, IDOK);
            return TRUE;
        }
        case IDCANCEL: ::EndDialog(dialog, IDCANCEL); return TRUE;
        default: break;
        }
        break;
    default: break;
    }
    return FALSE;
}

} // namespace

std::optional<app::TilesetChoice> AskTilesetChoice(HWND owner, const app::TilesetChoice& current) {
    EmptyTemplate form(L"Tileset");
    TilesetState state{current};
    state.owner = owner;
    const INT_PTR result = ::DialogBoxIndirectParamW(::GetModuleHandleW(nullptr), &form.head, owner,
                                                     TilesetProc, reinterpret_cast<LPARAM>(&state));
    if (state.font != nullptr) ::DeleteObject(state.font);
    // Cancel or a failed DialogBoxIndirectParamW gives nullopt, and the caller keeps its current
    // choice.
    if (result != IDOK) return std::nullopt;
    return state.choice;
}

} // namespace korvane::win
