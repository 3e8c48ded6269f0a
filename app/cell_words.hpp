#pragma once

#include "explain.hpp"
#include "map_snapshot.hpp"
#include "zoom.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvane::app {

// The preview's two views: the open picture, or the map of the last save.
enum class View { Picture, Map };

// What a view says instead of the zoom while it has nothing to show.
inline constexpr char NoPictureWords[] = "No picture is open";
inline constexpr char NothingSavedWords[] = "Nothing has been saved yet";
// What a map saved before its picture changed says.
inline constexpr char StaleWords[] = "the picture changed after this save";

// The seed label: "Seed <seed>" of the last save, "Not saved yet" before one.
std::string SeedWords(const MapSnapshot* saved);

// The status line with no cell under the pointer: the view's problem when it has one,
// else "Zoom <zoom>"; after "<note> — " when there is a note.
std::string IdleWords(std::string_view problem, Zoom zoom, std::string_view note = {});

// "(x, y) class C tile T: RULE" of a cell of the saved map, its class and tile as the
// save made them; the class and the rule only where the save kept them, only "(x, y)"
// outside the map or before a save.
std::string MapCellWords(const MapSnapshot* saved, int x, int y);
// The same words, the rule's from explainer, one made of saved's classes.
std::string MapCellWords(const MapSnapshot& saved, const CellExplainer& explainer, int x, int y);

// A cell's colour that is none of the table's.
struct StrayColour {
    std::uint8_t red, green, blue;
};

// "(x, y) class C" of a cell of the open picture's classes, then for a stray colour
// ": R,G,B matches no class, nearest NAME", followed by the saved map's " tile T: RULE"
// (after a ";" behind a stray colour) when fromPicture (the save was made from this
// picture as it is now); only "(x, y)" outside the picture or without one.
std::string PictureCellWords(const ClassMap* classes, const MapSnapshot* saved, bool fromPicture,
                             int x, int y, std::optional<StrayColour> stray = std::nullopt);

// Whether saved was made from the picture of these classes as it is now: the same
// classes and, when its name is known, the same file name (without folders).
bool SavedIsPicture(const ClassMap* classes, std::optional<std::string_view> pictureName,
                    const MapSnapshot& saved);

} // namespace korvane::app
