#pragma once

#include "face.hpp"

#include <windows.h>

#include <optional>

namespace korvane::win {

// The Tileset dialog, modal over owner, as the Qt face's: a PNG file of one's own (with
// Browse...) and its tile size, or the template or the numbered tileset, 16 × 16.
std::optional<app::TilesetChoice> AskTilesetChoice(HWND owner, const app::TilesetChoice& current);

} // namespace korvane::win
