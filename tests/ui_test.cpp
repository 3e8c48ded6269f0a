// The window, driven as a user would, on the offscreen platform.
#include "aboutdlg.hpp"
#include "application.hpp"
#include "bmp_writer.hpp"
#include "png_writer.hpp"
#include "map_state.hpp"
#include "maindlg.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>

namespace {

using korvane::test::Bytes;

int modalTimeouts = 0;

// Once a modal widget of type T is up, hands it to act, again on later ticks while it
// stays open (a file dialog may still be loading its folder). Gives up after two
// seconds, closing whatever is modal so the test fails instead of hanging.
template <typename T> void WhenModal(std::function<void(T*)> act) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    auto ticks = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, act, ticks] {
        auto done = [timer] {
            timer->stop();
            timer->deleteLater();
        };
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* w = dynamic_cast<T*>(modal)) {
            act(w);
            // Stop at once: the same dialog may be shown again by the next command.
            if (!w->isVisible()) done();
        } else if (++*ticks > 200) {
            ++modalTimeouts;
            if (modal) modal->close();
            done();
        }
    });
    timer->start();
}

// Types path into the dialog's file name box, as a user would.
void TypePath(QFileDialog* d, const QString& path) {
    auto* edit = d->findChild<QLineEdit*>("fileNameEdit");
    QVERIFY(edit != nullptr);
    edit->setText(path);
}

// Confirms the dialog as its Open or Save button does.
void Confirm(QFileDialog* d) { static_cast<QDialog*>(d)->accept(); }

void ChooseFile(const QString& path) {
    WhenModal<QFileDialog>([path](QFileDialog* d) {
        TypePath(d, path);
        Confirm(d);
    });
}

void CancelDialog() {
    WhenModal<QFileDialog>([](QFileDialog* d) { d->reject(); });
}

// Answers a message box with button, keeping its text and title for the test.
void AnswerBox(QMessageBox::StandardButton button, QString* text = nullptr, QString* title = nullptr,
               QMessageBox::Icon* icon = nullptr) {
    WhenModal<QMessageBox>([=](QMessageBox* box) {
        if (text) *text = box->text();
        if (title) *title = box->windowTitle();
        if (icon) *icon = box->icon();
        if (QAbstractButton* b = box->button(button)) b->click();
        else box->close(); // not the box expected: the test's own checks then fail
    });
}

void WriteBytes(const QString& path, const Bytes& bytes) {
    std::ofstream(path.toStdString(), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes ReadBytes(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Bytes WhitePicture(int w, int h) {
    korvane::test::BmpFile f;
    f.width = w;
    f.height = h;
    f.pixelData = korvane::test::PackRows(w, h, 24, std::vector<std::uint32_t>(w * h, 0xFFFFFF));
    return f.Encode();
}

} // namespace

class WindowTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> dir_; // a fresh one for each test
    QString Path(const QString& name) const { return dir_->filePath(name); }
    QString OpenPicture(int w, int h) {
        const QString path = Path("town.bmp");
        WriteBytes(path, WhitePicture(w, h));
        ChooseFile(path);
        MainWnd->Open1->trigger();
        return path;
    }

private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        korvane::ResetMapState();
        MainWnd = new TMainWnd;
        AboutBox = new TAboutBox;
        MainWnd->show();
    }
    void cleanup() {
        QCOMPARE(modalTimeouts, 0);
        delete AboutBox;
        delete MainWnd;
        AboutBox = nullptr;
        MainWnd = nullptr;
    }

    void windowAndMenuTree() {
        QCOMPARE(MainWnd->windowTitle(), QString("Korvane"));
        QCOMPARE(MainWnd->size(), QSize(544, 375));
        QCOMPARE(MainWnd->pos(), QPoint(216, 191));
        QVERIFY(MainWnd->Memo1->toPlainText().isEmpty());
        QVERIFY(!MainWnd->Memo1->isReadOnly());
        QCOMPARE(MainWnd->Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(MainWnd->Memo1->lineWrapMode(), QPlainTextEdit::WidgetWidth);

        QStringList tree;
        for (QAction* menu : MainWnd->menuBar()->actions()) {
            tree << menu->text();
            for (QAction* item : menu->menu()->actions()) {
                tree << "  " + item->text();
                QVERIFY(item->shortcut().isEmpty());
            }
        }
        QCOMPARE(tree, QStringList({"File", "  Open Bitmap...", "  Save To Binary...", "  Quit", "?",
                                    "  About..."}));
        QVERIFY(!tree.join("").contains('&'));
        QCOMPARE(MainWnd->Step1->text(), QString("Step1"));
        QCOMPARE(MainWnd->Step2->text(), QString("Step2"));
        QVERIFY(MainWnd->Step1->associatedObjects().isEmpty());
        QVERIFY(MainWnd->Step2->associatedObjects().isEmpty());
        QCOMPARE(MainWnd->OpenDialog1->nameFilters(),
                 QStringList({"Pictures (*.bmp *.png)", "Bitmap (*.bmp)", "PNG (*.png)"}));
        QCOMPARE(MainWnd->SaveDialog1->nameFilters(), QStringList{"Binary File (*.bin)"});
        QVERIFY(MainWnd->SaveDialog1->defaultSuffix().isEmpty());
        QVERIFY(!MainWnd->SaveDialog1->testOption(QFileDialog::DontConfirmOverwrite));
    }

    void openLogsTwoLinesAndOffersThePathAgain() {
        const QString path = OpenPicture(64, 48);
        QCOMPARE(MainWnd->Memo1->toPlainText(), "File opened : " + path + "\nSize : Y=48 X=64");
        QCOMPARE(int{korvane::MapWidth}, 64);
        QString offered;
        WhenModal<QFileDialog>([&](QFileDialog* d) {
            offered = d->directory().filePath(d->findChild<QLineEdit*>("fileNameEdit")->text());
            d->reject();
        });
        MainWnd->Open1->trigger();
        QCOMPARE(offered, path);
    }

    void openWarnsAfterTheSizeLineOnlyWhenThereIsAFinding() {
        korvane::test::PngFile png;
        png.width = 2;
        png.samples = {255, 255, 255, 1, 2, 3};
        const QString path = Path("stray.png");
        WriteBytes(path, png.Encode());
        ChooseFile(path);
        MainWnd->Open1->trigger();
        QCOMPARE(MainWnd->Memo1->toPlainText(),
                 "File opened : " + path + "\nSize : Y=1 X=2\nWarning : 1 pixels in 1 colours match no "
                 "class and count as white: 1,2,3 (1 pixels, first at (1, 0), nearest black)");
        MainWnd->Memo1->clear();
        const QString clean = OpenPicture(2, 1);
        QCOMPARE(MainWnd->Memo1->toPlainText(), "File opened : " + clean + "\nSize : Y=1 X=2");
    }

    void saveWritesTheFileAndItsLogLine() {
        OpenPicture(3, 2);
        ChooseFile(Path("small"));
        MainWnd->SaveToBinary1->trigger();
        QCOMPARE(ReadBytes(Path("small.bin")), (Bytes{2, 3, 24, 24, 24, 24, 24, 24}));
        QVERIFY(MainWnd->Memo1->toPlainText().endsWith("\nFile saved : " + Path("small.bin")));
    }

    void cancelledDialogsChangeNothing() {
        QString offered = "unset";
        WhenModal<QFileDialog>([&](QFileDialog* d) {
            offered = d->findChild<QLineEdit*>("fileNameEdit")->text();
            d->reject();
        });
        MainWnd->Open1->trigger();
        QCOMPARE(offered, QString()); // nothing confirmed yet, nothing offered
        CancelDialog();
        MainWnd->SaveToBinary1->trigger();
        QVERIFY(MainWnd->Memo1->toPlainText().isEmpty());
        QCOMPARE(int{korvane::MapWidth}, 128);
        QCOMPARE(QDir(dir_->path()).entryList(QDir::Files), QStringList());
    }

    void promptWhenTheTargetDiffersAndExists_data() {
        QTest::addColumn<bool>("replace");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }
    void promptWhenTheTargetDiffersAndExists() {
        QFETCH(bool, replace);
        OpenPicture(1, 1);
        WriteBytes(Path("town.bin"), {9, 9, 9});
        const QString before = MainWnd->Memo1->toPlainText();
        QString question;
        WhenModal<QFileDialog>([&](QFileDialog* d) {
            TypePath(d, Path("town"));
            AnswerBox(replace ? QMessageBox::Yes : QMessageBox::No, &question);
            Confirm(d);
        });
        MainWnd->SaveToBinary1->trigger();
        QCOMPARE(question, QString("town.bin already exists. Do you want to replace it?"));
        if (replace) {
            QCOMPARE(ReadBytes(Path("town.bin")), (Bytes{1, 1, 24}));
            QVERIFY(MainWnd->Memo1->toPlainText().endsWith("File saved : " + Path("town.bin")));
        } else {
            QCOMPARE(ReadBytes(Path("town.bin")), (Bytes{9, 9, 9}));
            QCOMPARE(MainWnd->Memo1->toPlainText(), before);
        }
    }

    void errorTextFullStop_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("empty") << "" << "";
        QTest::newRow("letter") << "No picture is open" << "No picture is open.";
        QTest::newRow("full stop") << "Done." << "Done.";
        QTest::newRow("digit") << "row 9" << "row 9.";
        QTest::newRow("slash sorts after") << "maps/" << "maps/.";
        QTest::newRow("bracket sorts before") << "(see log)" << "(see log)";
        QTest::newRow("exclamation sorts before") << "Stop!" << "Stop!";
        QTest::newRow("hyphen sorts before") << "a-" << "a-";
    }
    void errorTextFullStop() {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(korvane::ui::ErrorText(message), shown);
    }

    void errorFromAHandlerReachesTheDisplayAndTheWindowGoesOn() {
        QString text, title;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        WhenModal<QFileDialog>([&](QFileDialog* d) {
            TypePath(d, Path("town"));
            AnswerBox(QMessageBox::Ok, &text, &title, &icon);
            Confirm(d);
        });
        MainWnd->SaveToBinary1->trigger(); // no picture yet
        QCOMPARE(text, QString("No picture is open."));
        QCOMPARE(title, QString("Korvane"));
        QCOMPARE(icon, QMessageBox::Critical);
        QVERIFY(!QFile::exists(Path("town.bin")));
        QVERIFY(MainWnd->Memo1->toPlainText().isEmpty());

        WriteBytes(Path("bad.bmp"), {'B', 'M'});
        WhenModal<QFileDialog>([&](QFileDialog* d) {
            TypePath(d, Path("bad.bmp"));
            AnswerBox(QMessageBox::Ok, &text);
            Confirm(d);
        });
        MainWnd->Open1->trigger();
        QCOMPARE(text, Path("bad.bmp") + ": the file ends inside its headers.");

        OpenPicture(2, 2);
        QVERIFY(MainWnd->Memo1->toPlainText().endsWith("Size : Y=2 X=2"));
    }

    void aboutBoxClosesWithOk() {
        int result = -1;
        QString caption;
        WhenModal<TAboutBox>([&](TAboutBox* box) {
            caption = box->windowTitle();
            QCOMPARE(box->size(), QSize(298, 213));
            QVERIFY(box->OKButton->isDefault());
            QCOMPARE(box->ProductName->text(), QString("Korvane"));
            QCOMPARE(box->Version->text(), QString("Version 1.0"));
            box->OKButton->click();
            result = box->result();
        });
        MainWnd->About1->trigger();
        QCOMPARE(caption, QString("About"));
        QCOMPARE(result, int{QDialog::Accepted});
    }

    void quitClosesTheWindow() {
        MainWnd->Quit1->trigger();
        QVERIFY(!MainWnd->isVisible());
    }
};

QTEST_MAIN(WindowTest)
#include "ui_test.moc"
