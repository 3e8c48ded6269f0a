#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace korvane {

struct ConvertRequest {
    std::vector<std::string> inputs;
    std::optional<std::string> output; // the chosen path for the one input
    std::optional<std::uint32_t> seed;
    bool quiet = false;
};

// Converts each input as a freshly started program would: open, then save to the
// target formed from the output or the input. Log lines go to out, errors to err.
// Returns 0 when every input converted, 1 when any failed.
// Streams of the C library rather than iostreams: their set-up would cost a start of
// the program more than a conversion does.
int Convert(const ConvertRequest& request, std::FILE* out, std::FILE* err);

} // namespace korvane
