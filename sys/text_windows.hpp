#pragma once

// Windows only: names pass through the program as UTF-8 and reach the system's wide API.

#include <string>

namespace korvane {

// The UTF-16 form of a UTF-8 path, for the system's W functions.
std::wstring WidePath(const std::string& path);

// A drive-relative path ("C:a.png", "C:..\\maps") made absolute against that drive's
// current folder, as the system would read it; any other path as it is.
std::wstring ResolveDriveRelative(const std::wstring& path);

// Why Windows would read path as something else than the file it names, or "" when it
// would not. The last element must not be a device name (CON, PRN, AUX, NUL, COM1 to COM9,
// LPT1 to LPT9, COM and LPT with a superscript 1, 2 or 3, with or without an extension) nor
// end in a dot or space (dropped); a file to write must also have no ':' after the drive (an
// alternate data stream).
std::string WindowsNameProblem(const std::string& path, bool writing);

// The reason for a Windows error code: the words Linux gives where the two systems mean
// the same (a missing file, a refused access, a full disk), the system's message otherwise.
std::string SystemReason(unsigned long error);

} // namespace korvane
