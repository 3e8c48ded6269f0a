#pragma once

// Windows only: the atomic save records its temporaries by full path, for the console
// control handler to delete.

#include <string>

namespace korvane::save_signals {

// Records path as a temporary to delete on Ctrl+C, Ctrl+Break or the console's closing.
// Returns the record to Forget, or -1 when every record is taken. Hold while calling.
int RecordPath(const std::wstring& path);

// In Notify mode, an event (a HANDLE) set once Ctrl+C or Ctrl+Break is caught, which
// Windows offers in place of SignalNotifyFd's descriptor; null before.
void* NotifyEvent();

} // namespace korvane::save_signals
