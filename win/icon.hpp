#pragma once

#include <windows.h>

namespace korvane::win {

// The program's icon, drawn from the picture the Qt face shows too; the caller destroys it.
HICON ProgramIcon();

} // namespace korvane::win
