#include "icon.hpp"

namespace korvane::win {

HICON ProgramIcon() {
    // The first icon group of korvane.rc, at its own 32 × 32.
    auto* icon = static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1),
                                                 IMAGE_ICON, 0, 0, LR_DEFAULTCOLOR));
    return icon != nullptr ? icon
                           : ::LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
}

} // namespace korvane::win
