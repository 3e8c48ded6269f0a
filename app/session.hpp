#pragma once

// The window's session, without any toolkit: the open picture and its reload, the save
// with its proposals and refusals, the export to Tiled, the tileset choice and the log.
// A face (face.hpp) draws it and asks for it; every decision and every word is here.

#include "atomic_save.hpp"
#include "bitmap.hpp"
#include "face.hpp"
#include "folder_lock.hpp"
#include "map_snapshot.hpp"
#include "tiled_template.hpp"
#include "tileset.hpp"

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvane::app {

// The text an error display shows: the message, with a full stop added when it is not
// empty and its last character sorts after '.'.
std::string ErrorText(const std::string& message);

class Session {
  public:
    // face must outlive the session; it is not called from the constructor.
    explicit Session(Face& face);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The actions a window's menu offers. Each throws, having written nothing, when it
    // is refused or fails; Guarded shows that and the session goes on.

    // Asks for a picture (offering the one last confirmed) and opens it.
    void Open();
    // Reads the picture at path (bytes), logging "File opened : <path>", its size, then
    // a "Warning : " line per finding; an empty file is a picture of 0 × 0. The picture
    // is then watched. A picture that does not read leaves the one before.
    void OpenPicture(const std::string& path);
    // The program's arguments (bytes, its name first): the picture to open, if any. With
    // live, the picture is then saved on change (StartLive) to the picture's own name
    // with ".bin", at the seed given as text, else the clock's, with the variants given
    // as text ("scan" or "local"), else the session's.
    void Start(const std::vector<std::string>& arguments, bool live = false,
               const std::optional<std::string>& seed = std::nullopt,
               const std::optional<std::string>& variants = std::nullopt);
    // Asks where to save the map of the open picture, offering SaveProposal, or the
    // picture's folder alone when there is none. Refuses a target that is the picture or
    // the tileset; asks before replacing a file other than the one the dialog asked
    // about; waits for another Korvane call writing in the folder.
    void Save();
    // The map file a save of the open picture proposes: the file the last save of this
    // picture wrote, else the picture's own name with ".bin"; nothing when the save would
    // refuse that name (it is the picture or the tileset) or no picture is open.
    std::optional<std::string> SaveProposal() const;
    // Asks where to export the last save's map as a Tiled map, offering the saved map's
    // name in the format chosen last, and writes it with the template beside it (both or
    // neither) unless a tileset file is chosen. A template the user painted is kept and
    // referred to as it is.
    void ExportToTiled();
    // "Save on Change" turned on: saves at once, from the map state's start, to the last
    // target chosen for this picture (asking with the save dialog when there is none),
    // with the clock's seed, or seed when given; then every change of the picture saves
    // again at that seed (PictureChanged). Throws, staying off, when that save is refused
    // or fails.
    void StartLive(std::optional<std::uint32_t> seed = std::nullopt);
    // The same to target as a chosen name, without a dialog (korvane --live).
    void StartLive(const std::string& chosen, std::optional<std::uint32_t> seed);
    void StopLive();
    // The window closes: a Tiled map still due after a redraw is written now.
    void Close();
    bool Live() const { return live_.has_value(); }
    // Where the draws of every save from now on come from, the save on change's among
    // them ("Local Variants"); scan until chosen.
    void SetVariants(Variants variants) { variants_ = variants; }
    Variants VariantsMode() const { return variants_; }
    // The map file korvane --live saves to: the picture's own name with ".bin".
    std::string ProposedTarget() const;

    // Asks for the tileset, then uses it (UseTileset). A choice refused is shown as an
    // error and asked again, the dialog opened on it as it was given, until one is taken
    // or the dialog is cancelled.
    void ChooseTileset();
    // Uses choice from now on, logging its line and the tiles the saved map lacks in it.
    // A file that does not load leaves the tileset before in place.
    void UseTileset(const TilesetChoice& choice);

    // Runs handler; an error that escapes it goes to the face's error display, and the
    // session carries on with whatever state the handler left.
    template <typename Handler> void Guarded(Handler handler) {
        try {
            handler();
        } catch (const std::exception& error) {
            ShowError(error);
        }
    }
    // The error as the display shows it: escaped as the log is, with ErrorText's stop.
    void ShowError(const std::exception& error);

    // The picture read again after its file changed; false, saying nothing, when it does
    // not read (yet), say a writer is not done, or the file is empty for a moment. Live,
    // the map is then saved again; a live save that fails is a "Warning : " line and a
    // note in the status line, and the next change tries again.
    bool Reload();
    // The last Reload's reason, as a "Warning : " line and the note, without a box that
    // would wait: the picture read before is kept, and the next change is read again.
    void ReloadFailed();
    // What the status line adds while it holds: why the picture's file did not read
    // again, escaped as the log is; empty once a picture is read.
    const std::string& Note() const { return note_; }
    // A "Warning : " line and the note, until the next picture read: the picture's file
    // is not followed, or not yet again.
    void WatchWarning(const std::string& why);

    // Appends line to the log, file names in it escaped.
    void Log(const std::string& line);
    // Says that a save waits for another Korvane call's files in folder.
    void LogWaiting(const std::string& folder);
    // A "Warning : " line for each tile of the last save's map the tileset lacks.
    void LogMissingTiles();

    // The picture open (0 × 0 before any); its path as opened, empty before any.
    const Bitmap& Picture() const { return *picture_; }
    const std::string& PicturePath() const { return picturePath_; }
    // The map as the last save wrote it; empty before the first save.
    const std::optional<MapSnapshot>& SavedMap() const { return savedMap_; }
    // The saved map while it was saved from the open picture, else null: the Map view
    // shows no other picture's map.
    const MapSnapshot* ShownMap() const;
    // Whether the picture changed after the map shown was saved, with no good live save
    // since (a live save that failed leaves the map shown another picture's).
    bool Stale() const;
    // The status line's seed words: the seed, and whether korvane-convert --seed makes
    // this map or how many cells hold tiles kept from earlier saves; then what is stale
    // and the last live save's failure.
    std::string SeedWords() const;
    // The tileset chosen, its tiles, and its name as the log line naming it calls it.
    const TilesetChoice& Tileset() const { return choice_; }
    const render::Tileset& CurrentTileset() const;
    std::string TilesetName() const;

  private:
    struct Export {
        std::string path;
        TiledFormat format = TiledFormat::Tmx;
        TiledTileset tileset;
        std::vector<std::uint8_t> templatePng; // empty for a tileset file of the user's
        std::vector<std::string> written;      // the map, then the template when written by code
    };
    // The files an export of the saved map to path writes.
    Export PlanExport(const std::string& path, TiledFormat format) const;
    // Stages export once its folders are locked; returns what was where the template goes.
    TemplateFound StageExport(FileTransaction& files, Export& plan, const MapSnapshot& map) const;
    void LogExport(const Export& plan, TemplateFound found, const MapSnapshot& map);
    // One live save: the map from the map state's start at the live seed, shown; then,
    // once the screen shows it, the Tiled map last exported for this picture.
    void LiveSave();
    // The same, throwing what fails before the map file is in place.
    void WriteLive();
    // The Tiled map of the last live save, if it is still to be written; a failure is a
    // "Warning : " line and the status line's note, as a live save's.
    void WriteLaterTiled();
    // Keeps the map of a save to target at seed as the one saved.
    void Keep(const std::string& target, std::uint32_t seed, Variants variants, int kept);
    // The save that turns live on, then live with its seed.
    void BeginLive(const std::string& chosen, std::optional<std::uint32_t> seed);
    // The save dialog offering SaveProposal (the folder alone when there is none); the
    // name chosen once it is neither refused nor a replacement declined.
    std::optional<std::string> AskSaveTarget();
    // Cells of the map saved whose tiles a conversion from the map state's start at its
    // seed would not give; the map state is left as it was.
    int KeptCells(std::uint32_t seed, Variants variants) const;

    // Throws, naming the file, when a path to be written reaches the open picture, the
    // tileset chosen, or a file another of paths reaches; writes nothing.
    void RefuseOwnFiles(const std::vector<std::string>& paths) const;
    // Why file may not be written, after its name (" is the picture itself", " is the
    // tileset"); null when it is neither.
    const char* OwnFile(const FileIdentity& file) const;
    // A picture was read: the note, if any, is over, and the face shows the picture.
    void PictureRead();
    // Asks before a file other than the one the dialog asked about is replaced.
    bool MayReplace(const std::string& chosen, const std::string& target);

    Face& face_;
    std::unique_ptr<Bitmap> picture_ = std::make_unique<Bitmap>();
    std::string picturePath_;
    std::string pictureCanonical_;
    std::string reloadError_;
    std::string note_;
    std::optional<MapSnapshot> savedMap_;
    std::string lastOpened_;
    std::string lastSaved_;
    std::string lastSavedFor_;     // the picture, by its canonical path, lastSaved_ was saved from
    bool lastExportedTmj_ = false; // the format of the last export, .tmx before any
    std::string savedTarget_;      // the map file the last save wrote
    std::string savedFor_;         // the picture, by its canonical path, the saved map is of
    int keptCells_ = 0;            // of the saved map: tiles kept from earlier saves
    bool changedSinceSave_ = false;
    struct LiveState {
        std::string target; // as chosen; the file written is TargetPath of it
        std::uint32_t seed;
    };
    std::optional<LiveState> live_;
    Variants variants_ = Variants::Scan;
    std::string liveProblem_; // the last live save's failure, empty after a good one
    struct LastExport {
        std::string path;
        TiledFormat format;
        std::string picture; // canonical path of the picture its map was saved from
    };
    std::optional<LastExport> lastExport_;
    // The Tiled map of the map file a live save wrote last, written after the redraw under
    // the folder locks that save took, so that no other call comes between the two.
    struct LaterTiled {
        Export plan;
        MapSnapshot map;
        std::unique_ptr<FolderLocks> locks;
    };
    std::optional<LaterTiled> laterTiled_;
    TilesetChoice choice_;
    std::optional<render::Tileset> tileset_; // the file's, when one is chosen
};

} // namespace korvane::app
