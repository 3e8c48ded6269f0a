/*
 * Bridges UTF-8 paths and the Windows wide API: it converts them to UTF-16, makes drive-relative
 * ones absolute, says why Windows would read a name as a device, a trimmed name or a data stream,
 * and words error codes. PastPrefixAndDrive finds where a path's name proper starts for both name
 * checks.
 */
#include "text_windows.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <windows.h>

namespace korvane {

namespace {

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Where the path proper starts: after "\\?\" or "\\.\" and a drive "C:".
std::size_t PastPrefixAndDrive(const std::string& path) {
    std::size_t at = 0;
    if (path.size() >= 4 && (path[0] == '\\' || path[0] == '/') &&
        (path[1] == '\\' || path[1] == '/') && (path[2] == '?' || path[2] == '.') &&
        (path[3] == '\\' || path[3] == '/'))
        at = 4;
    // For "\\?\C:\maps" the prefix gives 4 and the drive 6; "C:a.png" gives 2, and "maps" gives 0.
    if (path.size() >= at + 2 && IsDriveLetter(path[at]) && path[at + 1] == ':') at += 2;
    return at;
}

} // namespace

std::wstring ResolveDriveRelative(const std::wstring& path) {
    // A letter, a colon, then nothing or no separator: "C:" and "C:a.png" match, "C:\a.png" does
    // not.
    const bool driveRelative =
        path.size() >= 2 && path[1] == L':' &&
        ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) &&
        (path.size() == 2 || !IsSeparator(path[2]));
    if (!driveRelative) return path;
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n =
            ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (n == 0) return path;
        // GetFullPathNameW returns the length without the terminator when the result fitted, else
        // the size needed with it, so the buffer grows to that and the call is tried again; a
        // failure (0) keeps the path.
        if (n < full.size()) {
            full.resize(n);
            return full;
        }
        full.resize(n + 1);
    }
}

std::string WindowsNameProblem(const std::string& path, bool writing) {
    // With no separator the name follows any prefix and drive, so "C:con.txt" checks "con.txt".
    const std::size_t start = path.find_last_of("/\\") == std::string::npos
                                  ? PastPrefixAndDrive(path)
                                  : path.find_last_of("/\\") + 1;
    const std::string name = path.substr(std::min(start, path.size()));
    // A device is named by what comes before the first dot, spaces before it ignored.
    std::string base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    std::string upper = base;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    // The digit may be a superscript one, two or three (UTF-8 C2 B9, C2 B2, C2 B3).
    const std::string digit = upper.substr(std::min<std::size_t>(3, upper.size()));
    // Only a single digit 1 to 9 or a superscript counts, so "COM10" and "LPT0" pass.
    const bool numbered = (upper.starts_with("COM") || upper.starts_with("LPT")) &&
                          ((digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') ||
                           digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3");
    if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL" || numbered)
        return base + " is a device on Windows, not a file: no file may be named " + upper +
               ", with or without an extension";
    // Read, good.png. would open good.png and name its map good.png.bin.
    if (name != "." && name != ".." && !name.empty() && (name.back() == '.' || name.back() == ' '))
        return "Windows drops a trailing dot or space from a file's name: give the name "
               "without it";
    if (!writing) return "";
    // The search starts past the drive's colon: "C:map.bin" passes, "map.bin:x" is refused.
    if (path.find(':', PastPrefixAndDrive(path)) != std::string::npos)
        return "Windows reads a ':' after the drive as the start of an alternate data stream: "
               "give a name without ':'";
    return "";
}

std::wstring WidePath(const std::string& path) {
    if (path.empty()) return {};
    // The first call counts the UTF-16 units and the second fills them; an empty path has already
    // returned, as the call refuses a length of zero.
    const int size =
        ::MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), wide.data(),
                          size);
    return wide;
}

std::string SystemReason(unsigned long error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return std::strerror(ENOENT);
    case ERROR_ACCESS_DENIED: return std::strerror(EACCES);
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return std::strerror(EEXIST);
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return std::strerror(ENOSPC);
    default: break;
    }
    char* text = nullptr;
    // The system allocates text, hence its address is passed and LocalFree follows; with no
    // message the code is shown as a number.
    const DWORD length = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT), reinterpret_cast<char*>(&text),
        0, nullptr);
    std::string message =
        length > 0 && text ? std::string(text, length) : "Windows error " + std::to_string(error);
    ::LocalFree(text);
    // Trailing line breaks, spaces and full stops go, so a system message ends on its last word.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.'))
        message.pop_back();
    return message;
}

} // namespace korvane
