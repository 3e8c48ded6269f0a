#pragma once

#include <optional>
#include <string>

namespace korvane {

// The reader a depfile is written for: GNU Make's include or Ninja's depfile. Each reads
// names its own way; only "\ ", "\#" and "$$" mean the same to both.
enum class DepfileFormat { Make, Ninja };

// Why the reader would not read name back as it is, or nothing when it would.
std::optional<std::string> DepfileRefusal(const std::string& name, DepfileFormat format);

// The name as a depfile of the format holds it; throws std::runtime_error
// ("NAME cannot go into a depfile: ...") for a name its reader would misread.
std::string DepfileName(const std::string& name, DepfileFormat format);

} // namespace korvane
