/*
 * Implements the main window as the session's face. Menu actions run session operations under its
 * error guard, and the session calls back through the face methods to ask for paths, tilesets and
 * confirmations, show errors, append to the log, refresh the preview and watch the picture. The
 * file dialogs, the tileset dialog and the preview are made on first use and then reused. Local
 * files dropped on the window or on the log are opened after the drop completes.
 */
#include "maindlg.hpp"

#include "aboutdlg.hpp"
#include "application.hpp"
#include "generate.hpp"
#include "picture_watch.hpp"
#include "placement.hpp"
#include "preview.hpp"
#include "tilesetdlg.hpp"

#include <QAbstractItemView>
#include <QAction>
#include <QCloseEvent>
#include <QCompleter>
#include <QCoreApplication>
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

#include <filesystem>
#include <utility>

#include "icon/korvane.xpm"

// Set by StartUp and deleted by main after the event loop.
TMainWnd* MainWnd = nullptr;

namespace {

// Each dialog is parented to the window and reused, so its folder and filter carry over between
// calls; an empty default suffix leaves typed names unchanged.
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
    // Without a uri-list there is no file, even if the drag carries text that looks like a path.
    if (mime == nullptr || !mime->hasFormat("text/uri-list")) return {};
    for (const QByteArray& entry : mime->data("text/uri-list").split('\n')) {
        QByteArray url = entry.trimmed();
        if (url.size() < 5 || url.left(5).toLower() != "file:") continue; // '#' comments too
        url = url.mid(5);
        // The query or fragment is cut before decoding, so an encoded %3F or %23 stays part of the
        // name.
        const qsizetype end = url.indexOf('?') >= 0 ? url.indexOf('?') : url.indexOf('#');
        if (end >= 0) url.truncate(end);
        if (url.startsWith("//")) {
            const qsizetype slash = url.indexOf('/', 2);
            const QByteArray host = url.mid(2, slash < 0 ? -1 : slash - 2).toLower();
            if (slash < 0 || !(host.isEmpty() || host == "localhost")) continue;
            url = url.mid(slash);
        }
        // Decoding turns "%20" into a space; a relative result, or one holding an encoded NUL,
        // moves on to the next entry.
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
    // Copy is preferred when both copy and link are offered.
    if (offered & Qt::CopyAction) event->setDropAction(Qt::CopyAction);
    else if (offered & Qt::LinkAction) event->setDropAction(Qt::LinkAction);
    else return false;
    event->accept();
    return true;
}

// A call made once the paints asked for before it are done.
class AfterPaint : public QEvent {
  public:
    // The type number is registered on the first call and reused for every AfterPaint.
    static QEvent::Type Kind() {
        static const auto kind = static_cast<QEvent::Type>(QEvent::registerEventType());
        return kind;
    }
    explicit AfterPaint(std::function<void()> done) : QEvent(Kind()), done(std::move(done)) {}
    std::function<void()> done;
};

// The main window's own place and size, kept wherever they fit on the screen.
constexpr QPoint MainAt(216, 191);
constexpr QSize MainSize(544, 375);

// That place, or the nearest that lies wholly on the screen, in frame margins frame.
korvane::ui::Placement MainPlace(const QWidget* window, QMargins frame) {
    // Falls back to the primary screen before the window has one; with no screen, the fixed place
    // and size are used unchanged.
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) return {MainAt, MainSize};
    return korvane::ui::FitInto(MainAt, MainSize, frame, screen->availableGeometry());
}

} // namespace

// The session is built with this window as its face; as the first member, it exists before
// SourceBitmap and SavedMap bind to it.
TMainWnd::TMainWnd(QWidget* parent) : QMainWindow(parent), session_(*this) {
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
    SaveOnChange1 = File1->addAction("Save on Change");
    SaveOnChange1->setCheckable(true);
    LocalVariants1 = File1->addAction("Local Variants");
    LocalVariants1->setCheckable(true);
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
    // Settled passes Reload's result back to the watcher; StillBad and Warning only report to the
    // session.
    watch_->Settled = [this] { return session_.Reload(); };
    watch_->StillBad = [this] { session_.ReloadFailed(); };
    watch_->Warning = [this](const std::string& why) { session_.WatchWarning(why); };

    connect(Open1, &QAction::triggered, this, [this] { Open1Click(Open1); });
    connect(SaveToBinary1, &QAction::triggered, this,
            [this] { SaveToBinary1Click(SaveToBinary1); });
    connect(SaveOnChange1, &QAction::triggered, this,
            [this] { SaveOnChange1Click(SaveOnChange1); });
    connect(LocalVariants1, &QAction::triggered, this,
            [this] { LocalVariants1Click(LocalVariants1); });
    connect(ExportToTiled1, &QAction::triggered, this,
            [this] { ExportToTiled1Click(ExportToTiled1); });
    connect(Quit1, &QAction::triggered, this, [this] { Quit1Click(Quit1); });
    connect(Preview1, &QAction::triggered, this, [this] { Preview1Click(Preview1); });
    connect(Tileset1, &QAction::triggered, this, [this] { Tileset1Click(Tileset1); });
    connect(About1, &QAction::triggered, this, [this] { About1Click(About1); });
    // Step1 works on the session's picture as it is at the moment of triggering.
    connect(Step1, &QAction::triggered, this,
            [this] { Run([this] { korvane::Step1Execute(SourceBitmap->View()); }); });
    connect(Step2, &QAction::triggered, this, [this] { Run([] { korvane::Step2Execute(); }); });
}

TMainWnd::~TMainWnd() {
    // The preview reads the session, which goes before this window's children do.
    delete PreviewWnd1;
    // Cleared, since Redraw tests this pointer to learn whether a preview exists.
    PreviewWnd1 = nullptr;
}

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
    // Each source reads the window and the session when the preview asks, so the preview sees the
    // current picture, map and tileset without copies. The picture stays null until an open has
    // given a path.
    if (PreviewWnd1 == nullptr) {
        TPreviewWnd::Sources sources;
        sources.picture = [this]() -> const korvane::Bitmap* {
            return PicturePath().empty() ? nullptr : SourceBitmap;
        };
        sources.pictureName = [this] {
            return std::filesystem::path(PicturePath()).filename().string();
        };
        sources.saved = [this] { return session_.ShownMap(); };
        sources.seedWords = [this] { return session_.SeedWords(); };
        sources.stale = [this] { return session_.Stale(); };
        sources.tileset = [this]() -> const korvane::render::Tileset& { return CurrentTileset(); };
        sources.log = [this](const std::string& line) { Log(line); };
        sources.note = [this] { return session_.Note(); };
        PreviewWnd1 = new TPreviewWnd(std::move(sources), this);
        // Closing the preview by its own frame unchecks the View item to match.
        PreviewWnd1->Closed = [this] { Preview1->setChecked(false); };
    }
    return PreviewWnd1;
}

QString TMainWnd::TilesetPath() const { return korvane::ui::FileNameText(session_.Tileset().file); }

void TMainWnd::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Only the first show is corrected; later shows keep wherever the user put the window.
    if (placed_) return;
    placed_ = true;
    // Waits until the window is exposed and its frame margins are known, then refits; it resizes
    // or moves only where the fit differs.
    korvane::ui::OnceExposed(this, [this] {
        const korvane::ui::Placement placed = MainPlace(this, korvane::ui::FrameMargins(this));
        if (placed.size != size()) resize(placed.size);
        if (placed.at != pos()) move(placed.at);
    });
}

std::optional<korvane::app::PathAnswer> TMainWnd::AskPath(korvane::app::Ask kind,
                                                          const korvane::app::PathAnswer& offer) {
    using korvane::app::Ask;
    // Any kind other than Open or Save gets the export dialog.
    QFileDialog* dialog = kind == Ask::Open   ? OpenDialog()
                          : kind == Ask::Save ? SaveDialog()
                                              : ExportDialog();
    const bool tmj = offer.format == korvane::TiledFormat::Tmj;
    // Picks the filter by position: tmx is 0 and tmj is 1, as ExportDialog lists them.
    if (kind == Ask::Export) dialog->selectNameFilter(dialog->nameFilters().value(tmj ? 1 : 0));
    if (!offer.path.empty()) {
        const QFileInfo offered(korvane::ui::FileNameText(offer.path));
        // "/maps/a.bin" opens in /maps with "a.bin" typed; a path ending in a slash has an empty
        // file name and clears the box instead.
        dialog->setDirectory(offered.absolutePath());
        // A folder alone empties the name box, which keeps the name typed last otherwise.
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        if (offered.fileName().isEmpty() && name) name->clear();
        else dialog->selectFile(offered.fileName());
    }
    // Cancelling, or accepting with no selection or an empty name, gives an empty optional.
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return {};
    const QString chosen = dialog->selectedFiles().front();
    if (chosen.isEmpty()) return {};
    // Open and save keep the offered format; only the export reads it from the filter, and only
    // the tmj filter's text contains "tmj".
    korvane::app::PathAnswer answer{korvane::ui::FileNameBytes(chosen), offer.format};
    if (kind == Ask::Export)
        answer.format = dialog->selectedNameFilter().contains("tmj") ? korvane::TiledFormat::Tmj
                                                                     : korvane::TiledFormat::Tmx;
    return answer;
}

std::optional<korvane::app::TilesetChoice>
TMainWnd::AskTileset(const korvane::app::TilesetChoice& current) {
    // The reused dialog is reloaded from the current choice on every call, so edits left from a
    // cancelled run are overwritten.
    TTilesetDlg* dialog = TilesetDialog();
    dialog->Show(current.kind, korvane::ui::FileNameText(current.file), current.tile.width,
                 current.tile.height);
    if (dialog->exec() != QDialog::Accepted) return {};
    return korvane::app::TilesetChoice{dialog->Chosen(),
                                       korvane::ui::FileNameBytes(dialog->FileName1->text()),
                                       {dialog->TileWidth1->value(), dialog->TileHeight1->value()}};
}

bool TMainWnd::Confirm(const std::string& question) {
    // No is the default button, so Enter declines.
    return QMessageBox::question(this, "Korvane", QString::fromStdString(question),
                                 QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

void TMainWnd::ShowError(const std::string& text) { korvane::ui::ShowErrorText(text, this); }

void TMainWnd::AppendLog(const std::string& line) {
    Memo1->appendPlainText(QString::fromStdString(line));
}

void TMainWnd::Redraw(korvane::app::Shown what) {
    // The two check marks are resynced from the session on every redraw, so they follow changes
    // the session makes by itself, such as starting live mode from the command line.
    SaveOnChange1->setChecked(session_.Live());
    LocalVariants1->setChecked(session_.VariantsMode() == korvane::Variants::Local);
    switch (what) {
    case korvane::app::Shown::Picture:
        if (PreviewWnd1) PreviewWnd1->PictureChanged();
        break;
    case korvane::app::Shown::Map:
        if (PreviewWnd1) PreviewWnd1->MapChanged();
        break;
    case korvane::app::Shown::Note:
        if (PreviewWnd1) PreviewWnd1->NoteChanged();
        break;
    // repaint paints the log at once instead of waiting for the loop.
    case korvane::app::Shown::Log: Memo1->repaint(); break;
    }
}

void TMainWnd::AfterRedraw(std::function<void()> done) {
    // Widgets paint on an update request posted at low priority; this comes after it.
    QCoreApplication::postEvent(this, new AfterPaint(std::move(done)), Qt::LowEventPriority - 1);
}

void TMainWnd::customEvent(QEvent* event) {
    if (event->type() == AfterPaint::Kind()) static_cast<AfterPaint*>(event)->done();
    else QMainWindow::customEvent(event);
}

void TMainWnd::WatchPicture(const std::string& path) { watch_->Watch(path); }

void TMainWnd::Open1Click(QObject*) {
    // Through Run, an error shows in a box over this window and the program carries on.
    Run([this] { session_.Open(); });
}

void TMainWnd::SaveToBinary1Click(QObject*) {
    Run([this] { session_.Save(); });
}

void TMainWnd::LocalVariants1Click(QObject*) {
    // The check mark has already toggled when triggered fires, so its new state picks Local or
    // Scan.
    session_.SetVariants(LocalVariants1->isChecked() ? korvane::Variants::Local
                                                     : korvane::Variants::Scan);
}

void TMainWnd::SaveOnChange1Click(QObject*) {
    if (SaveOnChange1->isChecked()) Run([this] { session_.StartLive(); });
    else session_.StopLive();
    // Resynced after either branch, since StartLive may fail inside Run and leave live mode off.
    SaveOnChange1->setChecked(session_.Live());
}

void TMainWnd::ShowMapView() {
    // Preview creates the window on the first call.
    Preview1->setChecked(true);
    Preview()->MapView1->trigger();
    Preview()->show();
}

void TMainWnd::ExportToTiled1Click(QObject*) {
    Run([this] { session_.ExportToTiled(); });
}

void TMainWnd::Preview1Click(QObject*) { Preview()->setVisible(Preview1->isChecked()); }

void TMainWnd::Tileset1Click(QObject*) {
    Run([this] { session_.ChooseTileset(); });
}

void TMainWnd::Quit1Click(QObject*) { close(); }

// Modal; returns once the About box is accepted or closed.
void TMainWnd::About1Click(QObject*) { AboutBox->exec(); }

bool TMainWnd::FileDrag(QEvent* event) {
    // Enter and move share a branch because a drag-enter event is a drag-move event in Qt.
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (DraggedFile(drag->mimeData()).empty()) return false;
        // A file drag offering neither copy nor link is refused but still counted as handled, so
        // the base handler never sees it.
        if (!AcceptCopy(drag)) drag->ignore();
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        // The path is copied into the deferred call, because the drop event is gone by the time
        // that call runs.
        const std::string path = DraggedFile(drop->mimeData());
        if (path.empty()) return false;
        if (!AcceptCopy(drop)) {
            drop->ignore();
            return true;
        }
        // After the drop is done with: an error box inside the drop would hold the source.
        QTimer::singleShot(0, this, [this, path] { Run([&] { OpenPicture(path); }); });
        return true;
    }
    default: return false;
    }
}

void TMainWnd::closeEvent(QCloseEvent* event) {
    // The session closes before the base class accepts the event and hides the window.
    session_.Close();
    QMainWindow::closeEvent(event);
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
