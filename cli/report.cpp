/*
 * Builds the call's JSON report. InputJson turns each ReportInput into an ordered object,
 * BlockJson each taken block, and ReportText wraps the list under version 1. Names that are not
 * valid UTF-8 are also given in hex, because the final dump replaces their bad bytes.
 */
#include "report.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace korvane {

namespace {

// Fields in the order the schema lists them.
using json = nlohmann::ordered_json;

const char* KindName(ReportFinding::Kind kind) {
    switch (kind) {
    case ReportFinding::Kind::UnknownColours: return "unknown-colours";
    case ReportFinding::Kind::NotOpaque: return "not-opaque";
    case ReportFinding::Kind::NoTile: return "no-tile";
    case ReportFinding::Kind::Covered: return "covered";
    }
    // Reached only for a value outside the enum.
    return "";
}

const char* CaseName(TakenBlock::Stripes stripes) {
    switch (stripes) {
    case TakenBlock::Stripes::Across: return "across";
    case TakenBlock::Stripes::Along: return "along";
    case TakenBlock::Stripes::None: return "none";
    }
    return "";
}

// Whether the report shows name as it is, and not with U+FFFD in place of some bytes.
bool HeldAsItIs(const std::string& name) {
    try {
        (void)json(name).dump(-1, ' ', false, json::error_handler_t::strict);
        return true;
    } catch (const json::type_error&) {
        return false;
    }
}

// The name's bytes, two lower-case hex digits each.
std::string Hex(const std::string& name) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        // High half first: the byte 0xC3 gives "c3".
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 15];
    }
    return hex;
}

json BlockJson(const TakenBlock& block) {
    json out = {
        {"class", block.cls}, {"origin", {block.x, block.y}}, {"end", {block.xEnd, block.yEnd}}};
    // Only the classes listed carry tiles; class 1 alone gets a case.
    if (block.cls == 3 || block.cls == 5) out["tiles"] = {block.variant};
    if (block.cls == 6) out["tiles"] = {block.frame, block.inner};
    if (block.cls == 1) out["case"] = CaseName(block.stripes);
    return out;
}

json InputJson(const ReportInput& input) {
    json out = {{"picture", input.picture}};
    if (!HeldAsItIs(input.picture)) out["picture-bytes"] = Hex(input.picture);
    // ordered_json keeps insertion order, so the order of these assignments is the order of the
    // report's fields.
    out["status"] = input.converted ? "converted" : "failed";
    if (!input.converted) out["error"] = input.error;
    if (input.width) out["width"] = *input.width;
    if (input.height) out["height"] = *input.height;
    if (input.seed) out["seed"] = *input.seed;
    if (input.variants) out["variants"] = std::string(VariantsName(*input.variants));
    out["outputs"] = input.outputs;
    // One bad path makes every path hexed, so outputs-bytes[i] always matches outputs[i].
    if (!std::all_of(input.outputs.begin(), input.outputs.end(), HeldAsItIs)) {
        json bytes = json::array();
        for (const std::string& output : input.outputs) bytes.push_back(Hex(output));
        out["outputs-bytes"] = std::move(bytes);
    }
    json findings = json::array();
    for (const ReportFinding& f : input.findings) {
        json finding = {{"kind", KindName(f.kind)}, {"count", f.count}};
        // first is written as [x, y].
        if (f.first) finding["first"] = {f.first->first, f.first->second};
        finding["message"] = f.message;
        findings.push_back(std::move(finding));
    }
    out["findings"] = std::move(findings);
    json blocks = json::array();
    for (const TakenBlock& block : input.blocks) blocks.push_back(BlockJson(block));
    out["blocks"] = std::move(blocks);
    return out;
}

} // namespace

ReportFinding ReportFindingOf(const ShapeFinding& finding) {
    // Every kind but NoTile maps to Covered.
    return {finding.kind == ShapeFinding::Kind::NoTile ? ReportFinding::Kind::NoTile
                                                       : ReportFinding::Kind::Covered,
            finding.count, std::pair(finding.x, finding.y), finding.message};
}

std::string ReportText(const std::vector<ReportInput>& inputs) {
    json list = json::array();
    for (const ReportInput& input : inputs) list.push_back(InputJson(input));
    const json document = {{"version", 1}, {"inputs", std::move(list)}};
    // Paths and messages may hold bytes that are not UTF-8: shown as U+FFFD, never thrown;
    // the names are kept whole in their -bytes fields.
    return document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

} // namespace korvane
