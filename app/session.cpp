#include "session.hpp"

#include "atomic_save.hpp"
#include "escape.hpp"
#include "file_stamp.hpp"
#include "folder_lock.hpp"
#include "map_file.hpp"
#include "open_bitmap.hpp"
#include "png.hpp"
#include "render_map.hpp"
#include "tiled_export.hpp"
#include "tiled_template.hpp"

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace korvane::app {

namespace {

// path made absolute against the working folder, or as it is when that is unknown.
std::string Absolute(const std::string& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
}

std::string FileName(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

} // namespace

std::string ErrorText(const std::string& message) {
    // Unsigned: the last byte of a UTF-8 sequence sorts after '.' as its character does.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + '.';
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
    lastOpened_ = chosen->path;
    OpenPicture(chosen->path);
}

void Session::OpenPicture(const std::string& path) {
    OpenBitmap(
        path, *picture_, [this](const std::string& line) { Log(line); },
        [this](const std::string& finding) { Log("Warning : " + finding); });
    picturePath_ = path;
    std::error_code error;
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
    pictureCanonical_ = error ? path : canonical.string();
    face_.WatchPicture(path);
    face_.Redraw(Shown::Picture);
}

void Session::Start(const std::vector<std::string>& arguments) {
    if (arguments.size() > 2) throw std::runtime_error("Usage: korvane [PICTURE]");
    if (arguments.size() == 2) OpenPicture(arguments[1]);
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
    face_.Redraw(Shown::Picture);
    return true;
}

void Session::ReloadFailed() {
    ShowError(std::runtime_error(reloadError_ + "; the picture read before is kept"));
}

void Session::RefuseOwnFiles(const std::vector<std::string>& paths) const {
    const std::optional<FileIdentity> picture =
        picturePath_.empty() ? std::nullopt : ExistingFile(picturePath_);
    const std::optional<FileIdentity> tileset =
        tileset_ ? ExistingFile(choice_.file) : std::nullopt;
    std::vector<FileIdentity> files;
    for (const std::string& path : paths) {
        const FileIdentity file = ReplaceableFile(path);
        if (picture == file) throw std::runtime_error(path + " is the picture itself");
        if (tileset == file) throw std::runtime_error(path + " is the tileset");
        for (std::size_t i = 0; i < files.size(); ++i)
            if (files[i] == file)
                throw std::runtime_error(paths[i] + " and " + path + " are one file");
        files.push_back(file);
    }
}

// The dialog asked about the chosen path; the file written may be another one.
bool Session::MayReplace(const std::string& chosen, const std::string& target) {
    std::error_code error;
    if (target == chosen || !std::filesystem::exists(target, error)) return true;
    return face_.Confirm(FileName(target) + " already exists. Do you want to replace it?");
}

void Session::Save() {
    if (picturePath_.empty()) throw std::runtime_error("No picture is open");
    // A name confirmed for another picture is not offered: Enter would replace its map.
    std::string offer = lastSaved_;
    if (lastSavedFor_ != pictureCanonical_ || offer.empty())
        offer = TargetPath(Absolute(picturePath_));
    const std::optional<PathAnswer> chosen = face_.AskPath(Ask::Save, {offer});
    if (!chosen) return;
    const std::string target = TargetPath(chosen->path);
    // Offered again is the file the save writes, not the name as typed.
    lastSaved_ = target;
    lastSavedFor_ = pictureCanonical_;
    RefuseOwnFiles({target});
    if (!MayReplace(chosen->path, target)) return;
    FolderLocks locks;
    locks.Take({target}, [this](const std::string& folder) { LogWaiting(folder); });
    const SaveResult saved = SaveToBinary(chosen->path, picture_->View(),
                                          [this](const std::string& line) { Log(line); });
    savedMap_ = TakeSnapshot(saved.seed, FileName(picturePath_));
    savedTarget_ = saved.target;
    LogMissingTiles();
    face_.Redraw(Shown::Map);
}

void Session::ExportToTiled() {
    if (!savedMap_) throw std::runtime_error("Nothing has been saved yet");
    // The saved map's name, not the last export's: that one belongs to another map.
    const TiledFormat last = lastExportedTmj_ ? TiledFormat::Tmj : TiledFormat::Tmx;
    const std::optional<PathAnswer> chosen =
        face_.AskPath(Ask::Export, {TiledMapPath(Absolute(savedTarget_), last), last});
    if (!chosen) return;
    // A name without the extension takes the one of the filter chosen.
    std::optional<TiledFormat> format = TiledFormatOf(chosen->path);
    std::string path = chosen->path;
    if (!format) {
        format = chosen->format;
        path += *format == TiledFormat::Tmj ? ".tmj" : ".tmx";
    }
    lastExportedTmj_ = *format == TiledFormat::Tmj;

    const render::Tileset& sheet = CurrentTileset();
    TiledTileset tileset{
        {}, sheet.Picture().width, sheet.Picture().height, sheet.Tile().width, sheet.Tile().height};
    std::vector<std::uint8_t> templatePng;
    if (tileset_) {
        tileset.image = choice_.file;
    } else {
        const bool numbered = choice_.kind == TilesetKind::Numbered;
        templatePng = numbered ? render::NumberedSheetPng() : render::TemplateSheetPng();
        tileset.image =
            TemplateTilesetPath(path, numbered ? NumberedTilesetName : TemplateTilesetName);
    }
    const std::vector<std::string> written = templatePng.empty()
                                                 ? std::vector<std::string>{path}
                                                 : std::vector<std::string>{path, tileset.image};
    RefuseOwnFiles(written);
    if (!MayReplace(chosen->path, path)) return;

    // The map and the template it refers to are replaced together or not at all, and
    // apart from any other Korvane call's files.
    FolderLocks locks;
    locks.Take(written, [this](const std::string& folder) { LogWaiting(folder); });
    const TemplateFound found = templatePng.empty()
                                    ? TemplateFound::InPlace
                                    : FindTemplate(tileset.image, templatePng, sheet);
    if (found == TemplateFound::Painted) {
        const png::Dimensions size = render::ReadTilesetSize(tileset.image, sheet.Tile());
        tileset.imageWidth = size.width;
        tileset.imageHeight = size.height;
    }
    FileTransaction files;
    StageTiledExport(files, {templatePng.empty() ? nullptr : &tileset.image,
                             found == TemplateFound::Write,
                             templatePng,
                             {{*format, path}},
                             &*savedMap_,
                             tileset});
    for (const std::string& file : written) locks.CheckUnchanged(file);
    files.Commit();
    if (found == TemplateFound::Write) Log("File saved : " + tileset.image);
    if (found == TemplateFound::Painted) {
        Log(PaintedTemplateLine(tileset.image));
        for (const render::MissingTile& missing :
             render::MissingTiles(*savedMap_, tileset.TileCount()))
            Log("Warning : " + render::Describe(missing, tileset.image, MissingInTiledMaps));
    }
    Log("File exported : " + path);
}

void Session::ChooseTileset() {
    TilesetChoice current = choice_;
    current.tile = CurrentTileset().Tile();
    const std::optional<TilesetChoice> chosen = face_.AskTileset(current);
    if (chosen) UseTileset(*chosen);
}

void Session::UseTileset(const TilesetChoice& choice) {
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
    for (const render::MissingTile& missing : render::MissingTiles(*savedMap_, tileset.TileCount()))
        Log("Warning : " + render::Describe(missing, tileset));
}

} // namespace korvane::app
