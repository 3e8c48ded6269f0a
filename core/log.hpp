#pragma once

#include <functional>
#include <string>

namespace korvane {

// Where operations report progress: one whole line per call, never read back.
using LogSink = std::function<void(const std::string& line)>;

} // namespace korvane
