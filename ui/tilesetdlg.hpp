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
    // What the dialog offers: the template drawn by code, or a PNG file of one's own.
    enum class Choice { Template, File };

    explicit TTilesetDlg(QWidget* parent = nullptr);

    QLineEdit* FileName1;
    QPushButton* Browse1;
    QPushButton* Template1;
    QSpinBox* TileWidth1;
    QSpinBox* TileHeight1;
    QFileDialog* BrowseDialog1 = nullptr; // made on first use

    // The tileset shown when the dialog opens: path empty for the template. Puts the
    // focus on the path and the dialog centred on its parent, the same each time.
    void Show(const QString& path, int tileWidth, int tileHeight);
    // What was chosen when the dialog was accepted.
    Choice Chosen() const;

  private:
    void Browse();
    void Enable();
};
