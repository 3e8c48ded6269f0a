#pragma once

#include "bitmap.hpp"
#include "face.hpp"
#include "map_snapshot.hpp"
#include "session.hpp"
#include "tileset.hpp"
#include "tilesetdlg.hpp"

#include <QMainWindow>
#include <QString>

#include <functional>
#include <optional>
#include <string>

class QAction;
class QFileDialog;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class TPreviewWnd;

namespace korvane::ui {
class PictureWatch;
}

// The main window, the Qt face of the session: the menu, the log, the file dialogs, the
// tileset dialog and the preview. It draws and asks; the session decides and words.
class TMainWnd : public QMainWindow, private korvane::app::Face {
  public:
    explicit TMainWnd(QWidget* parent = nullptr);
    ~TMainWnd() override;

  private:
    korvane::app::Session session_; // first: the members below refer to it

  public:
    QPlainTextEdit* Memo1;
    QMenuBar* MainMenu1;
    QMenu* File1;
    QAction* Open1;
    QAction* SaveToBinary1;
    QAction* SaveOnChange1;
    QAction* LocalVariants1;
    QAction* ExportToTiled1;
    QAction* Quit1;
    QMenu* View1;
    QAction* Preview1;
    QAction* Tileset1;
    QMenu* N2;
    QAction* About1;
    // Created on first use, to keep them out of the start-up time.
    QFileDialog* OpenDialog1 = nullptr;
    QFileDialog* SaveDialog1 = nullptr;
    QFileDialog* ExportDialog1 = nullptr;
    TTilesetDlg* TilesetDialog1 = nullptr;
    TPreviewWnd* PreviewWnd1 = nullptr;
    QObject* ActionList1;
    QAction* Step1;
    QAction* Step2;

    // The session's picture and the map as the last save wrote it (empty before).
    const korvane::Bitmap* const SourceBitmap = &session_.Picture();
    const std::optional<korvane::MapSnapshot>& SavedMap = session_.SavedMap();

    korvane::app::Session& Session() { return session_; }

    void Open1Click(QObject* sender);
    void SaveToBinary1Click(QObject* sender);
    void SaveOnChange1Click(QObject* sender);
    void LocalVariants1Click(QObject* sender);
    void ExportToTiled1Click(QObject* sender);
    void Quit1Click(QObject* sender);
    void Preview1Click(QObject* sender);
    void Tileset1Click(QObject* sender);
    void About1Click(QObject* sender);

    QFileDialog* OpenDialog();
    QFileDialog* SaveDialog();
    QFileDialog* ExportDialog();
    TTilesetDlg* TilesetDialog();
    TPreviewWnd* Preview();
    // Shows the preview on its Map view, as korvane --live opens.
    void ShowMapView();

    // The tileset chosen for this run, or the template (or the numbered tileset).
    const korvane::render::Tileset& CurrentTileset() const { return session_.CurrentTileset(); }
    // The PNG file of the tileset chosen; empty for the template and the numbered one.
    QString TilesetPath() const;

    // The session's open (Session::OpenPicture), as from the open dialog.
    void OpenPicture(const std::string& path) { session_.OpenPicture(path); }
    // The path of the open picture as it was opened; empty before an open succeeded.
    const std::string& PicturePath() const { return session_.PicturePath(); }
    korvane::ui::PictureWatch& Watch() { return *watch_; }

    // Appends one line to the log.
    void Log(const std::string& line) { session_.Log(line); }

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void customEvent(QEvent* event) override;

  private:
    // The face (app/face.hpp).
    std::optional<korvane::app::PathAnswer> AskPath(korvane::app::Ask kind,
                                                    const korvane::app::PathAnswer& offer) override;
    std::optional<korvane::app::TilesetChoice>
    AskTileset(const korvane::app::TilesetChoice& current) override;
    bool Confirm(const std::string& question) override;
    void ShowError(const std::string& text) override;
    void AppendLog(const std::string& line) override;
    void Redraw(korvane::app::Shown what) override;
    void AfterRedraw(std::function<void()> done) override;
    void WatchPicture(const std::string& path) override;

    // Runs a session action, its error shown over this window.
    template <typename Action> void Run(Action action) { session_.Guarded(action); }
    // Handles a drag or drop event of a local file; false for any other.
    bool FileDrag(QEvent* event);

    korvane::ui::PictureWatch* watch_;
    bool placed_ = false;
};

extern TMainWnd* MainWnd;
