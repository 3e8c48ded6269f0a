#pragma once

#include <QDialog>

class QFileDialog;
class QLineEdit;
class QPushButton;
class QSpinBox;

// Chooses the tileset the Map view draws with and the Tiled export refers to, for this
// run of the program: a PNG file and its tile size, or the template (no file).
class TTilesetDlg : public QDialog {
  public:
    explicit TTilesetDlg(QWidget* parent = nullptr);

    QLineEdit* FileName1;
    QPushButton* Browse1;
    QPushButton* Template1;
    QPushButton* Numbered1;
    QSpinBox* TileWidth1;
    QSpinBox* TileHeight1;
    QFileDialog* BrowseDialog1 = nullptr; // made on first use

    // The tileset shown when the dialog opens: path empty for the template, or for the
    // numbered tileset when numbered.
    void Show(const QString& path, int tileWidth, int tileHeight, bool numbered = false);
    // Whether the numbered tileset is chosen (and so no file).
    bool Numbered() const { return numbered_; }

  private:
    bool numbered_ = false;
    void Choose(bool numbered);
    void Browse();
    void Enable();
};
