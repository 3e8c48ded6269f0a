// A plain Win32 window of korvane.exe's shape and nothing more: its three menus with
// their items and an EDIT filling it, statically linked as korvane.exe is. What
// korvane.exe's start-up is measured against.
#include <windows.h>

namespace {

// The window procedure: on a resize it stretches the window's first child, the EDIT made in
// WinMain, over the client area, whose width and height WM_SIZE packs into the low and high words
// of lParam.
LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SIZE:
        ::MoveWindow(::GetWindow(window, GW_CHILD), 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
        return 0;
    // PostQuitMessage makes GetMessageW return 0, which ends the message loop in WinMain.
    case WM_DESTROY: ::PostQuitMessage(0); return 0;
    default: return ::DefWindowProcW(window, message, wParam, lParam);
    }
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
    WNDCLASSEXW kind{};
    kind.cbSize = sizeof(kind);
    kind.lpfnWndProc = Procedure;
    kind.hInstance = instance;
    kind.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    // A class brush may be a system colour index plus one.
    kind.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    kind.lpszClassName = L"ShapeWindow";
    ::RegisterClassExW(&kind);
    HMENU menu = ::CreateMenu();
    // Rows with fewer than six items are padded with null pointers, which end the inner loop
    // below.
    const wchar_t* const items[3][6] = {{L"Open Bitmap...", L"Save To Binary...", L"Save on Change",
                                         L"Local Variants", L"Export to Tiled...", L"Quit"},
                                        {L"Preview", L"Tileset..."},
                                        {L"About..."}};
    const wchar_t* const titles[3] = {L"File", L"View", L"?"};
    for (int m = 0; m < 3; ++m) {
        HMENU popup = ::CreatePopupMenu();
        // Command ids are 100 + 10 × menu + item, so the second View item gets 111.
        for (int i = 0; i < 6 && items[m][i] != nullptr; ++i)
            ::AppendMenuW(popup, MF_STRING, static_cast<UINT_PTR>(100 + m * 10 + i), items[m][i]);
        ::AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), titles[m]);
    }
    // The EDIT below is made with zero size; it takes its size only from WM_SIZE in Procedure.
    HWND window = ::CreateWindowExW(0, L"ShapeWindow", L"Korvane", WS_OVERLAPPEDWINDOW, 216, 191,
                                    544, 375, nullptr, menu, instance, nullptr);
    ::CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"",
                      WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN, 0, 0,
                      0, 0, window, nullptr, instance, nullptr);
    ::ShowWindow(window, show);
    ::UpdateWindow(window);
    MSG message;
    // GetMessageW returns -1 on failure, so the loop stops on failure as well as on WM_QUIT.
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return 0;
}
