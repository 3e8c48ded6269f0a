#pragma once

#include "bitmap.hpp"
#include "map_snapshot.hpp"
#include "tileset.hpp"
#include "tilesetdlg.hpp"

#include <QMainWindow>
#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QFileDialog;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class TPreviewWnd;

namespace korvane::ui {
class PictureWatch;
}

// The main window: the menu, the log, the two file dialogs and the picture.
class TMainWnd : public QMainWindow {
  public:
    explicit TMainWnd(QWidget* parent = nullptr);
    ~TMainWnd() override;

    QPlainTextEdit* Memo1;
    QMenuBar* MainMenu1;
    QMenu* File1;
    QAction* Open1;
    QAction* SaveToBinary1;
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

    std::unique_ptr<korvane::Bitmap> SourceBitmap;
    // The map as the last save wrote it; empty before the first save.
    std::optional<korvane::MapSnapshot> SavedMap;

    void FormCreate(QObject* sender);
    void FormDestroy(QObject* sender);
    void Open1Click(QObject* sender);
    void SaveToBinary1Click(QObject* sender);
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

    // The tileset chosen for this run, or the template (or the numbered tileset).
    const korvane::render::Tileset& CurrentTileset() const;
    // The PNG file of the tileset chosen; empty for the template and the numbered one.
    const QString& TilesetPath() const { return tilesetPath_; }

    // The open operation on path (bytes, as the file system names it), as from the open
    // dialog; the picture is then watched and read again when its file changes.
    void OpenPicture(const std::string& path);
    // The path of the open picture as it was opened; empty before an open succeeded.
    const std::string& PicturePath() const { return picturePath_; }
    korvane::ui::PictureWatch& Watch() { return *watch_; }

    // Appends one line to the log.
    void Log(const std::string& line);
    // The tileset in use, as the log line naming it calls it.
    std::string TilesetName() const;
    // A "Warning : " line for each tile of the last save's map the tileset lacks.
    void LogMissingTiles();
    // Says that a save waits for another Korvane call's files in folder.
    void LogWaiting(const std::string& folder);

  protected:
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Shows the dialog offering path (none when empty); the path confirmed, or empty
    // when cancelled.
    static QString AskPath(QFileDialog* dialog, const QString& offer);
    // The picture read again after its file changed; false when it does not read (yet).
    bool ReloadPicture();
    void ReloadFailed();
    // Handles a drag or drop event of a local file; false for any other.
    bool FileDrag(QEvent* event);
    // Asks before a file other than the one the dialog asked about is replaced.
    bool MayReplace(const QString& chosen, const QString& target);
    // Throws, naming the file, when a path to be written reaches the open picture, the
    // tileset chosen, or a file another of paths reaches; writes nothing.
    void RefuseOwnFiles(const std::vector<std::string>& paths) const;

    QString lastOpened_;
    QString lastSaved_;
    std::string lastSavedFor_;     // the picture, by its canonical path, lastSaved_ was saved from
    bool lastExportedTmj_ = false; // the format of the last export, .tmx before any
    std::string savedTarget_;      // the map file the last save wrote
    std::optional<korvane::render::Tileset> tileset_;
    QString tilesetPath_;
    TTilesetDlg::Choice tilesetChoice_ = TTilesetDlg::Choice::Template;
    std::string picturePath_;
    std::string pictureCanonical_;
    std::string reloadError_;
    korvane::ui::PictureWatch* watch_;
    bool placed_ = false;
};

extern TMainWnd* MainWnd;
