/*
 * Converts UTF-8 paths to UTF-16 for the wide Windows calls, and turns Windows error codes into
 * reason text: the C library's strerror wording for a few shared cases, the system's English
 * message otherwise.
 */
#include "windows_text.hpp"

#include <cerrno>
#include <cstring>
#include <windows.h>

namespace korvane {

std::wstring WidePath(const std::string& path) {
    if (path.empty()) return {};
    // The first call, with no buffer, returns the UTF-16 length; the second fills a string of
    // exactly that size.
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
    // The system allocates the text buffer, which LocalFree then releases; on failure the text is
    // "Windows error " and the number.
    const DWORD length = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT), reinterpret_cast<char*>(&text),
        0, nullptr);
    std::string message =
        length > 0 && text ? std::string(text, length) : "Windows error " + std::to_string(error);
    ::LocalFree(text);
    // System messages end in a period and CR LF, so a trailing ".\r\n" is removed.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.'))
        message.pop_back();
    return message;
}

} // namespace korvane
