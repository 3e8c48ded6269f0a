#include "maindlg.hpp"

#include "aboutdlg.hpp"
#include "application.hpp"
#include "atomic_save.hpp"
#include "classify.hpp"
#include "escape.hpp"
#include "folder_lock.hpp"
#include "generate.hpp"
#include "map_file.hpp"
#include "open_bitmap.hpp"
#include "picture_watch.hpp"
#include "placement.hpp"
#include "png.hpp"
#include "preview.hpp"
#include "render_map.hpp"
#include "tiled_export.hpp"
#include "tilesetdlg.hpp"

#include <QAbstractItemView>
#include <QAction>
#include <QCompleter>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QIcon>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSpinBox>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <array>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "icon/korvane.xpm"

TMainWnd* MainWnd = nullptr;

namespace {

QFileDialog* MakeDialog(QWidget* parent, const QString& filter, QFileDialog::AcceptMode mode) {
    auto* dialog = new QFileDialog(parent);
    // Qt's own dialog behaves alike everywhere and can be driven in tests.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setOption(QFileDialog::ReadOnly, false);
    dialog->setAcceptMode(mode);
    // The open dialog returns a typed name even when no such file exists.
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(korvane::ui::DialogFilter(filter));
    dialog->setDefaultSuffix(QString());
    dialog->setSizeGripEnabled(true);
    // The name completer's list is a window of its own and outlives the dialog otherwise,
    // over the main window, taking the next click and keys.
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog] {
        for (QCompleter* completer : dialog->findChildren<QCompleter*>())
            if (completer->popup()) completer->popup()->hide();
    });
    return dialog;
}

// The first local file a drag carries, as bytes; empty when it carries none (text,
// remote URLs). Read from the raw list: QUrl turns bytes that are not UTF-8 into U+FFFD.
std::string DraggedFile(const QMimeData* mime) {
    if (mime == nullptr || !mime->hasFormat("text/uri-list")) return {};
    for (const QByteArray& entry : mime->data("text/uri-list").split('\n')) {
        QByteArray url = entry.trimmed();
        if (url.size() < 5 || url.left(5).toLower() != "file:") continue; // '#' comments too
        url = url.mid(5);
        const qsizetype end = url.indexOf('?') >= 0 ? url.indexOf('?') : url.indexOf('#');
        if (end >= 0) url.truncate(end);
        if (url.startsWith("//")) {
            const qsizetype slash = url.indexOf('/', 2);
            const QByteArray host = url.mid(2, slash < 0 ? -1 : slash - 2).toLower();
            if (slash < 0 || !(host.isEmpty() || host == "localhost")) continue;
            url = url.mid(slash);
        }
        const QByteArray path = QByteArray::fromPercentEncoding(url);
        if (!path.startsWith('/') || path.contains('\0')) continue;
        return path.toStdString();
    }
    return {};
}

// A file drag taken as a copy, or a link when only that is offered: never as a move,
// which would let the source delete the file. False when neither is offered.
bool AcceptCopy(QDropEvent* event) {
    const Qt::DropActions offered = event->possibleActions();
    if (offered & Qt::CopyAction) event->setDropAction(Qt::CopyAction);
    else if (offered & Qt::LinkAction) event->setDropAction(Qt::LinkAction);
    else return false;
    event->accept();
    return true;
}

// The main window's own place and size, kept wherever they fit on the screen.
constexpr QPoint MainAt(216, 191);
constexpr QSize MainSize(544, 375);

// That place, or the nearest that lies wholly on the screen, in frame margins frame.
korvane::ui::Placement MainPlace(const QWidget* window, QMargins frame) {
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) return {MainAt, MainSize};
    return korvane::ui::FitInto(MainAt, MainSize, frame, screen->availableGeometry());
}

} // namespace

void TMainWnd::RefuseOwnFiles(const std::vector<std::string>& paths) const {
    const std::optional<korvane::FileIdentity> picture =
        picturePath_.empty() ? std::nullopt : korvane::ExistingFile(picturePath_);
    const std::optional<korvane::FileIdentity> tileset =
        tileset_ ? korvane::ExistingFile(korvane::ui::FileNameBytes(tilesetPath_)) : std::nullopt;
    std::vector<korvane::FileIdentity> files;
    for (const std::string& path : paths) {
        const korvane::FileIdentity file = korvane::ReplaceableFile(path);
        if (picture == file) throw std::runtime_error(path + " is the picture itself");
        if (tileset == file) throw std::runtime_error(path + " is the tileset");
        for (std::size_t i = 0; i < files.size(); ++i)
            if (files[i] == file)
                throw std::runtime_error(paths[i] + " and " + path + " are one file");
        files.push_back(file);
    }
}

TMainWnd::TMainWnd(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle("Korvane");
    setWindowIcon(QIcon(QPixmap(korvane_xpm)));
    // The frame is not known yet: corrected once the window is shown and framed.
    const korvane::ui::Placement placed = MainPlace(this, {});
    move(placed.at);
    resize(placed.size);
    QFont font("MS Sans Serif");
    font.setPointSize(8);
    font.setStyleHint(QFont::SansSerif); // stands in where the font is missing
    setFont(font);
    setBackgroundRole(QPalette::Button);
    setAcceptDrops(true);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Installed after the scroll area's own filter, so it sees file drops first.
    Memo1->viewport()->installEventFilter(this);
    setCentralWidget(Memo1);

    MainMenu1 = menuBar();
    File1 = MainMenu1->addMenu("File");
    Open1 = File1->addAction("Open Bitmap...");
    SaveToBinary1 = File1->addAction("Save To Binary...");
    ExportToTiled1 = File1->addAction("Export to Tiled...");
    Quit1 = File1->addAction("Quit");
    View1 = MainMenu1->addMenu("View");
    Preview1 = View1->addAction("Preview");
    Preview1->setCheckable(true);
    Tileset1 = View1->addAction("Tileset...");
    N2 = MainMenu1->addMenu("?");
    About1 = N2->addAction("About...");

    // The actions are reached only through the save; nothing binds them.
    ActionList1 = new QObject(this);
    Step1 = new QAction("Step1", ActionList1);
    Step2 = new QAction("Step2", ActionList1);

    watch_ = new korvane::ui::PictureWatch(this);
    watch_->Settled = [this] { return ReloadPicture(); };
    watch_->StillBad = [this] { ReloadFailed(); };

    using korvane::ui::Guarded;
    connect(Open1, &QAction::triggered, this,
            [this] { Guarded([this] { Open1Click(Open1); }, this); });
    connect(SaveToBinary1, &QAction::triggered, this,
            [this] { Guarded([this] { SaveToBinary1Click(SaveToBinary1); }, this); });
    connect(ExportToTiled1, &QAction::triggered, this,
            [this] { Guarded([this] { ExportToTiled1Click(ExportToTiled1); }, this); });
    connect(Quit1, &QAction::triggered, this, [this] { Quit1Click(Quit1); });
    connect(Preview1, &QAction::triggered, this, [this] { Preview1Click(Preview1); });
    connect(Tileset1, &QAction::triggered, this,
            [this] { Guarded([this] { Tileset1Click(Tileset1); }, this); });
    connect(About1, &QAction::triggered, this, [this] { About1Click(About1); });
    connect(Step1, &QAction::triggered, this,
            [this] { Guarded([this] { korvane::Step1Execute(SourceBitmap->View()); }, this); });
    connect(Step2, &QAction::triggered, this,
            [this] { Guarded([] { korvane::Step2Execute(); }, this); });

    FormCreate(this);
}

TMainWnd::~TMainWnd() {
    // The preview reads this window's members, which go before its children do.
    delete PreviewWnd1;
    PreviewWnd1 = nullptr;
    FormDestroy(this);
}

void TMainWnd::FormCreate(QObject*) { SourceBitmap = std::make_unique<korvane::Bitmap>(); }

void TMainWnd::FormDestroy(QObject*) { SourceBitmap.reset(); }

QFileDialog* TMainWnd::OpenDialog() {
    if (OpenDialog1 == nullptr)
        OpenDialog1 = MakeDialog(
            this, "Pictures (*.bmp *.png)|*.bmp;*.png|Bitmap (*.bmp)|*.bmp|PNG (*.png)|*.png",
            QFileDialog::AcceptOpen);
    return OpenDialog1;
}

QFileDialog* TMainWnd::SaveDialog() {
    if (SaveDialog1 == nullptr)
        SaveDialog1 = MakeDialog(this, "Binary File (*.bin)|*.bin", QFileDialog::AcceptSave);
    return SaveDialog1;
}

QFileDialog* TMainWnd::ExportDialog() {
    if (ExportDialog1 == nullptr)
        ExportDialog1 = MakeDialog(this, "Tiled map (*.tmx)|*.tmx|Tiled JSON map (*.tmj)|*.tmj",
                                   QFileDialog::AcceptSave);
    return ExportDialog1;
}

TTilesetDlg* TMainWnd::TilesetDialog() {
    if (TilesetDialog1 == nullptr) TilesetDialog1 = new TTilesetDlg(this);
    return TilesetDialog1;
}

TPreviewWnd* TMainWnd::Preview() {
    if (PreviewWnd1 == nullptr) {
        TPreviewWnd::Sources sources;
        sources.picture = [this]() -> const korvane::Bitmap* {
            return picturePath_.empty() ? nullptr : SourceBitmap.get();
        };
        sources.pictureName = [this] {
            return std::filesystem::path(picturePath_).filename().string();
        };
        sources.saved = [this]() -> const korvane::MapSnapshot* {
            return SavedMap ? &*SavedMap : nullptr;
        };
        sources.tileset = [this]() -> const korvane::render::Tileset& { return CurrentTileset(); };
        sources.log = [this](const std::string& line) { Log(line); };
        PreviewWnd1 = new TPreviewWnd(std::move(sources), this);
        PreviewWnd1->Closed = [this] { Preview1->setChecked(false); };
    }
    return PreviewWnd1;
}

const korvane::render::Tileset& TMainWnd::CurrentTileset() const {
    if (tileset_) return *tileset_;
    return tilesetChoice_ == TTilesetDlg::Choice::Numbered ? korvane::render::NumberedTileset()
                                                           : korvane::render::TemplateTileset();
}

void TMainWnd::LogWaiting(const std::string& folder) {
    Log("Waiting for another Korvane call writing in " + folder);
    Memo1->repaint(); // the window answers nothing until the other call is done
}

void TMainWnd::Log(const std::string& line) {
    Memo1->appendPlainText(QString::fromStdString(korvane::EscapeText(line)));
}

void TMainWnd::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (placed_) return;
    placed_ = true;
    korvane::ui::OnceExposed(this, [this] {
        const korvane::ui::Placement placed = MainPlace(this, korvane::ui::FrameMargins(this));
        if (placed.size != size()) resize(placed.size);
        if (placed.at != pos()) move(placed.at);
    });
}

QString TMainWnd::AskPath(QFileDialog* dialog, const QString& offer) {
    if (!offer.isEmpty()) {
        dialog->setDirectory(QFileInfo(offer).absolutePath());
        dialog->selectFile(QFileInfo(offer).fileName());
    }
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return {};
    return dialog->selectedFiles().front();
}

void TMainWnd::Open1Click(QObject*) {
    const QString path = AskPath(OpenDialog(), lastOpened_);
    if (path.isEmpty()) return;
    lastOpened_ = path;
    OpenPicture(korvane::ui::FileNameBytes(path));
}

void TMainWnd::OpenPicture(const std::string& path) {
    korvane::OpenBitmap(
        path, *SourceBitmap, [this](const std::string& line) { Log(line); },
        [this](const std::string& finding) { Log("Warning : " + finding); });
    picturePath_ = path;
    std::error_code error;
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
    pictureCanonical_ = error ? path : canonical.string();
    // The watcher takes names only as QString, which not every name survives.
    if (korvane::ui::FitsQString(path)) watch_->Watch(korvane::ui::FileNameText(path));
    else watch_->Stop();
    if (PreviewWnd1) PreviewWnd1->PictureChanged();
}

bool TMainWnd::ReloadPicture() {
    const std::string& path = picturePath_;
    // A writer that truncates first leaves an empty file for a moment: not a new picture.
    const auto stamp = korvane::ui::FileStamp::Of(watch_->Path());
    if (stamp.exists && stamp.size == 0) {
        reloadError_ = path + ": the file is empty";
        return false;
    }
    try {
        korvane::OpenBitmap(
            path, *SourceBitmap, [this](const std::string& line) { Log(line); },
            [this](const std::string& finding) { Log("Warning : " + finding); });
    } catch (const std::exception& error) {
        reloadError_ = error.what();
        return false;
    }
    if (PreviewWnd1) PreviewWnd1->PictureChanged();
    return true;
}

void TMainWnd::ReloadFailed() {
    korvane::ui::ShowError(std::runtime_error(reloadError_ + "; the picture read before is kept"),
                           this);
}

void TMainWnd::SaveToBinary1Click(QObject*) {
    if (picturePath_.empty()) throw std::runtime_error("No picture is open");
    // A name confirmed for another picture is not offered: Enter would replace its map.
    QString offer = lastSaved_;
    if (lastSavedFor_ != pictureCanonical_ || offer.isEmpty()) {
        std::error_code error;
        const std::filesystem::path absolute = std::filesystem::absolute(picturePath_, error);
        offer = korvane::ui::FileNameText(
            korvane::TargetPath(error ? picturePath_ : absolute.lexically_normal().string()));
    }
    const QString chosen = AskPath(SaveDialog(), offer);
    if (chosen.isEmpty()) return;
    const std::string targetBytes = korvane::TargetPath(korvane::ui::FileNameBytes(chosen));
    const QString target = korvane::ui::FileNameText(targetBytes);
    // Offered again is the file the save writes, not the name as typed.
    lastSaved_ = target;
    lastSavedFor_ = pictureCanonical_;
    RefuseOwnFiles({targetBytes});
    if (!MayReplace(chosen, target)) return;
    korvane::FolderLocks locks;
    locks.Take({targetBytes}, [this](const std::string& folder) { LogWaiting(folder); });
    const korvane::SaveResult saved =
        korvane::SaveToBinary(korvane::ui::FileNameBytes(chosen), SourceBitmap->View(),
                              [this](const std::string& line) { Log(line); });
    SavedMap =
        korvane::TakeSnapshot(saved.seed, std::filesystem::path(picturePath_).filename().string());
    savedTarget_ = saved.target;
    LogMissingTiles();
    if (PreviewWnd1) PreviewWnd1->MapChanged();
}

// The dialog asked about the chosen path; the file written may be another one.
bool TMainWnd::MayReplace(const QString& chosen, const QString& target) {
    if (target == chosen || !QFileInfo::exists(target)) return true;
    const auto answer = QMessageBox::question(this, "Korvane",
                                              QFileInfo(target).fileName() +
                                                  " already exists. Do you want to replace it?",
                                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    return answer == QMessageBox::Yes;
}

void TMainWnd::ExportToTiled1Click(QObject*) {
    if (!SavedMap) throw std::runtime_error("Nothing has been saved yet");
    // The saved map's name, not the last export's: that one belongs to another map.
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(savedTarget_, error);
    const QString proposal = korvane::ui::FileNameText(korvane::TiledMapPath(
        error ? savedTarget_ : absolute.lexically_normal().string(),
        lastExportedTmj_ ? korvane::TiledFormat::Tmj : korvane::TiledFormat::Tmx));
    QFileDialog* dialog = ExportDialog();
    dialog->selectNameFilter(dialog->nameFilters().value(lastExportedTmj_ ? 1 : 0));
    const QString chosen = AskPath(dialog, proposal);
    if (chosen.isEmpty()) return;
    // A name without the extension takes the one of the filter chosen.
    auto format = korvane::TiledFormatOf(chosen.toStdString());
    QString target = chosen;
    if (!format) {
        const bool json = ExportDialog1->selectedNameFilter().contains("tmj");
        format = json ? korvane::TiledFormat::Tmj : korvane::TiledFormat::Tmx;
        target += json ? ".tmj" : ".tmx";
    }
    lastExportedTmj_ = *format == korvane::TiledFormat::Tmj;
    const std::string path = korvane::ui::FileNameBytes(target);
    korvane::TiledTileset tileset;
    std::vector<std::uint8_t> templateBytes;
    const korvane::render::Tileset& sheet = CurrentTileset();
    if (tileset_) {
        tileset = {tilesetPath_.toStdString(), tileset_->Picture().width,
                   tileset_->Picture().height, tileset_->Tile().width, tileset_->Tile().height};
    } else {
        const bool numbered = tilesetChoice_ == TTilesetDlg::Choice::Numbered;
        templateBytes =
            numbered ? korvane::render::NumberedSheetPng() : korvane::render::TemplateSheetPng();
        tileset = {korvane::TemplateTilesetPath(path, numbered ? korvane::NumberedTilesetName
                                                               : korvane::TemplateTilesetName),
                   sheet.Picture().width, sheet.Picture().height, sheet.Tile().width,
                   sheet.Tile().height};
    }
    const std::vector<std::string> written = templateBytes.empty()
                                                 ? std::vector<std::string>{path}
                                                 : std::vector<std::string>{path, tileset.image};
    RefuseOwnFiles(written);
    if (!MayReplace(chosen, target)) return;

    // The map and the template it refers to are replaced together or not at all, and
    // apart from any other Korvane call's files.
    korvane::FolderLocks locks;
    locks.Take(written, [this](const std::string& folder) { LogWaiting(folder); });
    // The template is the window's only while its pixels are the template's: one the
    // user painted is their tileset now, kept and referred to as it is.
    bool writeTemplate = false, painted = false;
    if (!templateBytes.empty() && !korvane::FileHolds(tileset.image, templateBytes)) {
        writeTemplate = !korvane::ExistingFile(tileset.image) ||
                        korvane::render::FileShowsSheet(tileset.image, sheet);
        painted = !writeTemplate;
    }
    if (painted) {
        const korvane::png::Dimensions size =
            korvane::render::ReadTilesetSize(tileset.image, sheet.Tile());
        tileset.imageWidth = size.width;
        tileset.imageHeight = size.height;
    }
    korvane::FileTransaction files;
    if (writeTemplate) files.Stage(tileset.image, templateBytes);
    korvane::StageTiledMap(files, path, *format, *SavedMap, tileset);
    for (const std::string& file : written) locks.CheckUnchanged(file);
    files.Commit();
    if (writeTemplate) Log("File saved : " + tileset.image);
    if (painted) {
        Log(tileset.image + " is not the template; the map refers to it as it is");
        for (const korvane::render::MissingTile& missing :
             korvane::render::MissingTiles(*SavedMap, tileset.TileCount()))
            Log("Warning : " +
                korvane::render::Describe(missing, tileset.image,
                                          "the Tiled maps refer to a tile that is not there"));
    }
    Log("File exported : " + path);
}

void TMainWnd::Preview1Click(QObject*) { Preview()->setVisible(Preview1->isChecked()); }

void TMainWnd::Tileset1Click(QObject*) {
    TTilesetDlg* dialog = TilesetDialog();
    const korvane::render::TileSize tile = CurrentTileset().Tile();
    dialog->Show(tilesetChoice_, tilesetPath_, tile.width, tile.height);
    if (dialog->exec() != QDialog::Accepted) return;
    const QString path = dialog->FileName1->text();
    switch (dialog->Chosen()) {
    case TTilesetDlg::Choice::Template:
    case TTilesetDlg::Choice::Numbered:
        tileset_.reset();
        tilesetPath_.clear();
        break;
    case TTilesetDlg::Choice::File:
        // A tileset that does not load leaves the one before in place.
        tileset_.emplace(korvane::render::LoadTileset(
            korvane::ui::FileNameBytes(path),
            {dialog->TileWidth1->value(), dialog->TileHeight1->value()}));
        tilesetPath_ = path;
        break;
    }
    tilesetChoice_ = dialog->Chosen();
    const korvane::render::Tileset& tileset = CurrentTileset();
    Log("Tileset : " + TilesetName() + ", " + std::to_string(tileset.Columns()) + " × " +
        std::to_string(tileset.Rows()) + " tiles of " + std::to_string(tileset.Tile().width) +
        " × " + std::to_string(tileset.Tile().height) + " pixels");
    LogMissingTiles();
    if (PreviewWnd1) PreviewWnd1->MapChanged();
}

std::string TMainWnd::TilesetName() const {
    switch (tilesetChoice_) {
    case TTilesetDlg::Choice::Template: return "the template";
    case TTilesetDlg::Choice::Numbered: return "the numbered template";
    case TTilesetDlg::Choice::File: return korvane::ui::FileNameBytes(tilesetPath_);
    }
    return {};
}

void TMainWnd::LogMissingTiles() {
    if (!SavedMap) return;
    const korvane::render::Tileset& tileset = CurrentTileset();
    // Each index once, with the first cell in reading order that uses it.
    std::array<bool, 256> told{};
    std::vector<korvane::render::MissingTile> missing;
    for (int y = 0; y < SavedMap->height; ++y)
        for (int x = 0; x < SavedMap->width; ++x) {
            const std::uint8_t index = SavedMap->At(x, y);
            if (tileset.Has(index) || told[index]) continue;
            told[index] = true;
            missing.push_back({index, x, y});
        }
    std::sort(missing.begin(), missing.end(),
              [](const auto& a, const auto& b) { return a.index < b.index; });
    for (const korvane::render::MissingTile& tile : missing)
        Log("Warning : " + korvane::render::Describe(tile, tileset));
}

void TMainWnd::Quit1Click(QObject*) { close(); }

void TMainWnd::About1Click(QObject*) { AboutBox->exec(); }

bool TMainWnd::FileDrag(QEvent* event) {
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (DraggedFile(drag->mimeData()).empty()) return false;
        if (!AcceptCopy(drag)) drag->ignore();
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const std::string path = DraggedFile(drop->mimeData());
        if (path.empty()) return false;
        if (!AcceptCopy(drop)) {
            drop->ignore();
            return true;
        }
        // After the drop is done with: an error box inside the drop would hold the source.
        QTimer::singleShot(
            0, this, [this, path] { korvane::ui::Guarded([&] { OpenPicture(path); }, this); });
        return true;
    }
    default: return false;
    }
}

void TMainWnd::dragEnterEvent(QDragEnterEvent* event) {
    if (!FileDrag(event)) QMainWindow::dragEnterEvent(event);
}

void TMainWnd::dragMoveEvent(QDragMoveEvent* event) {
    if (!FileDrag(event)) QMainWindow::dragMoveEvent(event);
}

void TMainWnd::dropEvent(QDropEvent* event) {
    if (!FileDrag(event)) QMainWindow::dropEvent(event);
}

bool TMainWnd::eventFilter(QObject* watched, QEvent* event) {
    if (FileDrag(event)) return true; // only the log's viewport is watched
    return QMainWindow::eventFilter(watched, event);
}
