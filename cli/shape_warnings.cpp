/*
 * Runs the shape findings and, when there are any, flushes out, then writes each on err as one
 * line, prefixed as an error when strict and as a warning otherwise.
 */
#include "shape_warnings.hpp"

#include "escape.hpp"

namespace korvane {

std::vector<ShapeFinding> SayShapeFindings(const std::string& input, bool strict, std::ostream& out,
                                           std::ostream& err) {
    std::vector<ShapeFinding> findings = RunShapeFindings();
    if (findings.empty()) return findings;
    out.flush();
    for (const ShapeFinding& finding : findings)
        // Each line in one write.
        err << ((strict ? "korvane-convert: " : "korvane-convert: warning: ") +
                EscapeText(input + ": " + finding.message) + '\n');
    return findings;
}

} // namespace korvane
