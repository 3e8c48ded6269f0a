/*
 * Lets the user pick a tileset: a PNG path, typed or browsed, with a tile size, or one of two
 * sheets drawn by code, chosen with the Template and Numbered buttons. Two pieces of state decide
 * the answer: the path text and sheet_. Chosen reads the answer as File when the path has text and
 * as sheet_ otherwise. Every change ends in Enable, so the placeholder and the spin boxes follow
 * that state.
 */
#include "tilesetdlg.hpp"

#include "application.hpp"
#include "placement.hpp"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QVBoxLayout>

TTilesetDlg::TTilesetDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Tileset");
    FileName1 = new QLineEdit(this);
    FileName1->setPlaceholderText("The template tileset");
    FileName1->setMinimumWidth(260);
    Browse1 = new QPushButton("Browse...", this);
    Template1 = new QPushButton("Template", this);
    Numbered1 = new QPushButton("Numbered", this);
    // Both tile sizes take 1 to 256 and start at 16.
    auto spin = [this] {
        auto* s = new QSpinBox(this);
        s->setRange(1, 256);
        s->setValue(16);
        return s;
    };
    TileWidth1 = spin();
    TileHeight1 = spin();

    auto* file = new QHBoxLayout;
    file->addWidget(FileName1, 1);
    file->addWidget(Browse1);
    file->addWidget(Template1);
    file->addWidget(Numbered1);
    auto* form = new QFormLayout;
    form->addRow("Tileset (PNG):", file);
    form->addRow("Tile width:", TileWidth1);
    form->addRow("Tile height:", TileHeight1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(Browse1, &QPushButton::clicked, this, [this] { Browse(); });
    connect(Template1, &QPushButton::clicked, this, [this] { Choose(Choice::Template); });
    connect(Numbered1, &QPushButton::clicked, this, [this] { Choose(Choice::Numbered); });
    // A non-empty path resets sheet_ to Template, so clearing the field afterwards falls back to
    // the template even after Numbered was chosen.
    connect(FileName1, &QLineEdit::textChanged, this, [this] {
        if (!FileName1->text().isEmpty()) sheet_ = Choice::Template;
        Enable();
    });
    Enable();
}

void TTilesetDlg::Show(Choice choice, const QString& path, int tileWidth, int tileHeight) {
    // A File choice keeps Template as the sheet an emptied path falls back to; for Numbered the
    // text set next is empty, and an empty text leaves sheet_ alone.
    sheet_ = choice == Choice::Numbered ? Choice::Numbered : Choice::Template;
    FileName1->setText(choice == Choice::File ? path : QString());
    TileWidth1->setValue(tileWidth);
    TileHeight1->setValue(tileHeight);
    Enable();
    FileName1->setFocus();
    FileName1->selectAll();
    // Placed here each time: Qt's own centring guesses the frame at the first showing and
    // knows it at the next, and so puts the dialog lower then.
    if (parentWidget() == nullptr) return;
    // The size is fitted only if the user has not resized the dialog. It is then centred on the
    // parent window's frame and, when a screen is known, FitInto keeps it within that screen's
    // available area.
    if (!testAttribute(Qt::WA_Resized)) adjustSize();
    const QWidget* over = parentWidget()->window();
    const QPoint at = over->frameGeometry().center() - QPoint(width() / 2, height() / 2);
    const QScreen* screen = over->screen();
    const korvane::ui::Placement placed =
        screen ? korvane::ui::FitInto(at, size(), korvane::ui::FrameMargins(over),
                                      screen->availableGeometry())
               : korvane::ui::Placement{at, size()};
    move(placed.at);
}

TTilesetDlg::Choice TTilesetDlg::Chosen() const {
    return FileName1->text().isEmpty() ? sheet_ : Choice::File;
}

void TTilesetDlg::Choose(Choice sheet) {
    // The field is cleared before sheet_ is set, and an empty text leaves sheet_ alone, so the
    // chosen sheet sticks.
    FileName1->clear();
    sheet_ = sheet;
    TileWidth1->setValue(16);
    TileHeight1->setValue(16);
    Enable();
}

// The template's tiles are 16 × 16; only a file of one's own has a size to give.
void TTilesetDlg::Enable() {
    FileName1->setPlaceholderText(sheet_ == Choice::Numbered ? "The numbered tileset"
                                                             : "The template tileset");
    const bool own = !FileName1->text().isEmpty();
    TileWidth1->setEnabled(own);
    TileHeight1->setEnabled(own);
}

void TTilesetDlg::Browse() {
    // The file dialog is made once and kept, and it opens on the current path. Only an accepted,
    // non-empty selection changes the field, and through textChanged that makes the choice a file.
    if (BrowseDialog1 == nullptr) {
        BrowseDialog1 = new QFileDialog(this);
        BrowseDialog1->setOption(QFileDialog::DontUseNativeDialog);
        BrowseDialog1->setFileMode(QFileDialog::ExistingFile);
        BrowseDialog1->setNameFilter(korvane::ui::DialogFilter("PNG (*.png)|*.png"));
    }
    if (!FileName1->text().isEmpty()) BrowseDialog1->selectFile(FileName1->text());
    if (BrowseDialog1->exec() == QDialog::Accepted && !BrowseDialog1->selectedFiles().isEmpty())
        FileName1->setText(BrowseDialog1->selectedFiles().front());
}
