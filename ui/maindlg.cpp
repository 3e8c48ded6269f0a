#include "maindlg.hpp"

#include "aboutdlg.hpp"
#include "application.hpp"
#include "classify.hpp"
#include "escape.hpp"
#include "generate.hpp"
#include "map_file.hpp"
#include "open_bitmap.hpp"
#include "picture_watch.hpp"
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
#include <QIcon>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTimer>
#include <QUrl>

#include <stdexcept>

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

// The first local file a drag carries; empty when it carries none (text, remote URLs).
QString DraggedFile(const QMimeData* mime) {
    if (mime == nullptr || !mime->hasUrls()) return {};
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile()) return url.toLocalFile();
    return {};
}

} // namespace

TMainWnd::TMainWnd(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle("Korvane");
    setWindowIcon(QIcon(QPixmap(korvane_xpm)));
    move(216, 191);
    resize(544, 375);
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
            return picturePath_.isEmpty() ? nullptr : SourceBitmap.get();
        };
        sources.pictureName = [this] { return QFileInfo(picturePath_).fileName().toStdString(); };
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
    return numbered_ ? korvane::render::NumberedTileset() : korvane::render::TemplateTileset();
}

void TMainWnd::Log(const std::string& line) {
    Memo1->appendPlainText(QString::fromStdString(korvane::EscapeText(line)));
}

QString TMainWnd::AskPath(QFileDialog* dialog, QString& last, const QString& proposal) {
    if (!last.isEmpty()) {
        dialog->selectFile(last);
    } else if (!proposal.isEmpty()) {
        dialog->setDirectory(QFileInfo(proposal).absolutePath());
        dialog->selectFile(QFileInfo(proposal).fileName());
    }
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return {};
    last = dialog->selectedFiles().front();
    return last;
}

void TMainWnd::Open1Click(QObject*) {
    const QString path = AskPath(OpenDialog(), lastOpened_);
    if (path.isEmpty()) return;
    OpenPicture(path);
}

void TMainWnd::OpenPicture(const QString& path) {
    korvane::OpenBitmap(
        path.toStdString(), *SourceBitmap, [this](const std::string& line) { Log(line); },
        [this](const std::string& finding) { Log("Warning : " + finding); });
    picturePath_ = path;
    watch_->Watch(path);
    if (PreviewWnd1) PreviewWnd1->PictureChanged();
}

bool TMainWnd::ReloadPicture() {
    const std::string path = picturePath_.toStdString();
    // A writer that truncates first leaves an empty file for a moment: not a new picture.
    const auto stamp = korvane::ui::FileStamp::Of(picturePath_);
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
    if (picturePath_.isEmpty()) throw std::runtime_error("No picture is open");
    const QString proposal = QString::fromStdString(
        korvane::TargetPath(QFileInfo(picturePath_).absoluteFilePath().toStdString()));
    const QString chosen = AskPath(SaveDialog(), lastSaved_, proposal);
    if (chosen.isEmpty()) return;
    const QString target = QString::fromStdString(korvane::TargetPath(chosen.toStdString()));
    if (!MayReplace(chosen, target)) return;
    const korvane::SaveResult saved = korvane::SaveToBinary(
        chosen.toStdString(), SourceBitmap->View(), [this](const std::string& line) { Log(line); });
    SavedMap = korvane::TakeSnapshot(saved.seed, QFileInfo(picturePath_).fileName().toStdString());
    savedTarget_ = QString::fromStdString(saved.target);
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
    const QString proposal = QString::fromStdString(korvane::TiledMapPath(
        QFileInfo(savedTarget_).absoluteFilePath().toStdString(), korvane::TiledFormat::Tmx));
    const QString chosen = AskPath(ExportDialog(), lastExported_, proposal);
    if (chosen.isEmpty()) return;
    // A name without the extension takes the one of the filter chosen.
    auto format = korvane::TiledFormatOf(chosen.toStdString());
    QString target = chosen;
    if (!format) {
        const bool json = ExportDialog1->selectedNameFilter().contains("tmj");
        format = json ? korvane::TiledFormat::Tmj : korvane::TiledFormat::Tmx;
        target += json ? ".tmj" : ".tmx";
    }
    if (!MayReplace(chosen, target)) return;

    const std::string path = target.toStdString();
    korvane::TiledTileset tileset;
    std::vector<std::uint8_t> templateBytes;
    if (tileset_) {
        tileset = {tilesetPath_.toStdString(), tileset_->Picture().width,
                   tileset_->Picture().height, tileset_->Tile().width, tileset_->Tile().height};
    } else {
        const korvane::render::Tileset& sheet = CurrentTileset();
        templateBytes =
            numbered_ ? korvane::render::NumberedSheetPng() : korvane::render::TemplateSheetPng();
        tileset = {korvane::TemplateTilesetPath(path, numbered_ ? korvane::NumberedTilesetName
                                                                : korvane::TemplateTilesetName),
                   sheet.Picture().width, sheet.Picture().height, sheet.Tile().width,
                   sheet.Tile().height};
    }
    // The map and the template it refers to are replaced together or not at all.
    korvane::FileTransaction files;
    const bool writeTemplate =
        !templateBytes.empty() && !korvane::FileHolds(tileset.image, templateBytes);
    if (writeTemplate) files.Stage(tileset.image, templateBytes);
    korvane::StageTiledMap(files, path, *format, *SavedMap, tileset);
    files.Commit();
    if (writeTemplate) Log("File saved : " + tileset.image);
    Log("File exported : " + path);
}

void TMainWnd::Preview1Click(QObject*) { Preview()->setVisible(Preview1->isChecked()); }

void TMainWnd::Tileset1Click(QObject*) {
    TTilesetDlg* dialog = TilesetDialog();
    const korvane::render::TileSize tile = CurrentTileset().Tile();
    dialog->Show(tilesetPath_, tile.width, tile.height, numbered_);
    if (dialog->exec() != QDialog::Accepted) return;
    const QString path = dialog->FileName1->text();
    if (path.isEmpty()) {
        tileset_.reset();
        tilesetPath_.clear();
        numbered_ = dialog->Numbered();
    } else {
        // A tileset that does not load leaves the one before in place.
        tileset_.emplace(korvane::render::LoadTileset(
            path.toStdString(), {dialog->TileWidth1->value(), dialog->TileHeight1->value()}));
        tilesetPath_ = path;
        numbered_ = false;
    }
    if (PreviewWnd1) PreviewWnd1->MapChanged();
}

void TMainWnd::Quit1Click(QObject*) { close(); }

void TMainWnd::About1Click(QObject*) { AboutBox->exec(); }

bool TMainWnd::FileDrag(QEvent* event) {
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (DraggedFile(drag->mimeData()).isEmpty()) return false;
        drag->acceptProposedAction();
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const QString path = DraggedFile(drop->mimeData());
        if (path.isEmpty()) return false;
        drop->acceptProposedAction();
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
