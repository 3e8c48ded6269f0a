/*
 * Turns --explain arguments into cells, checks them against a map's size and formats what is
 * printed of the map. ParseExplainCell reads each "X,Y" text, CellOutside names the first cell the
 * map lacks, and ExplainText writes either the status-line words of each cell asked or one
 * tab-separated row per cell.
 */
#include "explain_cells.hpp"

#include "cell_words.hpp"
#include "explain.hpp"

#include <charconv>

namespace korvane {

namespace {

// An empty text or a leading sign fails the digit test; from_chars fails past INT_MAX. The end
// check refuses trailing text: "12a" stops before 'a', so it gives nothing.
std::optional<int> Whole(std::string_view text) {
    int value = 0;
    // from_chars takes a sign for int; a cell is digits alone.
    if (text.empty() || text[0] < '0' || text[0] > '9') return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The pass that writes each rule: the rules are numbered as the passes run.
static_assert(static_cast<int>(CellRule::None) == 0 && static_cast<int>(CellRule::Base) == 1 &&
              static_cast<int>(CellRule::Stamp) == 2 && static_cast<int>(CellRule::Variant3) == 3 &&
              static_cast<int>(CellRule::Variant5) == 4 && static_cast<int>(CellRule::Frame) == 5 &&
              static_cast<int>(CellRule::Border) == 6 && static_cast<int>(CellRule::Stripe) == 7);

// Rules whose write is a stamp or block report the writer's origin; the base tile, a border tile
// and an unwritten cell report the cell itself.
bool FromOrigin(CellRule rule) {
    return rule == CellRule::Stamp || rule == CellRule::Variant3 || rule == CellRule::Variant5 ||
           rule == CellRule::Frame || rule == CellRule::Stripe;
}

} // namespace

// Splits at the first comma only: "3,4,5" leaves "4,5" for y, which Whole refuses.
std::optional<ExplainRequest::Cell> ParseExplainCell(std::string_view text) {
    const std::size_t comma = text.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    const std::optional<int> x = Whole(text.substr(0, comma)), y = Whole(text.substr(comma + 1));
    if (!x || !y) return std::nullopt;
    return ExplainRequest::Cell{*x, *y};
}

// Only the upper bounds need testing, since a parsed cell is never negative.
std::optional<std::string> CellOutside(const ExplainRequest& request, int width, int height) {
    for (const ExplainRequest::Cell& cell : request.cells)
        if (cell.x >= width || cell.y >= height)
            return "the cell (" + std::to_string(cell.x) + ", " + std::to_string(cell.y) +
                   ") is outside the map, which is " + std::to_string(width) + " × " +
                   std::to_string(height);
    return std::nullopt;
}

std::string ExplainText(const MapSnapshot& map, const ExplainRequest& request) {
    std::string text;
    if (!request.all) {
        for (const ExplainRequest::Cell& cell : request.cells)
            text += app::MapCellWords(&map, cell.x, cell.y) + '\n';
        return text;
    }
    const ClassMap classes{map.width, map.height, map.classes};
    // One writer per cell, looked up by map.Index(x, y) below.
    const std::vector<CellWriter> writers = FinalWriters(classes);
    for (int y = 0; y < map.height; ++y)
        for (int x = 0; x < map.width; ++x) {
            const CellRule rule = map.RuleAt(x, y);
            const CellWriter& writer = writers[map.Index(x, y)];
            const bool block = FromOrigin(rule);
            // The pass field is the rule's number itself, which the static_assert above pins to 0
            // to 7.
            for (const int field :
                 {x, y, int{map.ClassAt(x, y)}, int{map.At(x, y)}, static_cast<int>(rule),
                  block ? writer.x0 : x, block ? writer.y0 : y})
                text += std::to_string(field) + '\t';
            text += ExplainCell(classes, rule, map.At(x, y), x, y) + '\n';
        }
    return text;
}

} // namespace korvane
