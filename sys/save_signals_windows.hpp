#pragma once

// Windows only: the atomic save records its temporaries by full path, for the console
// control handler to delete.

#include <string>

namespace korvane::save_signals {

// Records path as a temporary to delete on Ctrl+C, Ctrl+Break or the console's closing.
// Returns the record to Forget, or -1 when every record is taken. Hold while calling.
int RecordPath(const std::wstring& path);

} // namespace korvane::save_signals
