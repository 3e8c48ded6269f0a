#include "folder_events.hpp"

namespace korvane {

// Windows has no folder events yet (they need ReadDirectoryChangesW): main refuses --watch.
const bool FolderEventsSupported = false;

FolderEvents::FolderEvents() : problem_("not available on Windows yet") {}

FolderEvents::~FolderEvents() = default;

int FolderEvents::Watch(const std::string&, std::string& reason) {
    reason = problem_;
    return -1;
}

void FolderEvents::Unwatch(int) {}

bool FolderEvents::Wait(int, int, Woken&, std::string& reason) {
    reason = problem_;
    return false;
}

std::vector<FolderEvent> FolderEvents::Read() { return {}; }

} // namespace korvane
