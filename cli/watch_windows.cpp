#include "watch.hpp"

namespace korvane {

// Windows has no watch yet (it needs ReadDirectoryChangesW): main refuses --watch.
const bool WatchSupported = false;

int Watch(ConvertRequest, const std::vector<std::string>&, std::ostream&, std::ostream& err,
          const WatchTiming&) {
    err << "korvane-convert: --watch is not available on Windows yet\n";
    return 2;
}

} // namespace korvane
