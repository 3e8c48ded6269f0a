#pragma once

#include "explain.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvane {

// One finding as the report holds it: what it is about, how many pixels or cells, the
// first of them where there is one, and the line as it was said.
struct ReportFinding {
    enum class Kind { UnknownColours, NotOpaque, NoTile, Covered };
    Kind kind;
    int count = 0;
    std::optional<std::pair<int, int>> first; // (x, y)
    std::string message;
};

ReportFinding ReportFindingOf(const ShapeFinding& finding);

// What became of one INPUT of a call.
struct ReportInput {
    std::string picture; // as given on the command line
    bool converted = false;
    std::string error; // the message, when it failed
    std::optional<int> width, height;
    std::optional<std::uint32_t> seed;
    std::vector<std::string> outputs; // the paths written, in the order written
    std::vector<ReportFinding> findings;
    std::vector<TakenBlock> blocks;   // as BlocksTaken lists them
    std::optional<Variants> variants; // where the run's draws came from, with its seed
};

// The report of a call, a JSON document (docs/report.schema.json), field by field:
//   version   1
//   inputs    one object per INPUT the call took (not one Korvane drew), in order:
//     picture   the INPUT as given, with U+FFFD for bytes that are not UTF-8
//     picture-bytes   the INPUT's bytes in hex (two lower-case digits each); only when
//               it is not UTF-8
//     status    "converted" or "failed"
//     error     the message; only when failed
//     width, height, seed   the map's size and the run's seed; only where known
//     variants  "scan" or "local", where the run's draws came from; with the seed
//     outputs   the paths written, as picture shows a name
//     outputs-bytes   every path written, in hex, in the same order; only when one of
//               them is not UTF-8
//     findings  objects: kind ("unknown-colours", "not-opaque", "no-tile", "covered"),
//               count, first ([x, y], where there is one), message (the line as said)
//     blocks    every block the passes take, in pass order and scan order within a
//               pass: class, origin [x, y], end [xEnd, yEnd] (a stamp's 2 × 2);
//               tiles [variant] for classes 3 and 5, [frame base, inner tile] for
//               class 6; case ("across", "along" or "none") for class 1
// The text is indented by two spaces and ends with a newline.
std::string ReportText(const std::vector<ReportInput>& inputs);

} // namespace korvane
