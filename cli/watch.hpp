#pragma once

#include "convert.hpp"
#include "folder_events.hpp"

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

namespace korvane {

// False where the system has no watch yet (Windows): --watch is then a usage error.
inline const bool& WatchSupported = FolderEventsSupported;

struct WatchTiming {
    // How long a changed file must stay still before it is converted, when its writer
    // has not closed it or renamed it into place (then it is converted at once).
    std::chrono::milliseconds quiet{200};
    // How long a file that is empty, missing or still open for writing may keep a
    // conversion waiting for its writer before it is converted as it is.
    std::chrono::milliseconds patience{2000};
};

// Converts every input of the request once, then again each time one of them, or one of
// the extra files (a tileset: any change converts every input), is replaced, rewritten or
// renamed over, until SIGINT, SIGTERM, SIGHUP or SIGQUIT arrives; it switches the save's signal
// handlers to SignalEnd::Notify, so a signal ends the watch once the pass in progress is
// done. Without a seed in the request one is drawn now and kept for the whole watch.
// Returns 0 when a signal ended it, 1 when the files cannot be watched.
int Watch(ConvertRequest request, const std::vector<std::string>& extraFiles, std::ostream& out,
          std::ostream& err, const WatchTiming& timing = {});

} // namespace korvane
