#pragma once

#include "face.hpp"

#include <QDialog>

class QFileDialog;
class QLineEdit;
class QPushButton;
class QSpinBox;

// Chooses the tileset the Map view draws with and the Tiled export refers to, for this
// run of the program: a PNG file and its tile size, or the template or the numbered
// tileset (no file).
class TTilesetDlg : public QDialog {
  public:
    // What the dialog offers: the template or the numbered tileset, both drawn by code,
    // or a PNG file of one's own.
    using Choice = korvane::app::TilesetKind;

    explicit TTilesetDlg(QWidget* parent = nullptr);

    QLineEdit* FileName1;
    QPushButton* Browse1;
    QPushButton* Template1;
    QPushButton* Numbered1;
    QSpinBox* TileWidth1;
    QSpinBox* TileHeight1;
    QFileDialog* BrowseDialog1 = nullptr; // made on first use

    // The tileset shown when the dialog opens: choice, with the path of a file of one's
    // own (empty otherwise). Puts the focus on the path and the dialog centred on its
    // parent, the same each time.
    void Show(Choice choice, const QString& path, int tileWidth, int tileHeight);
    // What was chosen when the dialog was accepted.
    Choice Chosen() const;

  private:
    // The sheet drawn by code that an empty path stands for: Template or Numbered.
    Choice sheet_ = Choice::Template;
    void Choose(Choice sheet);
    void Browse();
    void Enable();
};
