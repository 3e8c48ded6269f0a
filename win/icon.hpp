#pragma once

#include <windows.h>

namespace korvane::win {

// The program's icon (korvane.rc, made from the picture the Qt face shows); the caller
// destroys it.
HICON ProgramIcon();

} // namespace korvane::win
