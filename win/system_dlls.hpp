#pragma once

// The functions of comdlg32 and shell32 the window uses, loaded from the system folder
// on first use: imported, these two DLLs (and all they load) cost korvane.exe some fifth
// of its start-up under wine (bench/README.md).

#include <windows.h>

#include <commdlg.h>
#include <shellapi.h>

namespace korvane::win {

// GetOpenFileNameW and GetSaveFileNameW; FALSE, as for a cancel, when comdlg32 is missing.
BOOL AskOpenFileName(OPENFILENAMEW* ask);
BOOL AskSaveFileName(OPENFILENAMEW* ask);
// DragQueryFileW and DragFinish.
UINT DroppedFileName(HDROP drop, UINT index, LPWSTR name, UINT size);
void FinishDrop(HDROP drop);

} // namespace korvane::win
