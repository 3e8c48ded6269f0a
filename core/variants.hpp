#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace korvane {

// Where a block's draws come from. Scan: one sequence over the whole run, in the passes'
// order (class 3 origins, then class 5, then class 6, each in scan order), so a block
// painted anywhere shifts the draws of every block after it. Local: each draw from the
// seed, the block's class, its origin and the draw's index within the block alone
// (LocalDraw), so a block keeps its tiles whatever is painted elsewhere.
enum class Variants : std::uint8_t { Scan, Local };

// "scan" or "local", as the command lines, the report and the Tiled maps name it.
constexpr std::string_view VariantsName(Variants variants) {
    return variants == Variants::Local ? "local" : "scan";
}

constexpr std::optional<Variants> ParseVariants(std::string_view name) {
    if (name == "scan") return Variants::Scan;
    if (name == "local") return Variants::Local;
    return std::nullopt;
}

} // namespace korvane
