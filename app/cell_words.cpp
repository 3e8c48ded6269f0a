/*
 * Builds the status line's words for a cell, the seed label and the idle line. MapCellWords goes
 * through SavedMapCell, which checks the cell against the saved map and adds the class only where
 * the save kept classes. PictureCellWords starts from the open picture's classes and adds the
 * saved cell's words only when the caller says the save came from this picture. Both end in
 * SavedCell, which gives the rule only where classes and rules each hold one entry per tile.
 * SavedIsPicture makes that call by comparing size, classes and, when known, the file name.
 */
#include "cell_words.hpp"

#include "colour_report.hpp"

namespace korvane::app {

namespace {

std::string Where(int x, int y) { return "(" + std::to_string(x) + ", " + std::to_string(y) + ")"; }

std::string ClassWords(int cls) { return " class " + std::to_string(cls); }

// " tile T: RULE" of a saved cell.
std::string SavedCell(const MapSnapshot& saved, int x, int y,
                      const CellExplainer* explainer = nullptr) {
    std::string text = " tile " + std::to_string(saved.At(x, y));
    // RuleAt and a ClassMap built from the saved classes are used only when both vectors hold one
    // entry per tile. A save that kept neither gives just " tile T".
    if (saved.classes.size() != saved.tiles.size() || saved.rules.size() != saved.tiles.size())
        return text;
    if (explainer)
        return text + ": " + explainer->Explain(saved.RuleAt(x, y), saved.At(x, y), x, y);
    // Without an explainer, the rule's words come from ExplainCell over a ClassMap made of the
    // saved classes.
    const ClassMap classes{saved.width, saved.height, saved.classes};
    return text + ": " + ExplainCell(classes, saved.RuleAt(x, y), saved.At(x, y), x, y);
}

std::string SavedMapCell(const MapSnapshot* saved, int x, int y, const CellExplainer* explainer) {
    std::string text = Where(x, y);
    // Outside the saved map, or with no save, the words stay "(x, y)".
    if (saved && x >= 0 && y >= 0 && x < saved->width && y < saved->height) {
        // The class is added only when the save kept one per tile. SavedCell is still asked, and
        // may give just the tile.
        if (saved->classes.size() == saved->tiles.size()) text += ClassWords(saved->ClassAt(x, y));
        text += SavedCell(*saved, x, y, explainer);
    }
    return text;
}

} // namespace

std::string SeedWords(const MapSnapshot* saved) {
    return saved ? "Seed " + std::to_string(saved->seed) : "Not saved yet";
}

std::string IdleWords(std::string_view problem, Zoom zoom, std::string_view note) {
    // A problem takes the zoom's place. The note goes in front, so note "Saved" with no problem
    // gives "Saved — Zoom …".
    std::string text = !problem.empty() ? std::string(problem) : "Zoom " + zoom.Text();
    return note.empty() ? text : std::string(note) + " — " + text;
}

std::string MapCellWords(const MapSnapshot* saved, int x, int y) {
    return SavedMapCell(saved, x, y, nullptr);
}

std::string MapCellWords(const MapSnapshot& saved, const CellExplainer& explainer, int x, int y) {
    return SavedMapCell(&saved, x, y, &explainer);
}

std::string PictureCellWords(const ClassMap* classes, const MapSnapshot* saved, bool fromPicture,
                             int x, int y, std::optional<StrayColour> stray) {
    std::string text = Where(x, y);
    if (classes && classes->Holds(x, y)) {
        text += ClassWords(classes->At(x, y));
        if (stray)
            text += ": " + std::to_string(stray->red) + "," + std::to_string(stray->green) + "," +
                    std::to_string(stray->blue) + " matches no class, nearest " +
                    ClassName(NearestClass(stray->red, stray->green, stray->blue));
        // SavedCell's words begin with a space, so the result reads "... nearest NAME; tile 3:
        // RULE" with a stray colour and "(x, y) class C tile 3: RULE" without one. No explainer is
        // passed here.
        if (saved && fromPicture) text += (stray ? ";" : "") + SavedCell(*saved, x, y);
    }
    return text;
}

bool SavedIsPicture(const ClassMap* classes, std::optional<std::string_view> pictureName,
                    const MapSnapshot& saved) {
    // With no pictureName, the file name is not compared, only the size and the classes.
    return classes != nullptr && classes->width == saved.width && classes->height == saved.height &&
           classes->classes == saved.classes && (!pictureName || *pictureName == saved.pictureName);
}

} // namespace korvane::app
