/*
 * Fills a FileStamp on Windows from a handle opened with no access asked for. Identity and size
 * come from one query and the times from another, and any failure to open or read gives the
 * default stamp with exists false.
 */
#include "file_stamp.hpp"
#include "text_windows.hpp"

#include <windows.h>

namespace korvane {

namespace {
// FILE_BASIC_INFO times count 100-nanosecond intervals, so 3 intervals become 300 ns.
long long Nanoseconds(LARGE_INTEGER time) { return time.QuadPart * 100; }
} // namespace

FileStamp StampOf(const std::string& path) {
    // No access asked for: only the file's attributes are read, whoever holds it open.
    HANDLE file = CreateFileW(WidePath(path).c_str(), 0,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    BY_HANDLE_FILE_INFORMATION info{};
    FILE_BASIC_INFO basic{};
    const bool read = GetFileInformationByHandle(file, &info) &&
                      GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic);
    // The handle is closed before the result is checked, so it is let go on both paths.
    CloseHandle(file);
    if (!read) return {};
    FileStamp s;
    s.exists = true;
    s.device = info.dwVolumeSerialNumber;
    s.inode = (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    s.size = static_cast<long long>((static_cast<unsigned long long>(info.nFileSizeHigh) << 32) |
                                    info.nFileSizeLow);
    s.mtimeNs = Nanoseconds(basic.LastWriteTime);
    s.ctimeNs = Nanoseconds(basic.ChangeTime);
    return s;
}

} // namespace korvane
