#pragma once

// The window's text between Korvane's UTF-8 bytes and the system's UTF-16.

#include <string>

namespace korvane::win {

std::wstring Wide(const std::string& utf8);
std::string Utf8(const std::wstring& wide);

// A size in pixels at 96 DPI, at dpi.
int Scaled(int pixels, unsigned dpi);

} // namespace korvane::win
