/*
 * Runs the window's actions on one open picture: reading it into picture_, converting it through
 * the shared map-state globals and saving the map file, exporting the saved map to Tiled, and
 * choosing the tileset. Saves and exports refuse own files, take FolderLocks, stage into a
 * FileTransaction and commit; Keep records a snapshot tied by canonical path to its picture. Live
 * mode saves again on each reload and holds the last export's rewrite in laterTiled_ until after
 * the redraw. Actions that could change the map file or tileset call WriteLaterTiled first, so a
 * pending Tiled map matches what it was planned for.
 */
#include "session.hpp"

#include "atomic_save.hpp"
#include "cell_words.hpp"
#include "classify.hpp"
#include "escape.hpp"
#include "explain.hpp"
#include "file_stamp.hpp"
#include "folder_lock.hpp"
#include "generate.hpp"
#include "map_file.hpp"
#include "open_bitmap.hpp"
#include "png.hpp"
#include "render_map.hpp"
#include "tiled_export.hpp"
#include "tiled_template.hpp"

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <system_error>

namespace korvane::app {

namespace {

// path made absolute against the working folder, or as it is when that is unknown.
std::string Absolute(const std::string& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    // lexically_normal drops "." and ".." parts on the text alone, without reading the disk:
    // a/./b/../c.png becomes a/c.png.
    return error ? path : absolute.lexically_normal().string();
}

std::string FileName(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

// The map state's start, as korvane-convert has it for picture once it has read it, and
// picture classified.
void FromStart(const Bitmap& picture) {
    // Overwrites the global map state; a caller that needs the earlier state copies it first and
    // puts it back, as KeptCells does.
    ResetForConversion();
    MapWidth = static_cast<std::uint8_t>(picture.Width());
    MapHeight = static_cast<std::uint8_t>(picture.Height());
    Step1Execute(picture.View());
}

} // namespace

std::string ErrorText(const std::string& message) {
    // Unsigned: the last byte of a UTF-8 sequence sorts after '.' as its character does.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + '.';
    // So "file missing" gains a stop, while a message ending in '.', '!', ',' or ')' comes back as
    // it was.
    return message;
}

Session::Session(Face& face) : face_(face) {}

void Session::ShowError(const std::exception& error) {
    face_.ShowError(ErrorText(EscapeText(error.what())));
}

void Session::Log(const std::string& line) { face_.AppendLog(EscapeText(line)); }

void Session::LogWaiting(const std::string& folder) {
    Log("Waiting for another Korvane call writing in " + folder);
    face_.Redraw(Shown::Log); // the face answers nothing until the other call is done
}

void Session::Open() {
    const std::optional<PathAnswer> chosen = face_.AskPath(Ask::Open, {lastOpened_});
    if (!chosen) return;
    // lastOpened_ is set before OpenPicture runs, so a path that then fails to read is still
    // offered next time.
    lastOpened_ = chosen->path;
    OpenPicture(chosen->path);
}

void Session::OpenPicture(const std::string& path) {
    OpenBitmap(
        path, *picture_, [this](const std::string& line) { Log(line); },
        [this](const std::string& finding) { Log("Warning : " + finding); });
    // picturePath_, the canonical path and the watch are set only after OpenBitmap returns, so a
    // throw leaves them on the previous picture.
    picturePath_ = path;
    std::error_code error;
    // weakly_canonical resolves the parts that exist, so two spellings of one picture compare
    // equal in the savedFor_ and lastSavedFor_ tests; on error the path is used as given.
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
    pictureCanonical_ = error ? path : canonical.string();
    // A live target belongs to the picture it was chosen for.
    if (live_ && savedFor_ != pictureCanonical_) StopLive();
    // The same picture opened again may have changed while it was not watched.
    if (savedMap_ && savedFor_ == pictureCanonical_) {
        // The saved map is compared with the classes of the picture as read now; a mismatch marks
        // it changed, which Stale and SeedWords report.
        const ClassMap classes = ClassesOf(picture_->View(), picture_->Width(), picture_->Height());
        if (!SavedIsPicture(&classes, FileName(picturePath_), *savedMap_)) changedSinceSave_ = true;
    }
    face_.WatchPicture(path);
    PictureRead();
}

void Session::Start(const std::vector<std::string>& arguments, bool live,
                    const std::optional<std::string>& seed,
                    const std::optional<std::string>& variants) {
    if (!live && !seed && !variants && arguments.size() > 2)
        throw std::runtime_error("Usage: korvane [PICTURE]");
    // Any live option needs --live and exactly one picture: korvane --seed 5 a.png is refused
    // because live is false.
    if ((live || seed || variants) && (!live || arguments.size() != 2))
        throw std::runtime_error(
            "Usage: korvane --live [--seed N] [--variants scan|local] PICTURE");
    std::optional<Variants> mode;
    if (variants && !(mode = ParseVariants(*variants)))
        throw std::runtime_error("bad variants '" + *variants + "': give scan or local");
    std::optional<std::uint32_t> number;
    if (seed) {
        const std::string& text = *seed;
        std::uint64_t value = 0;
        // At most ten characters keep value from wrapping: ten digits make at most 9999999999, far
        // inside 64 bits, and 4294967296 is then refused below; a non-digit makes whole false, so
        // what it added is never used.
        bool whole = !text.empty() && text.size() <= 10;
        for (const char c : text) {
            whole = whole && c >= '0' && c <= '9';
            value = value * 10 + static_cast<std::uint64_t>(c - '0');
        }
        if (!whole || value > 0xFFFFFFFFu)
            throw std::runtime_error("bad seed '" + text +
                                     "': give a whole number from 0 to 4294967295");
        number = static_cast<std::uint32_t>(value);
    }
    // Set only once both options have parsed, so a refused command line leaves the session's
    // variants unchanged.
    if (mode) variants_ = *mode;
    if (arguments.size() == 2) OpenPicture(arguments[1]);
    if (live) StartLive(ProposedTarget(), number);
}

bool Session::Reload() {
    // A writer that truncates first leaves an empty file for a moment: not a new picture.
    // A FIFO or a device in its place has a size of 0 too.
    const FileStamp stamp = StampOf(picturePath_);
    if (stamp.exists && stamp.size == 0) {
        reloadError_ = picturePath_ + ": the file is empty";
        return false;
    }
    try {
        OpenBitmap(
            picturePath_, *picture_, [this](const std::string& line) { Log(line); },
            [this](const std::string& finding) { Log("Warning : " + finding); });
    } catch (const std::exception& e) {
        reloadError_ = e.what();
        return false;
    }
    // Set before the live save: a good one clears it again through Keep, a failed one leaves it so
    // Stale reports the map.
    if (savedFor_ == pictureCanonical_) changedSinceSave_ = true;
    // The map file is on disk before the screen shows the picture.
    if (live_) LiveSave();
    PictureRead();
    return true;
}

void Session::ReloadFailed() {
    const std::string why = reloadError_ + "; the picture read before is kept";
    Log("Warning : " + why);
    note_ = EscapeText(why);
    face_.Redraw(Shown::Note);
}

void Session::WatchWarning(const std::string& why) {
    Log("Warning : " + why);
    note_ = EscapeText(why);
    face_.Redraw(Shown::Note);
}

void Session::PictureRead() {
    if (!note_.empty()) {
        note_.clear();
        face_.Redraw(Shown::Note);
    }
    face_.Redraw(Shown::Picture);
}

const char* Session::OwnFile(const FileIdentity& file) const {
    // Files are compared by FileIdentity, not path text; the tileset is checked only when a file
    // was loaded, since the templates have no file.
    if (!picturePath_.empty() && ExistingFile(picturePath_) == file)
        return " is the picture itself";
    if (tileset_ && ExistingFile(choice_.file) == file) return " is the tileset";
    return nullptr;
}

void Session::RefuseOwnFiles(const std::vector<std::string>& paths) const {
    std::vector<FileIdentity> files;
    // Each path is checked against the session's own files, then against every earlier path:
    // {a.tmx, b.tmx, a.tmx} fails on the third, naming the first and the third.
    for (const std::string& path : paths) {
        const FileIdentity file = ReplaceableFile(path);
        if (const char* why = OwnFile(file)) throw std::runtime_error(path + why);
        for (std::size_t i = 0; i < files.size(); ++i)
            if (files[i] == file)
                throw std::runtime_error(paths[i] + " and " + path + " are one file");
        files.push_back(file);
    }
}

// The dialog asked about the chosen path; the file written may be another one.
bool Session::MayReplace(const std::string& chosen, const std::string& target) {
    std::error_code error;
    // When the target is the chosen name, the dialog has already asked; otherwise an existing
    // target needs its own question. An error from exists counts as no file.
    if (target == chosen || !std::filesystem::exists(target, error)) return true;
    return face_.Confirm(FileName(target) + " already exists. Do you want to replace it?");
}

std::optional<std::string> Session::SaveProposal() const {
    if (picturePath_.empty()) return std::nullopt;
    // A name confirmed for another picture is not offered: Enter would replace its map.
    std::string offer = lastSaved_;
    // lastSaved_ is offered only when it was chosen for this picture, compared by canonical path;
    // otherwise the picture's own absolute name goes through TargetPath.
    if (lastSavedFor_ != pictureCanonical_ || offer.empty())
        offer = TargetPath(Absolute(picturePath_));
    std::optional<FileIdentity> file;
    try {
        file = ReplaceableFile(offer);
    } catch (const std::exception&) {
        return offer; // not one of its own files: the save says what keeps it from there
    }
    // A proposal that is the picture or the tileset yields nothing, so AskSaveTarget opens the
    // dialog on the folder instead.
    if (OwnFile(*file)) return std::nullopt;
    return offer;
}

std::optional<std::string> Session::AskSaveTarget() {
    const std::optional<std::string> proposal = SaveProposal();
    const std::string offer =
        proposal ? *proposal
                 : (std::filesystem::path(Absolute(picturePath_)).parent_path() / "").string();
    const std::optional<PathAnswer> chosen = face_.AskPath(Ask::Save, {offer});
    if (!chosen) return std::nullopt;
    const std::string target = TargetPath(chosen->path);
    // Offered again is the file the save writes, not the name as typed.
    lastSaved_ = target;
    lastSavedFor_ = pictureCanonical_;
    // lastSaved_ is recorded before the refusal and the question, so a target refused or declined
    // here is still what SaveProposal weighs next time.
    RefuseOwnFiles({target});
    if (!MayReplace(chosen->path, target)) return std::nullopt;
    // The name as chosen is returned, not the target; callers apply TargetPath to it themselves.
    return chosen->path;
}

void Session::Save() {
    if (picturePath_.empty()) throw std::runtime_error("No picture is open");
    // Before another map can take the map file's place.
    WriteLaterTiled();
    const std::optional<std::string> chosen = AskSaveTarget();
    if (!chosen) return;
    const std::string target = TargetPath(*chosen);
    FolderLocks locks;
    locks.Take({target}, [this](const std::string& folder) { LogWaiting(folder); });
    const SaveResult saved = SaveToBinary(
        *chosen, picture_->View(), [this](const std::string& line) { Log(line); }, std::nullopt,
        variants_);
    // -1 asks Keep to count kept cells with KeptCells; a live save passes 0, having converted from
    // the map state's start.
    Keep(saved.target, saved.seed, variants_, -1);
    LogMissingTiles();
    face_.Redraw(Shown::Map);
}

void Session::Keep(const std::string& target, std::uint32_t seed, Variants variants, int kept) {
    savedMap_ = TakeSnapshot(seed, FileName(picturePath_), variants);
    savedTarget_ = target;
    savedFor_ = pictureCanonical_;
    changedSinceSave_ = false;
    // A negative kept means count them now; KeptCells replays the conversion and restores the
    // grids, so the global state stays the save's.
    keptCells_ = kept >= 0 ? kept : KeptCells(seed, variants);
}

int Session::KeptCells(std::uint32_t seed, Variants variants) const {
    // The map state as this save left it, for the saves after it.
    const std::uint8_t width = MapWidth, height = MapHeight;
    // Copies of the three grids, put back below so the saved state survives the replay.
    const auto classes = std::make_unique<Grid>(ClassGrid);
    const auto tiles = std::make_unique<Grid>(TileGrid);
    const auto rules = std::make_unique<Grid>(RuleGrid);
    FromStart(*picture_);
    Step2Execute(seed, variants);
    int kept = 0;
    // Only the saved width × height is compared: for a 3 × 2 map where two tiles differ from the
    // replay's, kept is 2.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            kept += TileGrid[CellIndex(x, y)] != (*tiles)[CellIndex(x, y)];
    MapWidth = width;
    MapHeight = height;
    ClassGrid = *classes;
    TileGrid = *tiles;
    RuleGrid = *rules;
    return kept;
}

std::string Session::ProposedTarget() const { return TargetPath(Absolute(picturePath_)); }

void Session::StartLive(std::optional<std::uint32_t> seed) {
    if (picturePath_.empty()) throw std::runtime_error("No picture is open");
    // A target chosen earlier for this picture is reused without a dialog, but is still refused if
    // it is now the picture or the tileset.
    if (lastSavedFor_ == pictureCanonical_ && !lastSaved_.empty()) {
        RefuseOwnFiles({lastSaved_});
        BeginLive(lastSaved_, seed);
        return;
    }
    // Asked as the save asks.
    if (const std::optional<std::string> chosen = AskSaveTarget()) BeginLive(*chosen, seed);
}

void Session::StartLive(const std::string& chosen, std::optional<std::uint32_t> seed) {
    if (picturePath_.empty()) throw std::runtime_error("No picture is open");
    RefuseOwnFiles({TargetPath(chosen)});
    // Recorded as a confirmed save target, so a later Save or StartLive offers it for this
    // picture.
    lastSaved_ = TargetPath(chosen);
    lastSavedFor_ = pictureCanonical_;
    BeginLive(chosen, seed);
}

void Session::BeginLive(const std::string& chosen, std::optional<std::uint32_t> seed) {
    WriteLaterTiled(); // of the map file the last live save wrote, maybe another one
    // live_ is set before WriteLive, which reads its target and seed; without a seed the clock's
    // TimeSeed is used.
    live_ = LiveState{chosen, seed.value_or(TimeSeed())};
    liveProblem_.clear();
    try {
        WriteLive();
    } catch (...) {
        // A failed first save turns live off again and redraws, then rethrows for Guarded to show.
        live_.reset();
        face_.Redraw(Shown::Map);
        throw;
    }
    if (laterTiled_) face_.AfterRedraw([this] { WriteLaterTiled(); });
}

void Session::StopLive() {
    // Written first, while the locks the last live save took are still held with it.
    WriteLaterTiled();
    live_.reset();
    liveProblem_.clear();
    face_.Redraw(Shown::Map);
}

void Session::LiveSave() {
    try {
        WriteLive();
        liveProblem_.clear();
    } catch (const std::exception& error) {
        // The failure is kept for SeedWords and the redraw shows it; Reload still goes on to show
        // the picture.
        liveProblem_ = error.what();
        Log("Warning : " + liveProblem_);
        face_.Redraw(Shown::Map);
        return;
    }
    // A .tmj alone costs some 15 ms: not before the map is on the screen.
    if (laterTiled_) face_.AfterRedraw([this] { WriteLaterTiled(); });
}

void Session::WriteLive() {
    const std::string target = TargetPath(live_->target);
    std::optional<Export> tiled;
    // The last export is redone only when it was of this picture's map; its files join the map
    // file in the refusal and the locks.
    if (lastExport_ && lastExport_->picture == pictureCanonical_)
        tiled = PlanExport(lastExport_->path, lastExport_->format);
    std::vector<std::string> written{target};
    if (tiled) written.insert(written.end(), tiled->written.begin(), tiled->written.end());
    RefuseOwnFiles(written);
    // The Tiled map's folders too: kept locked until it is written after the redraw.
    auto locks = std::make_unique<FolderLocks>();
    locks->Take(written, [this](const std::string& folder) { LogWaiting(folder); });
    // From the map state's start, as korvane-convert --seed makes it.
    FromStart(*picture_);
    Step2Execute(live_->seed, variants_);
    // The map file is staged, checked under the locks with CheckUnchanged, then committed; a throw
    // anywhere here leaves laterTiled_ as it was.
    FileTransaction files;
    files.Stage(target, MapBytes());
    locks->CheckUnchanged(target);
    files.Commit();
    Log("File saved : " + target);
    Keep(target, live_->seed, variants_, 0);
    LogMissingTiles();
    // The map file on disk is this one from now on: an earlier save's Tiled map still to
    // be written would be of another map.
    laterTiled_.reset();
    // *savedMap_ is the snapshot Keep just took, and the locks move along so they stay held until
    // the Tiled map is written.
    if (tiled) laterTiled_ = LaterTiled{std::move(*tiled), *savedMap_, std::move(locks)};
    face_.Redraw(Shown::Map);
}

void Session::Close() { WriteLaterTiled(); }

void Session::WriteLaterTiled() {
    if (!laterTiled_) return; // written already
    // Moved out and cleared before writing, so a failure is not retried and the AfterRedraw call
    // after an earlier write finds nothing.
    LaterTiled later = std::move(*laterTiled_);
    laterTiled_.reset();
    try {
        FileTransaction files;
        const TemplateFound found = StageExport(files, later.plan, later.map);
        for (const std::string& file : later.plan.written) later.locks->CheckUnchanged(file);
        files.Commit();
        later.locks.reset();
        LogExport(later.plan, found, later.map);
    } catch (const std::exception& error) {
        // Reported as a live save failure; the map file itself was already committed by WriteLive.
        liveProblem_ = error.what();
        Log("Warning : " + liveProblem_);
        face_.Redraw(Shown::Map);
    }
}

const MapSnapshot* Session::ShownMap() const {
    return savedMap_ && savedFor_ == pictureCanonical_ ? &*savedMap_ : nullptr;
}

bool Session::Stale() const {
    // Live with a good last save, the map tracks the picture, so it is not stale even while
    // changedSinceSave_ is set.
    return ShownMap() && changedSinceSave_ && (!live_ || !liveProblem_.empty());
}

std::string Session::SeedWords() const {
    const MapSnapshot* shown = ShownMap();
    if (shown == nullptr) return app::SeedWords(nullptr);
    const std::string seed = std::to_string(shown->seed);
    const bool local = shown->variants == Variants::Local;
    std::string words = "Seed " + seed + (local ? ", local variants: " : ": ");
    // With seed 42, local variants and keptCells_ 0 the words are "Seed 42, local variants:
    // korvane-convert --seed 42 --variants local makes this map"; with 1 kept cell, "Seed 42,
    // local variants: 1 cell holds a tile kept from earlier saves".
    if (keptCells_ == 0)
        words += "korvane-convert --seed " + seed + (local ? " --variants local" : "") +
                 " makes this map";
    else
        words += std::to_string(keptCells_) +
                 (keptCells_ == 1 ? " cell holds a tile" : " cells hold tiles") +
                 " kept from earlier saves";
    if (Stale()) words += std::string("; ") + StaleWords;
    if (live_ && !liveProblem_.empty()) words += "; the save on change failed: " + liveProblem_;
    return words;
}

void Session::ExportToTiled() {
    if (!savedMap_) throw std::runtime_error("Nothing has been saved yet");
    WriteLaterTiled();
    // The saved map's name, not the last export's: that one belongs to another map.
    const TiledFormat last = lastExportedTmj_ ? TiledFormat::Tmj : TiledFormat::Tmx;
    const std::optional<PathAnswer> chosen =
        face_.AskPath(Ask::Export, {TiledMapPath(Absolute(savedTarget_), last), last});
    if (!chosen) return;
    // A name without the extension takes the one of the filter chosen.
    std::optional<TiledFormat> format = TiledFormatOf(chosen->path);
    std::string path = chosen->path;
    // plan.tmj keeps its own format; plan typed with the Tmj filter becomes plan.tmj.
    if (!format) {
        format = chosen->format;
        path += *format == TiledFormat::Tmj ? ".tmj" : ".tmx";
    }
    lastExportedTmj_ = *format == TiledFormat::Tmj;

    Export plan = PlanExport(path, *format);
    RefuseOwnFiles(plan.written);
    // MayReplace compares the typed name with the path written, so a name that gained an extension
    // gets its own question.
    if (!MayReplace(chosen->path, path)) return;

    // The map and the template it refers to are replaced together or not at all, and
    // apart from any other Korvane call's files.
    FolderLocks locks;
    locks.Take(plan.written, [this](const std::string& folder) { LogWaiting(folder); });
    FileTransaction files;
    const TemplateFound found = StageExport(files, plan, *savedMap_);
    for (const std::string& file : plan.written) locks.CheckUnchanged(file);
    files.Commit();
    // Which save's map this is, when it is not the open picture's as it is now.
    const std::string which = "The map exported is the one saved to " + savedTarget_ +
                              " with seed " + std::to_string(savedMap_->seed) +
                              (savedMap_->variants == Variants::Local ? " and local variants" : "");
    if (savedFor_ != pictureCanonical_)
        Log(which + "; it was saved from " + savedMap_->pictureName);
    else if (Stale()) Log(which + "; the picture changed after this save");
    LogExport(plan, found, *savedMap_);
    // The export remembers the saved map's picture, so WriteLive redoes it only for that picture.
    lastExport_ = LastExport{path, *format, savedFor_};
}

Session::Export Session::PlanExport(const std::string& path, TiledFormat format) const {
    Export plan{path, format, {}, {}, {}};
    // Image sizes come from the current sheet; a user's tileset file is referred to as is, while a
    // template's PNG bytes are written beside the map under a fixed name.
    const render::Tileset& sheet = CurrentTileset();
    plan.tileset = {
        {}, sheet.Picture().width, sheet.Picture().height, sheet.Tile().width, sheet.Tile().height};
    if (tileset_) {
        plan.tileset.image = choice_.file;
    } else {
        const bool numbered = choice_.kind == TilesetKind::Numbered;
        plan.templatePng = numbered ? render::NumberedSheetPng() : render::TemplateSheetPng();
        plan.tileset.image =
            TemplateTilesetPath(path, numbered ? NumberedTilesetName : TemplateTilesetName);
    }
    plan.written = plan.templatePng.empty() ? std::vector<std::string>{path}
                                            : std::vector<std::string>{path, plan.tileset.image};
    return plan;
}

TemplateFound Session::StageExport(FileTransaction& files, Export& plan,
                                   const MapSnapshot& map) const {
    const render::Tileset& sheet = CurrentTileset();
    // With no template to write there is nothing to find; when FindTemplate reports one the user
    // painted, its real size replaces the sheet's in the tileset entry.
    const TemplateFound found = plan.templatePng.empty()
                                    ? TemplateFound::InPlace
                                    : FindTemplate(plan.tileset.image, plan.templatePng, sheet);
    if (found == TemplateFound::Painted) {
        const png::Dimensions size = render::ReadTilesetSize(plan.tileset.image, sheet.Tile());
        plan.tileset.imageWidth = size.width;
        plan.tileset.imageHeight = size.height;
    }
    // The template path goes in only when a template is involved, and its bytes are written only
    // when found is Write.
    StageTiledExport(files, {plan.templatePng.empty() ? nullptr : &plan.tileset.image,
                             found == TemplateFound::Write,
                             plan.templatePng,
                             {{plan.format, plan.path}},
                             &map,
                             plan.tileset});
    return found;
}

void Session::LogExport(const Export& plan, TemplateFound found, const MapSnapshot& map) {
    if (found == TemplateFound::Write) Log("File saved : " + plan.tileset.image);
    if (found == TemplateFound::Painted) {
        Log(PaintedTemplateLine(plan.tileset.image));
        for (const render::MissingTile& missing :
             render::MissingTiles(map, plan.tileset.TileCount()))
            Log("Warning : " + render::Describe(missing, plan.tileset.image, MissingInTiledMaps));
    }
    Log("File exported : " + plan.path);
}

void Session::ChooseTileset() {
    TilesetChoice offer = choice_;
    offer.tile = CurrentTileset().Tile();
    // Loops until a tileset loads or the dialog is cancelled, opening the dialog on the current
    // tile size first.
    for (;;) {
        const std::optional<TilesetChoice> chosen = face_.AskTileset(offer);
        if (!chosen) return;
        try {
            UseTileset(*chosen);
            return;
        } catch (const std::exception& error) {
            ShowError(error);
            offer = *chosen; // what was typed, to be put right
        }
    }
}

void Session::UseTileset(const TilesetChoice& choice) {
    WriteLaterTiled(); // with the tileset it was planned for
    switch (choice.kind) {
    case TilesetKind::Template:
    case TilesetKind::Numbered:
        tileset_.reset();
        choice_ = {choice.kind, {}, {16, 16}};
        break;
    case TilesetKind::File:
        // A tileset that does not load leaves the one before in place.
        tileset_.emplace(render::LoadTileset(choice.file, choice.tile));
        choice_ = choice;
        break;
    }
    const render::Tileset& tileset = CurrentTileset();
    Log("Tileset : " + TilesetName() + ", " + std::to_string(tileset.Columns()) + " × " +
        std::to_string(tileset.Rows()) + " tiles of " + std::to_string(tileset.Tile().width) +
        " × " + std::to_string(tileset.Tile().height) + " pixels");
    LogMissingTiles();
    face_.Redraw(Shown::Map);
}

const render::Tileset& Session::CurrentTileset() const {
    if (tileset_) return *tileset_;
    return choice_.kind == TilesetKind::Numbered ? render::NumberedTileset()
                                                 : render::TemplateTileset();
}

std::string Session::TilesetName() const {
    switch (choice_.kind) {
    case TilesetKind::Template: return "the template";
    case TilesetKind::Numbered: return "the numbered template";
    case TilesetKind::File: return choice_.file;
    }
    return {};
}

void Session::LogMissingTiles() {
    if (!savedMap_) return;
    const render::Tileset& tileset = CurrentTileset();
    // Checked against the current tileset's tile count, so a change of tileset can add or clear
    // these warnings.
    for (const render::MissingTile& missing : render::MissingTiles(*savedMap_, tileset.TileCount()))
        Log("Warning : " + render::Describe(missing, tileset));
}

} // namespace korvane::app
