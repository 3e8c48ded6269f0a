#pragma once

// Windows only: names pass through the program as UTF-8 and reach the system's wide API.

#include <string>

namespace korvane {

// The UTF-16 form of a UTF-8 path, for the system's W functions.
std::wstring WidePath(const std::string& path);

// The reason for a Windows error code: the words Linux gives where the two systems mean
// the same (a missing file, a refused access, a full disk), the system's message otherwise.
std::string SystemReason(unsigned long error);

} // namespace korvane
