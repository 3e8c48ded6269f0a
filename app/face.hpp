#pragma once

#include "tiled_export.hpp"
#include "tileset.hpp"

#include <functional>
#include <optional>
#include <string>

namespace korvane::app {

// The tileset a window draws with and its Tiled export refers to: the template or the
// numbered tileset, both drawn by code, or a PNG file of one's own.
enum class TilesetKind { Template, Numbered, File };

struct TilesetChoice {
    TilesetKind kind = TilesetKind::Template;
    std::string file; // bytes, as the file system names it; empty unless kind is File
    render::TileSize tile{16, 16};
};

// The file dialogs a session asks through.
enum class Ask {
    Open,   // a BMP or PNG picture
    Save,   // the map file (.bin)
    Export, // a Tiled map, with the filters .tmx then .tmj
};

// A path offered to a dialog, or the one it confirmed. Paths are bytes, as the file
// system names them. format is the Export dialog's filter: the one it opens on, and the
// one chosen when it was confirmed; the other dialogs leave it alone.
struct PathAnswer {
    std::string path;
    TiledFormat format = TiledFormat::Tmx;
};

// What a face shows again once the session changed it.
enum class Shown {
    Picture, // the open picture was read (anew)
    Map,     // the saved map or the tileset changed
    Note,    // the status line's note (Session::Note)
    Log,     // now, before the session goes on: it waits and the face answers nothing
};

// What a window (Qt, Win32, a browser page) does for the session: it draws and asks, and
// decides nothing. Every word it shows comes from the session as it is; a face adds no
// full stop, escape or caption text of its own beyond its toolkit's frame.
class Face {
  public:
    virtual ~Face() = default;

    // Shows the dialog for kind, offering offer.path (nothing when empty; a folder alone,
    // with no name, when it ends in a separator) and, for Export, the filter of
    // offer.format. Returns the path confirmed and, for Export, the filter it was
    // confirmed in; nothing when cancelled. Modal: the session waits.
    virtual std::optional<PathAnswer> AskPath(Ask kind, const PathAnswer& offer) = 0;
    // Shows the tileset dialog on current; the choice accepted, or nothing when cancelled.
    virtual std::optional<TilesetChoice> AskTileset(const TilesetChoice& current) = 0;
    // Asks question with Yes and No, No the default; true for Yes.
    virtual bool Confirm(const std::string& question) = 0;
    // Shows text as an error, titled with the program's name, and waits for OK.
    virtual void ShowError(const std::string& text) = 0;
    // Adds one line to the log shown.
    virtual void AppendLog(const std::string& line) = 0;
    virtual void Redraw(Shown what) = 0;
    // Calls done once what was asked to be redrawn so far is on the screen (on the next
    // turn of the event loop after the paint); a face that draws nothing later calls it at
    // once.
    virtual void AfterRedraw(std::function<void()> done) = 0;
    // Watches the picture's file from now on, in place of any file watched before; a
    // change to it once settled calls Session::Reload.
    virtual void WatchPicture(const std::string& path) = 0;
};

} // namespace korvane::app
