/*
 * Provides the Windows versions of the same helpers and of InputFile, built on wide-character
 * Win32 calls through WidePath, with reasons worded by SystemReason. The constructor first checks
 * the name with WindowsNameProblem, then opens the file with full sharing. It refuses folders and
 * non-disk handles, closing the handle before throwing. ReadAt issues positioned ReadFile calls,
 * each of at most 1 GiB, until it has n bytes or reaches end of file.
 */
#include "input_file.hpp"

#include "text_windows.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <windows.h>

namespace korvane {

const char* const PathSeparators = "/\\";

std::string JoinPath(const std::string& folder, const std::string& name) {
    // "C:" is that drive's current folder, not its root.
    if (!folder.empty() && (folder.back() == '/' || folder.back() == '\\' ||
                            (folder.size() == 2 && folder.back() == ':')))
        return folder + name;
    // A folder written only with '/' is joined with '/': "a/b" and "x" give "a/b/x", while "a\b"
    // or "a/b\c" are joined with '\'.
    const bool slashes =
        folder.find('/') != std::string::npos && folder.find('\\') == std::string::npos;
    return folder + (slashes ? '/' : '\\') + name;
}

std::string FolderProblem(const std::string& folder) {
    // The C runtime's stat knows neither a drive alone nor a path beyond MAX_PATH.
    const DWORD attributes = ::GetFileAttributesW(ResolveDriveRelative(WidePath(folder)).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return SystemReason(::GetLastError());
    return attributes & FILE_ATTRIBUTE_DIRECTORY ? "" : "not a folder";
}

namespace {

HANDLE Handle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

} // namespace

InputFile::InputFile(const std::string& path) : path_(path) {
    if (const std::string problem = WindowsNameProblem(path, false); !problem.empty())
        throw std::runtime_error("Cannot open " + path + ": " + problem);
    // Others may go on writing, renaming or deleting it, as on POSIX systems.
    const HANDLE file = ::CreateFileW(WidePath(path).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // FILE_FLAG_BACKUP_SEMANTICS lets a folder be opened at all, so a folder reaches the EISDIR
    // check below instead of failing here.
    if (file == INVALID_HANDLE_VALUE) {
        throw std::runtime_error("Cannot open " + path + ": " + SystemReason(::GetLastError()));
    }
    // Pipes and character devices report a file type other than FILE_TYPE_DISK and are refused
    // with "not a regular file".
    std::string problem;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file, &info)) problem = SystemReason(::GetLastError());
    else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) problem = std::strerror(EISDIR);
    else if (::GetFileType(file) != FILE_TYPE_DISK) problem = "not a regular file";
    if (!problem.empty()) {
        ::CloseHandle(file);
        throw std::runtime_error("Cannot open " + path + ": " + problem);
    }
    handle_ = reinterpret_cast<std::intptr_t>(file);
    // The two 32-bit halves make the 64-bit size: high 1 and low 0 give 4294967296.
    size_ = std::uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow;
}

InputFile::~InputFile() { ::CloseHandle(Handle(handle_)); }

std::size_t InputFile::ReadAt(std::uint64_t offset, void* out, std::size_t n) const {
    auto* to = static_cast<std::uint8_t*>(out);
    std::size_t done = 0;
    while (done < n) {
        // The position comes with each read, so reads never share a file pointer.
        OVERLAPPED at{};
        const std::uint64_t from = offset + done;
        // The offset is split into halves: 0x100000010 gives OffsetHigh 1 and Offset 0x10.
        at.Offset = static_cast<DWORD>(from);
        at.OffsetHigh = static_cast<DWORD>(from >> 32);
        // ReadFile takes a DWORD count, so each call is capped at 1u << 30 bytes; a 3 GiB request
        // needs at least three calls.
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(n - done, 1u << 30));
        DWORD got = 0;
        if (!::ReadFile(Handle(handle_), to + done, want, &got, &at)) {
            const DWORD error = ::GetLastError();
            // A read at or past the end either fails with ERROR_HANDLE_EOF or succeeds with got 0.
            // Both end the loop, returning the bytes read so far.
            if (error == ERROR_HANDLE_EOF) break;
            throw std::runtime_error("Cannot read " + path_ + ": " + SystemReason(error));
        }
        if (got == 0) break;
        done += got;
    }
    return done;
}

} // namespace korvane
