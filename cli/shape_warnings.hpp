#pragma once

#include "explain.hpp"

#include <ostream>
#include <string>
#include <vector>

namespace korvane {

// Says the shape findings of the map classified in ClassGrid, after its generation run
// (Step2Execute), on err, after flushing out:
// "korvane-convert: warning: INPUT: FINDING", or "korvane-convert: INPUT: FINDING" when
// strict makes them errors. Returns them, so that the caller can fail the input.
std::vector<ShapeFinding> SayShapeFindings(const std::string& input, bool strict, std::ostream& out,
                                           std::ostream& err);

} // namespace korvane
