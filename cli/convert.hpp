#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace korvane {

struct ConvertRequest {
    std::vector<std::string> inputs;
    std::optional<std::string> output; // the chosen path for the one input
    std::optional<std::uint32_t> seed;
    bool quiet = false;
    bool strict = false; // a finding about a picture fails its input instead of a warning
};

// Converts each input as a freshly started program would: open, then save to the
// target formed from the output or the input. Log lines go to out; findings about a
// picture ("korvane-convert: warning: FILE: ...") and errors to err.
// Returns 0 when every input converted, 1 when any failed.
int Convert(const ConvertRequest& request, std::ostream& out, std::ostream& err);

} // namespace korvane
