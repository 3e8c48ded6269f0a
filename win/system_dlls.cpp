/*
 * Looks up four comdlg32 and shell32 functions from the system folder on first call. Each wrapper
 * returns FALSE or 0, or does nothing, when the DLL or export is missing.
 */
#include "system_dlls.hpp"

namespace korvane::win {

namespace {

template <typename Function> Function Load(const wchar_t* dll, const char* name) {
    HMODULE module = ::LoadLibraryExW(dll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    // The module is never freed, so a pointer taken from it stays valid for the rest of the
    // process.
    if (module == nullptr) return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

} // namespace

BOOL AskOpenFileName(OPENFILENAMEW* ask) {
    // The static is set once, so a failed lookup is not retried on later calls.
    static const auto ask_ =
        Load<decltype(&::GetOpenFileNameW)>(L"comdlg32.dll", "GetOpenFileNameW");
    return ask_ != nullptr ? ask_(ask) : FALSE;
}

BOOL AskSaveFileName(OPENFILENAMEW* ask) {
    static const auto ask_ =
        Load<decltype(&::GetSaveFileNameW)>(L"comdlg32.dll", "GetSaveFileNameW");
    return ask_ != nullptr ? ask_(ask) : FALSE;
}

UINT DroppedFileName(HDROP drop, UINT index, LPWSTR name, UINT size) {
    static const auto query = Load<decltype(&::DragQueryFileW)>(L"shell32.dll", "DragQueryFileW");
    return query != nullptr ? query(drop, index, name, size) : 0;
}

void FinishDrop(HDROP drop) {
    static const auto finish = Load<decltype(&::DragFinish)>(L"shell32.dll", "DragFinish");
    if (finish != nullptr) finish(drop);
}

} // namespace korvane::win
