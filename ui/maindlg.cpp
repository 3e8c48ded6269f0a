#include "maindlg.hpp"

#include "aboutdlg.hpp"
#include "application.hpp"
#include "classify.hpp"
#include "escape.hpp"
#include "generate.hpp"
#include "map_file.hpp"
#include "open_bitmap.hpp"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>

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
    return dialog;
}

} // namespace

TMainWnd::TMainWnd(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle("Korvane");
    move(216, 191);
    resize(544, 375);
    QFont font("MS Sans Serif");
    font.setPointSize(8);
    font.setStyleHint(QFont::SansSerif); // stands in where the font is missing
    setFont(font);
    setBackgroundRole(QPalette::Button);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setCentralWidget(Memo1);

    MainMenu1 = menuBar();
    File1 = MainMenu1->addMenu("File");
    Open1 = File1->addAction("Open Bitmap...");
    SaveToBinary1 = File1->addAction("Save To Binary...");
    Quit1 = File1->addAction("Quit");
    N2 = MainMenu1->addMenu("?");
    About1 = N2->addAction("About...");

    OpenDialog1 = MakeDialog(
        this, "Pictures (*.bmp *.png)|*.bmp;*.png|Bitmap (*.bmp)|*.bmp|PNG (*.png)|*.png",
        QFileDialog::AcceptOpen);
    SaveDialog1 = MakeDialog(this, "Binary File (*.bin)|*.bin", QFileDialog::AcceptSave);

    // The actions are reached only through the save; nothing binds them.
    ActionList1 = new QObject(this);
    Step1 = new QAction("Step1", ActionList1);
    Step2 = new QAction("Step2", ActionList1);

    using korvane::ui::Guarded;
    connect(Open1, &QAction::triggered, this,
            [this] { Guarded([this] { Open1Click(Open1); }, this); });
    connect(SaveToBinary1, &QAction::triggered, this,
            [this] { Guarded([this] { SaveToBinary1Click(SaveToBinary1); }, this); });
    connect(Quit1, &QAction::triggered, this, [this] { Quit1Click(Quit1); });
    connect(About1, &QAction::triggered, this, [this] { About1Click(About1); });
    connect(Step1, &QAction::triggered, this,
            [this] { Guarded([this] { korvane::Step1Execute(SourceBitmap->View()); }, this); });
    connect(Step2, &QAction::triggered, this,
            [this] { Guarded([] { korvane::Step2Execute(); }, this); });

    FormCreate(this);
}

TMainWnd::~TMainWnd() { FormDestroy(this); }

void TMainWnd::FormCreate(QObject*) { SourceBitmap = std::make_unique<korvane::Bitmap>(); }

void TMainWnd::FormDestroy(QObject*) { SourceBitmap.reset(); }

void TMainWnd::Log(const std::string& line) {
    Memo1->appendPlainText(QString::fromStdString(korvane::EscapeText(line)));
}

QString TMainWnd::AskPath(QFileDialog* dialog, QString& last) {
    if (!last.isEmpty()) dialog->selectFile(last);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return {};
    last = dialog->selectedFiles().front();
    return last;
}

void TMainWnd::Open1Click(QObject*) {
    const QString path = AskPath(OpenDialog1, lastOpened_);
    if (path.isEmpty()) return;
    korvane::OpenBitmap(
        path.toStdString(), *SourceBitmap, [this](const std::string& line) { Log(line); },
        [this](const std::string& finding) { Log("Warning : " + finding); });
}

void TMainWnd::SaveToBinary1Click(QObject*) {
    const QString chosen = AskPath(SaveDialog1, lastSaved_);
    if (chosen.isEmpty()) return;
    // The dialog asked about the chosen path; the file written may be another one.
    const QString target = QString::fromStdString(korvane::TargetPath(chosen.toStdString()));
    if (target != chosen && QFileInfo::exists(target)) {
        const auto answer = QMessageBox::question(
            this, "Korvane",
            QFileInfo(target).fileName() + " already exists. Do you want to replace it?",
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes) return;
    }
    korvane::SaveToBinary(chosen.toStdString(), SourceBitmap->View(),
                          [this](const std::string& line) { Log(line); });
}

void TMainWnd::Quit1Click(QObject*) { close(); }

void TMainWnd::About1Click(QObject*) { AboutBox->exec(); }
