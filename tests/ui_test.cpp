// The window, driven as a user would, on the offscreen platform.
#include "aboutdlg.hpp"
#include "application.hpp"
#include "bmp_writer.hpp"
#include "maindlg.hpp"
#include "map_state.hpp"
#include "picture_watch.hpp"
#include "placement.hpp"
#include "png.hpp"
#include "png_writer.hpp"
#include "preview.hpp"
#include "preview_content.hpp"
#include "render_map.hpp"
#include "tilesetdlg.hpp"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QWindow>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace {

using korvane::test::Bytes;

// Counts the times WhenModal gave up waiting for its dialog. A timeout only closes the modal
// widget so that the blocked trigger returns. The count is then checked in cleanup, which fails
// the test that was running.
int modalTimeouts = 0;

// Once a modal widget of type T is up, hands it to act, again on later ticks while it
// stays open (a file dialog may still be loading its folder). Gives up after two
// seconds, closing whatever is modal so the test fails instead of hanging.
template <typename T> void WhenModal(std::function<void(T*)> act) {
    // Each call makes its own parentless timer, and deleteLater frees it once done, so several can
    // wait at once, as the tileset tests nest one inside another. It must be started before the
    // action that opens the dialog. That trigger blocks in the dialog's own event loop, and the
    // ticks run inside that loop.
    auto* timer = new QTimer;
    timer->setInterval(10);
    // Shared, so every copy of the callback sees the same count. It grows only on ticks with no
    // matching modal widget; 200 ticks of 10 ms make the two seconds.
    auto ticks = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, act, ticks] {
        auto done = [timer] {
            timer->stop();
            timer->deleteLater();
        };
        // Null when nothing is modal. Then, or when the modal widget is of another type (a message
        // box while a file dialog is awaited), the cast gives null and the tick counts toward the
        // timeout.
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* w = dynamic_cast<T*>(modal)) {
            // act runs on every tick while the dialog stays visible. A callback that neither
            // accepts nor rejects, as in the completer test, is called again every 10 ms; one that
            // closes the dialog runs once.
            act(w);
            // Stop at once: the same dialog may be shown again by the next command.
            if (!w->isVisible()) done();
        } else if (++*ticks > 200) {
            ++modalTimeouts;
            // Closing the modal widget ends its event loop, so the trigger that showed it returns
            // and the test goes on to its own failed checks and to cleanup.
            if (modal) modal->close();
            done();
        }
    });
    timer->start();
}

// Types path into the dialog's file name box, as a user would.
void TypePath(QFileDialog* d, const QString& path) {
    // "fileNameEdit" and "listView" are the object names of the name box and the file list in Qt's
    // widget-based file dialog, the one shown on the offscreen platform. A failed QVERIFY here
    // returns from this helper only, with the failure recorded.
    auto* edit = d->findChild<QLineEdit*>("fileNameEdit");
    QVERIFY(edit != nullptr);
    // Typing into the focused box drops a file selected in the list; without a focus
    // offscreen, the test drops it.
    d->findChild<QAbstractItemView*>("listView")->clearSelection();
    // setText needs no keyboard focus, unlike key clicks, and sets the whole text at once. The
    // tests type full paths, so the folder the dialog shows does not matter.
    edit->setText(path);
}

// Confirms the dialog as its Open or Save button does.
void Confirm(QFileDialog* d) { static_cast<QDialog*>(d)->accept(); }

// Arms a one-time answer: it types path into the next file dialog and confirms it. It must be
// called before the trigger that shows the dialog, since that trigger returns only once the dialog
// is closed.
void ChooseFile(const QString& path) {
    WhenModal<QFileDialog>([path](QFileDialog* d) {
        TypePath(d, path);
        Confirm(d);
    });
}

// Arms a Cancel for the next file dialog. reject closes it with nothing chosen, as its Cancel
// button would.
void CancelDialog() {
    WhenModal<QFileDialog>([](QFileDialog* d) { d->reject(); });
}

// Answers a message box with button, keeping its text and title for the test.
void AnswerBox(QMessageBox::StandardButton button, QString* text = nullptr,
               QString* title = nullptr, QMessageBox::Icon* icon = nullptr) {
    // Captures the pointers by value. They point at the test's locals, which outlive the box
    // because the trigger that shows it blocks until it closes. Each pointer left null is skipped.
    WhenModal<QMessageBox>([=](QMessageBox* box) {
        if (text) *text = box->text();
        if (title) *title = box->windowTitle();
        if (icon) *icon = box->icon();
        if (QAbstractButton* b = box->button(button)) b->click();
        else box->close(); // not the box expected: the test's own checks then fail
    });
}

// The temporary stream is written and destroyed within this one statement, so the file is complete
// and closed before the function returns; the save-on-change tests count on that close. An
// existing file is truncated first.
void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// Goes through toStdString, that is UTF-8. Names that are not UTF-8 are passed as std::string
// bytes instead, as BadName gives them.
void WriteBytes(const QString& path, const Bytes& bytes) { WriteBytes(path.toStdString(), bytes); }

// Reads the whole file as bytes. A file that is missing or cannot be opened gives an empty result
// rather than an error, which lets QTRY loops poll for a map file before it exists.
Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Bytes ReadBytes(const QString& path) { return ReadBytes(path.toStdString()); }

// A 24-bit bitmap of w × h white pixels. The tests vary only its size, so a reload shows in the
// log by its size line: WhitePicture(3, 1) logs "Size : Y=1 X=3".
Bytes WhitePicture(int w, int h) {
    korvane::test::BmpFile f;
    f.width = w;
    f.height = h;
    f.pixelData = korvane::test::PackRows(w, h, 24, std::vector<std::uint32_t>(w * h, 0xFFFFFF));
    return f.Encode();
}

// Counts the non-overlapping occurrences of part, for example how many "File opened : " lines the
// log holds.
int Count(const QString& text, const QString& part) { return int(text.count(part)); }

// Answers every message box that comes up with OK, counting them, until it goes.
class BoxCounter {
  public:
    // The timer polls from construction until the counter goes out of scope, so the counter must
    // be made before the action that raises a box. Each box seen is clicked with OK, and only the
    // last box's text is kept.
    BoxCounter() {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (auto* box = dynamic_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                ++count;
                text = box->text();
                box->button(QMessageBox::Ok)->click();
            }
        });
        timer_.start();
    }
    // The boxes answered so far. Tests read it through QTRY_COMPARE when the box may come after
    // the call that caused it has returned.
    int count = 0;
    QString text;

  private:
    // A member, stopped and destroyed with the counter, so no box is answered after the test's
    // scope ends.
    QTimer timer_;
};

// A picture of the given colours (0xRRGGBB), row by row from the top.
Bytes Picture(int w, int h, std::vector<std::uint32_t> colours) {
    // The list holds w × h colours in 0xRRGGBB, row by row from the top.
    return korvane::test::Picture24(w, h, colours);
}

QImage ToQImage(const korvane::png::Image& image) {
    // ToRgba gives four bytes a pixel, hence the row stride of width × 4. The QImage made over
    // rgba's buffer does not copy it; convertToFormat returns an image of its own before rgba goes
    // out of scope.
    const korvane::png::Image rgba = korvane::png::ToRgba(image);
    return QImage(rgba.pixels.data(), rgba.width, rgba.height, rgba.width * 4,
                  QImage::Format_RGBA8888)
        .convertToFormat(QImage::Format_RGB32);
}

// What the canvas shows on screen, its top left w × h pixels.
QImage Shown(TPreviewWnd* preview, int w, int h) {
    // grab paints the canvas widget as it would be shown, cut to the top left w × h. RGB32 is the
    // format of the expected images, so QCOMPARE compares pixels and sizes alike.
    return preview->Canvas1->grab(QRect(0, 0, w, h))
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// Each pixel of image as a block of z × z.
QImage Enlarged(const QImage& image, int z) {
    // FastTransformation takes the nearest source pixel, so each pixel becomes a solid z × z
    // block, as the canvas draws at a whole-number zoom. For example, a 3 × 2 image at z = 4
    // becomes 12 × 8.
    return image.scaled(image.size() * z, Qt::IgnoreAspectRatio, Qt::FastTransformation)
        .convertToFormat(QImage::Format_RGB32);
}

void MoveOver(QWidget* widget, QPoint at) {
    // A move with no button held, sent straight to the widget and handled before sendEvent
    // returns, so the status line can be read on the very next line.
    QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

// Sends a drag over target and a drop on it, as the window system does, the source
// offering the actions given; taken is the action the drop was accepted with.
bool Drop(QWidget* target, QMimeData* mime, Qt::DropActions offered = Qt::CopyAction,
          Qt::DropAction* taken = nullptr) {
    // Both events come from the point (10, 10), inside every target the tests use. The mime data
    // stays owned by the caller.
    const QPointF at(10, 10);
    QDragEnterEvent enter(at.toPoint(), offered, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    // A refused drag enter gets no drop, as with the window system, and the function reports
    // false.
    if (!enter.isAccepted()) return false;
    QDropEvent drop(at, offered, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    // The action the target set while accepting, read back so the tests see whether a copy, a link
    // or a move was taken.
    if (taken) *taken = drop.dropAction();
    return drop.isAccepted();
}

// A file name that is not UTF-8, as bytes, beside the ASCII folder given.
std::string BadName(const QString& folder) { return folder.toStdString() + "/bad\xFFname.bmp"; }

// The file dialog's proposal: its folder and the name in its name box.
QString Offered(QFileDialog* d) {
    // Joining the folder with the name box text turns the proposal into a full path, so the tests
    // can compare it with Path(...).
    return d->directory().filePath(d->findChild<QLineEdit*>("fileNameEdit")->text());
}

} // namespace

// Runs each private slot as a test, each with a fresh main window, about box and temporary folder.
// The tests drive the window through its actions, dialogs and events, then read back the log, the
// files written and the pixels shown.
class WindowTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<QTemporaryDir> dir_; // a fresh one for each test
    // The full path of name inside this test's folder. QTemporaryDir removes the folder and all it
    // holds when dir_ is replaced or destroyed.
    QString Path(const QString& name) const { return dir_->filePath(name); }
    // The preview shown, a pixel a cell in the Picture view (it fits the picture when first
    // shown).
    TPreviewWnd* ShowPreview() {
        // Preview1 is checkable and toggles the preview (see previewShowsBesideTheWindowAndHides),
        // so this is for a preview not yet shown; on a shown one it would hide it.
        MainWnd->Preview1->trigger();
        // A pixel a cell in the Picture view (a sixteenth of a tile's width).
        MainWnd->PreviewWnd1->SetZoom(Zoom::Over(4));
        return MainWnd->PreviewWnd1;
    }
    // The answer is armed before Open1 is triggered, and the log then ends with the open's two
    // lines. Each call writes town.bmp again, so a window already following that file also sees
    // the write as a change.
    QString OpenPicture(int w, int h) {
        const QString path = Path("town.bmp");
        WriteBytes(path, WhitePicture(w, h));
        ChooseFile(path);
        MainWnd->Open1->trigger();
        return path;
    }

  private slots:
    // Called by QtTest before each test. ResetMapState puts the shared map state back to its
    // start, so a width left by one test does not carry into the next;
    // cancelledDialogsChangeNothing expects 128 after it. The window is shown because several
    // tests read what is on screen.
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        korvane::ResetMapState();
        MainWnd = new TMainWnd;
        AboutBox = new TAboutBox;
        MainWnd->show();
    }
    // Called after each test. A dialog that WhenModal gave up on fails the test here. The tests
    // that start the program through StartUp deleted the first windows themselves and left MainWnd
    // as StartUp set it.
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
        // Builds the whole tree as one list: each menu's title, then its items indented by two
        // spaces. No item may have a shortcut.
        for (QAction* menu : MainWnd->menuBar()->actions()) {
            tree << menu->text();
            for (QAction* item : menu->menu()->actions()) {
                tree << "  " + item->text();
                QVERIFY(item->shortcut().isEmpty());
            }
        }
        QCOMPARE(tree,
                 QStringList({"File", "  Open Bitmap...", "  Save To Binary...", "  Save on Change",
                              "  Local Variants", "  Export to Tiled...", "  Quit", "View",
                              "  Preview", "  Tileset...", "?", "  About..."}));
        QVERIFY(MainWnd->Preview1->isCheckable());
        QVERIFY(MainWnd->SaveOnChange1->isCheckable());
        QVERIFY(!MainWnd->SaveOnChange1->isChecked());
        QVERIFY(MainWnd->LocalVariants1->isCheckable());
        QVERIFY(!MainWnd->LocalVariants1->isChecked());
        QVERIFY(!MainWnd->Preview1->isChecked());
        QVERIFY(MainWnd->PreviewWnd1 == nullptr);
        QVERIFY(MainWnd->TilesetDialog1 == nullptr);
        QVERIFY(MainWnd->ExportDialog1 == nullptr);
        // No text holds '&', so no menu entry has a mnemonic.
        QVERIFY(!tree.join("").contains('&'));
        QCOMPARE(MainWnd->Step1->text(), QString("Step1"));
        QCOMPARE(MainWnd->Step2->text(), QString("Step2"));
        // Step1 and Step2 belong to no menu or toolbar, as their empty associated objects show.
        QVERIFY(MainWnd->Step1->associatedObjects().isEmpty());
        QVERIFY(MainWnd->Step2->associatedObjects().isEmpty());
        // The dialogs cost start-up time, so they come with their first use.
        QVERIFY(MainWnd->OpenDialog1 == nullptr);
        QVERIFY(MainWnd->SaveDialog1 == nullptr);
        // OpenDialog() makes the dialog on its first call and keeps it in OpenDialog1, as the
        // comparison below shows. Later calls return that same object, so a folder or name left in
        // it stays for the life of the window.
        QCOMPARE(MainWnd->OpenDialog()->nameFilters(),
                 QStringList({"Pictures (*.bmp *.png)", "Bitmap (*.bmp)", "PNG (*.png)"}));
        QCOMPARE(MainWnd->SaveDialog()->nameFilters(), QStringList{"Binary File (*.bin)"});
        QCOMPARE(MainWnd->OpenDialog(), MainWnd->OpenDialog1);
        // With an empty default suffix, the dialog itself adds nothing to a name typed without
        // ".bin". The overwrite question stays on.
        QVERIFY(MainWnd->SaveDialog1->defaultSuffix().isEmpty());
        QVERIFY(!MainWnd->SaveDialog1->testOption(QFileDialog::DontConfirmOverwrite));
    }

    void windowHasTheProgramIcon() {
        const QIcon icon = MainWnd->windowIcon();
        QVERIFY(!icon.isNull());
        const QImage image = icon.pixmap(32, 32).toImage();
        QCOMPARE(image.size(), QSize(32, 32));
        QCOMPARE(image.pixel(0, 0), qRgb(0x20, 0x20, 0x20)); // the grid's corner
        QCOMPARE(image.pixel(4, 4), qRgb(0, 0, 255));        // the top left tile, blue
    }

    void openLogsTwoLinesAndOffersThePathAgain() {
        const QString path = OpenPicture(64, 48);
        // The path goes on one line and the size, height first, on the next.
        QCOMPARE(MainWnd->Memo1->toPlainText(), "File opened : " + path + "\nSize : Y=48 X=64");
        QCOMPARE(int{korvane::MapWidth}, 64);
        QString offered;
        // Opened again, the dialog's folder joined with its name box gives back the path confirmed
        // last.
        WhenModal<QFileDialog>([&](QFileDialog* d) {
            offered = d->directory().filePath(d->findChild<QLineEdit*>("fileNameEdit")->text());
            d->reject();
        });
        MainWnd->Open1->trigger();
        QCOMPARE(offered, path);
    }

    void cancelledDialogsChangeNothing() {
        QString offered = "unset";
        // Before any confirmed open the name box is empty. Cancelling must leave the log empty and
        // the map at the width ResetMapState gave it.
        WhenModal<QFileDialog>([&](QFileDialog* d) {
            offered = d->findChild<QLineEdit*>("fileNameEdit")->text();
            d->reject();
        });
        MainWnd->Open1->trigger();
        QCOMPARE(offered, QString()); // nothing confirmed yet, nothing offered
        QVERIFY(MainWnd->Memo1->toPlainText().isEmpty());
        QCOMPARE(int{korvane::MapWidth}, 128);

        OpenPicture(3, 2);
        const QString opened = MainWnd->Memo1->toPlainText();
        // After an open, a cancelled save leaves the log as it was, sets no saved map and writes
        // nothing: the folder holds only the picture.
        CancelDialog();
        MainWnd->SaveToBinary1->trigger();
        QCOMPARE(MainWnd->Memo1->toPlainText(), opened);
        QVERIFY(!MainWnd->SavedMap);
        QCOMPARE(QDir(dir_->path()).entryList(QDir::Files), QStringList{"town.bmp"});
    }

    void completerPopupClosesWithTheDialog() {
        // Two files starting with "tow" let the name box's completer pop up its list. The dialog
        // is rejected while that list is up, and the test checks that the list closed with the
        // dialog instead of staying up alone.
        WriteBytes(Path("town.bmp"), WhitePicture(1, 1));
        WriteBytes(Path("town2.bmp"), WhitePicture(1, 1));
        MainWnd->OpenDialog()->setDirectory(dir_->path());
        QAbstractItemView* popup = nullptr;
        int typed = 0;
        WhenModal<QFileDialog>([&](QFileDialog* d) {
            popup = d->findChild<QCompleter*>()->popup();
            // Returning the void result of reject from the void lambda closes the dialog on the
            // very tick the popup is seen.
            if (popup->isVisible()) return d->reject();
            // The folder loads in the background; type again until the list has it.
            if (typed++ % 10 != 0) return;
            auto* edit = d->findChild<QLineEdit*>("fileNameEdit");
            edit->clear();
            QTest::keyClicks(edit, "tow");
        });
        MainWnd->Open1->trigger();
        QVERIFY(popup != nullptr);
        QVERIFY(typed > 0);
        QVERIFY(!popup->isVisible());
        QCOMPARE(QApplication::activePopupWidget(), nullptr);
    }

    void fileDropOpensThePicture_data() {
        // onLog chooses the drop target: the log's viewport, which receives drops for the text
        // box, or the main window itself.
        QTest::addColumn<bool>("onLog");
        QTest::newRow("log") << true;
        QTest::newRow("window") << false;
    }
    void fileDropOpensThePicture() {
        QFETCH(bool, onLog);
        const QString path = Path("dropped.bmp");
        WriteBytes(path, WhitePicture(5, 4));
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(path)});
        // The cast gives both arms of the ?: the same type, QWidget*.
        QVERIFY(Drop(onLog ? MainWnd->Memo1->viewport() : static_cast<QWidget*>(MainWnd), &mime));
        // QTRY_COMPARE polls, since the open may happen after the drop event returns.
        QTRY_COMPARE(MainWnd->Memo1->toPlainText(), "File opened : " + path + "\nSize : Y=4 X=5");
        QCOMPARE(MainWnd->PicturePath(), path.toStdString());
        QCOMPARE(MainWnd->SourceBitmap->Width(), 5);
    }

    void textDropKeepsTheLogBehaviour_data() {
        // Rows: plain text, and a URL that is not a local file.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("url");
        QTest::newRow("plain text") << "hello"
                                    << "";
        QTest::newRow("remote URL") << ""
                                    << "https://korvane.example/town.bmp";
    }
    // A drop that names no local file keeps the text box's own behaviour. The text, or the URL as
    // text, is inserted into the log and no picture is opened.
    void textDropKeepsTheLogBehaviour() {
        QFETCH(QString, text);
        QFETCH(QString, url);
        QMimeData mime;
        if (!text.isEmpty()) mime.setText(text);
        if (!url.isEmpty()) mime.setUrls({QUrl(url)});
        Drop(MainWnd->Memo1->viewport(), &mime);
        // Runs the event loop briefly so anything the drop queued is handled before the checks.
        QTest::qWait(20);
        QCOMPARE(MainWnd->Memo1->toPlainText(), text.isEmpty() ? url : text);
        QVERIFY(MainWnd->PicturePath().empty());
    }

    void fileDropIsTakenAsACopyNeverAMove_data() {
        // Each row pairs the actions a drag source offers with the one the window must take: copy
        // whenever it is offered, else link, while a drop offering only move is refused.
        QTest::addColumn<int>("offered");
        QTest::addColumn<int>("taken"); // 0: refused
        QTest::newRow("copy or move")
            << int(Qt::CopyAction | Qt::MoveAction) << int(Qt::CopyAction);
        QTest::newRow("move or link")
            << int(Qt::MoveAction | Qt::LinkAction) << int(Qt::LinkAction);
        QTest::newRow("move only") << int(Qt::MoveAction) << 0;
    }
    void fileDropIsTakenAsACopyNeverAMove() {
        QFETCH(int, offered);
        QFETCH(int, taken);
        const QString path = Path("dropped.bmp");
        WriteBytes(path, WhitePicture(2, 2));
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(path)});
        // The same mime data is dropped on the window and then on the log. Each accepted drop must
        // report the expected action.
        for (QWidget* target : {static_cast<QWidget*>(MainWnd), MainWnd->Memo1->viewport()}) {
            Qt::DropAction action = Qt::IgnoreAction;
            QCOMPARE(Drop(target, &mime, Qt::DropActions(offered), &action), taken != 0);
            if (taken != 0) QCOMPARE(int(action), taken);
        }
        QTest::qWait(20);
        // A refused drop opens nothing, and its URL does not land in the log as text either.
        QCOMPARE(MainWnd->PicturePath().empty(), taken == 0);
        if (taken == 0) QVERIFY(MainWnd->Memo1->toPlainText().isEmpty()); // nor the URL as text
    }

    void fileDropKeepsANameThatIsNotUtf8() {
        const std::string path = BadName(dir_->path());
        WriteBytes(path, WhitePicture(3, 1));
        QMimeData mime;
        // The uri-list holds a comment line, a remote URL, and the local file with its raw byte
        // written as %FF; only the local file is opened. The folder is percent-encoded with '/'
        // left as it is, so the URL keeps its path structure.
        mime.setData("text/uri-list", "# dragged\r\nhttps://korvane.example/x.bmp\r\nfile://" +
                                          QUrl::toPercentEncoding(dir_->path(), "/") +
                                          "/bad%FFname.bmp\r\n");
        QVERIFY(Drop(MainWnd->Memo1->viewport(), &mime));
        // The log shows the byte escaped as the four characters \xFF, while PicturePath keeps the
        // raw byte.
        QTRY_COMPARE(MainWnd->Memo1->toPlainText(),
                     "File opened : " + dir_->path() + "/bad\\xFFname.bmp\nSize : Y=1 X=3");
        QCOMPARE(MainWnd->PicturePath(), path);
    }

    void argumentOpensThePictureAtStart() {
        // StartUp builds the program as at launch and sets MainWnd anew, so the windows init made
        // are deleted first.
        delete AboutBox;
        delete MainWnd;
        const QString path = Path("town.bmp");
        WriteBytes(path, WhitePicture(7, 3));
        // The command line goes in as strings, with the program name first.
        korvane::ui::StartUp({"korvane", path.toStdString()});
        QVERIFY(MainWnd->isVisible());
        // The window is visible at once, but the picture named on the command line may be opened
        // only afterwards, hence QTRY.
        QTRY_COMPARE(MainWnd->Memo1->toPlainText(), "File opened : " + path + "\nSize : Y=3 X=7");
    }

    void badArgumentShowsTheErrorAndTheWindowGoesOn_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error");
        // Each bad command line gives one error box, checked by the start of its text; a missing
        // file's message also names the path.
        QTest::newRow("missing") << QStringList{"korvane", "missing.bmp"} << "Cannot open ";
        QTest::newRow("two pictures")
            << QStringList{"korvane", "a.bmp", "b.bmp"} << "Usage: korvane [PICTURE].";
    }
    void badArgumentShowsTheErrorAndTheWindowGoesOn() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        delete AboutBox;
        delete MainWnd;
        // Names ending in .bmp become paths in the test's folder, so "missing.bmp" is looked for
        // there. None of them is written.
        for (QString& a : arguments)
            if (a.endsWith(".bmp")) a = Path(a);
        // Made before StartUp so the error box is answered from its first tick.
        BoxCounter boxes;
        std::vector<std::string> argv;
        for (const QString& a : arguments) argv.push_back(a.toStdString());
        korvane::ui::StartUp(argv);
        QTRY_COMPARE(boxes.count, 1);
        QVERIFY2(boxes.text.startsWith(error), qPrintable(boxes.text));
        if (arguments.size() == 2) QVERIFY(boxes.text.contains(arguments[1]));
        QVERIFY(MainWnd->isVisible());
        QVERIFY(MainWnd->Memo1->toPlainText().isEmpty());
        // The window still opens a picture after the error.
        OpenPicture(2, 2);
        QVERIFY(MainWnd->Memo1->toPlainText().endsWith("Size : Y=2 X=2"));
    }

    void argumentKeepsANameThatIsNotUtf8_data() {
        QTest::addColumn<bool>("exists");
        QTest::newRow("opened") << true;
        QTest::newRow("missing") << false;
    }
    void argumentKeepsANameThatIsNotUtf8() {
        QFETCH(bool, exists);
        delete AboutBox;
        delete MainWnd;
        const std::string path = BadName(dir_->path());
        // exists chooses whether the file with the non-UTF-8 name is written. Either way, the name
        // is shown with \xFF escaped and handed on with its raw byte.
        if (exists) WriteBytes(path, WhitePicture(7, 3));
        BoxCounter boxes;
        korvane::ui::StartUp({"korvane", path});
        const QString shown = dir_->path() + "/bad\\xFFname.bmp"; // escaped, as the CLI does
        if (exists) {
            QTRY_COMPARE(MainWnd->Memo1->toPlainText(),
                         "File opened : " + shown + "\nSize : Y=3 X=7");
            QCOMPARE(MainWnd->PicturePath(), path);
            QCOMPARE(MainWnd->SourceBitmap->Width(), 7);
        } else {
            QTRY_COMPARE(boxes.count, 1);
            QVERIFY2(boxes.text.startsWith("Cannot open " + shown + ": No such file"),
                     qPrintable(boxes.text));
        }
    }

    // A paint program saving over the open picture, in the ways they do it.
    void changedPictureIsReadAgainOnce_data() {
        // Rows: a plain rewrite, an empty file and then the data, the first 30 bytes and then the
        // whole, and a new file renamed over the old.
        QTest::addColumn<QString>("how");
        QTest::newRow("rewrite") << "rewrite";
        QTest::newRow("truncate, then write") << "truncate";
        QTest::newRow("cut short, then completed") << "short";
        QTest::newRow("rename over") << "rename";
    }
    void changedPictureIsReadAgainOnce() {
        QFETCH(QString, how);
        // Whatever the way, the picture must be read again exactly once, with its final content;
        // reads of the empty or cut file must not reach the log.
        const QString path = OpenPicture(2, 2);
        const Bytes next = WhitePicture(3, 1);
        if (how == "rewrite") {
            WriteBytes(path, next);
        } else if (how == "truncate" || how == "short") {
            // first is empty for "truncate" and holds the first 30 bytes of next for "short". The
            // 40 ms wait lets the watch meet that half-written state before the full file comes.
            const Bytes first(next.begin(), next.begin() + (how == "short" ? 30 : 0));
            WriteBytes(path, first);
            QTest::qWait(40);
            WriteBytes(path, next);
        } else {
            WriteBytes(Path("town.tmp"), next);
            // rename puts another file in place under the same name, which the watch must then
            // follow instead of the old one.
            QCOMPARE(std::rename(Path("town.tmp").toLocal8Bit(), path.toLocal8Bit()), 0);
        }
        QTRY_VERIFY(MainWnd->Memo1->toPlainText().endsWith("Size : Y=1 X=3"));
        // Quiet for longer than the retries take: nothing else is read.
        QTest::qWait(MainWnd->Watch().QuietMs * (MainWnd->Watch().Retries + 2));
        const QString log = MainWnd->Memo1->toPlainText();
        // Exactly two opens: the first picture and the final one.
        QCOMPARE(log, "File opened : " + path + "\nSize : Y=2 X=2\n" + "File opened : " + path +
                          "\nSize : Y=1 X=3");
        QCOMPARE(MainWnd->SourceBitmap->Width(), 3);

        // The watch goes on after a rename put a new file in place.
        WriteBytes(path, WhitePicture(4, 4));
        QTRY_VERIFY(MainWnd->Memo1->toPlainText().endsWith("Size : Y=4 X=4"));
    }

    void localVariantsIsTheChoiceSavesUse() {
        OpenPicture(2, 2);
        MainWnd->LocalVariants1->trigger();
        QVERIFY(MainWnd->LocalVariants1->isChecked());
        // With Local Variants checked, the session's mode is Local, and a save records Local in
        // the map saved. Unchecked, the mode goes back to Scan.
        QVERIFY(MainWnd->Session().VariantsMode() == korvane::Variants::Local);
        // Typed without a suffix, the name is saved as town.bin, the map file the other tests
        // read.
        ChooseFile(Path("town"));
        MainWnd->SaveToBinary1->trigger();
        QVERIFY(MainWnd->SavedMap && MainWnd->SavedMap->variants == korvane::Variants::Local);
        QVERIFY(MainWnd->LocalVariants1->isChecked()); // the save's redraw keeps it
        MainWnd->LocalVariants1->trigger();
        QVERIFY(!MainWnd->LocalVariants1->isChecked());
        QVERIFY(MainWnd->Session().VariantsMode() == korvane::Variants::Scan);
    }

    void saveOnChangeSavesAtOnceAndAtEachWriteClosed_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("rewrite") << "rewrite";
        QTest::newRow("rename over") << "rename";
    }
    void saveOnChangeSavesAtOnceAndAtEachWriteClosed() {
        QFETCH(QString, how);
        // Turning Save on Change on saves at once to the file saved last, with no dialog. After
        // that it saves whenever the picture is written and closed, or renamed over.
        const QString path = OpenPicture(2, 2);
        ChooseFile(Path("town"));
        MainWnd->SaveToBinary1->trigger();
        MainWnd->SaveOnChange1->trigger(); // to town.bin again, no dialog
        QVERIFY(MainWnd->SaveOnChange1->isChecked());
        QVERIFY(MainWnd->Session().Live());
        // Read here to check below that later saves keep the same seed.
        const std::uint32_t seed = MainWnd->SavedMap->seed;
        QVERIFY(MainWnd->Watch().FollowsCloses());
        // Read before the change. Its growth afterwards, with FollowsCloses true, shows the folder
        // events drove the save rather than the quiet timer.
        const int closes = MainWnd->Watch().ClosesTried();

        const Bytes next = WhitePicture(3, 1);
        if (how == "rewrite") {
            WriteBytes(path, next);
        } else {
            WriteBytes(Path("town.tmp"), next);
            QCOMPARE(std::rename(Path("town.tmp").toLocal8Bit(), path.toLocal8Bit()), 0);
        }
        // Saved by the folder events' close or rename, not the quiet period.
        QTRY_COMPARE(ReadBytes(Path("town.bin")).size(), std::size_t{2 + 3});
        QVERIFY(MainWnd->Watch().ClosesTried() > closes);
        const Bytes saved = ReadBytes(Path("town.bin"));
        // The bytes after the first two are the saved map's tiles.
        QCOMPARE(Bytes(saved.begin() + 2, saved.end()), MainWnd->SavedMap->tiles);
        QCOMPARE(MainWnd->SavedMap->seed, seed);
        QVERIFY(MainWnd->Memo1->toPlainText().endsWith("Size : Y=1 X=3\nFile saved : " +
                                                       Path("town.bin")));

        // Off, a change is read but not saved, and the map shown says it is stale.
        MainWnd->SaveOnChange1->trigger();
        QVERIFY(!MainWnd->Session().Live());
        TPreviewWnd* preview = ShowPreview();
        WriteBytes(path, WhitePicture(4, 1));
        QTRY_VERIFY(MainWnd->Memo1->toPlainText().endsWith("Size : Y=1 X=4"));
        QCOMPARE(ReadBytes(Path("town.bin")), saved);
        QVERIFY(preview->Seed1->text().endsWith("; the picture changed after this save"));
    }

    // Over the Map view itself: while the picture changed after the map shown, with the
    // save on change off or its last save failed.
    void aStaleMapIsCaptionedOverTheView() {
        const QString path = OpenPicture(2, 2);
        ChooseFile(Path("town"));
        MainWnd->SaveToBinary1->trigger();
        TPreviewWnd* preview = ShowPreview();
        // In the Map view the caption starts hidden, since the map shown matches the picture.
        preview->MapView1->trigger();
        QVERIFY(preview->Caption1->isHidden());
        WriteBytes(path, WhitePicture(3, 1));
        QTRY_VERIFY(!preview->Caption1->isHidden());
        QCOMPARE(preview->Caption1->text(), QString("the picture changed after this save"));
        // The caption lies over the view: at the top left of the scroller and as wide as its
        // viewport.
        QCOMPARE(preview->Caption1->geometry().topLeft(), QPoint(0, 0));
        QCOMPARE(preview->Caption1->width(), preview->Scroller1->viewport()->width());
        preview->PictureView1->trigger();
        // Hidden in the Picture view, and shown again on returning to the Map view.
        QVERIFY(preview->Caption1->isHidden());
        preview->MapView1->trigger();
        QVERIFY(!preview->Caption1->isHidden());

        MainWnd->SaveOnChange1->trigger(); // saved at once: the map is the picture's
        QVERIFY(MainWnd->Session().Live());
        QVERIFY(preview->Caption1->isHidden());
        // A folder named town.bin in place of the file makes the next save fail. The warning and
        // the caption shown again mark the map on screen as the old one.
        std::filesystem::remove(Path("town.bin").toStdString());
        std::filesystem::create_directory(Path("town.bin").toStdString());
        WriteBytes(path, WhitePicture(4, 1));
        QTRY_VERIFY(MainWnd->Memo1->toPlainText().contains("Warning : Cannot write"));
        QVERIFY(!preview->Caption1->isHidden());
        QCOMPARE(preview->Caption1->text(), QString("the picture changed after this save"));
    }

    // The map file is on disk when the new map is painted, and the Tiled map written only
    // after that paint.
    void liveTiledMapIsWrittenAfterTheMapIsPainted() {
        const QString path = OpenPicture(2, 2);
        ChooseFile(Path("town"));
        MainWnd->SaveToBinary1->trigger();
        // An export first, so that town.tmx exists and there is a Tiled map to write again on each
        // live save.
        WhenModal<QFileDialog>([&](QFileDialog* d) {
            TypePath(d, Path("town.tmx"));
            Confirm(d);
        });
        MainWnd->ExportToTiled1->trigger();
        MainWnd->SaveOnChange1->trigger();
        TPreviewWnd* preview = ShowPreview();
        preview->MapView1->trigger();
        // The Tiled map of the save that turned it on, after its redraw.
        QTRY_COMPARE(Count(MainWnd->Memo1->toPlainText(), "File exported : "), 2);
        const Bytes tiledBefore = ReadBytes(Path("town.tmx"));
        QVERIFY(!tiledBefore.empty());
        std::optional<Bytes> tiledAtPaint;
        // The canvas calls Painted on each paint. The first paint seen after town.bin holds the 3
        // × 1 map's 5 bytes records town.tmx as it was at that moment.
        preview->Canvas1->Painted = [&](std::chrono::steady_clock::time_point) {
            if (!tiledAtPaint && ReadBytes(Path("town.bin")).size() == 2 + 3)
                tiledAtPaint = ReadBytes(Path("town.tmx"));
        };
        WriteBytes(path, WhitePicture(3, 1));
        QTRY_VERIFY(tiledAtPaint.has_value());
        // Equal to before, since at that paint the Tiled map had not yet been rewritten. The next
        // check waits for it to change.
        QCOMPARE(*tiledAtPaint, tiledBefore);
        QTRY_VERIFY(ReadBytes(Path("town.tmx")) != tiledBefore);
        QVERIFY(MainWnd->Memo1->toPlainText().endsWith("File exported : " + Path("town.tmx")));
        // Cleared because the hook refers to this test's locals, which end on return while the
        // canvas lives until cleanup.
        preview->Canvas1->Painted = nullptr;
    }

    void liveArgumentOpensWithSaveOnChangeOnAndTheMapView() {
        delete AboutBox;
        delete MainWnd;
        const QString path = Path("town.bmp");
        WriteBytes(path, WhitePicture(7, 3));
        // The second argument turns Save on Change on and the third gives the seed as text. The
        // preview opens on the Map view, and town.bin is written at once: 2 + 7 × 3 bytes.
        korvane::ui::StartUp({"korvane", path.toStdString()}, true, "5");
        QTRY_VERIFY(MainWnd->SaveOnChange1->isChecked());
        QVERIFY(MainWnd->Preview1->isChecked());
        QVERIFY(MainWnd->PreviewWnd1 != nullptr && MainWnd->PreviewWnd1->isVisible());
        QVERIFY(MainWnd->PreviewWnd1->MapView1->isChecked());
        QCOMPARE(MainWnd->SavedMap->seed, 5u);
        QCOMPARE(ReadBytes(Path("town.bin")).size(), std::size_t{2 + 7 * 3});
        QCOMPARE(MainWnd->PreviewWnd1->Seed1->text(),
                 QString("Seed 5: korvane-convert --seed 5 makes this map"));

        WriteBytes(path, WhitePicture(2, 2));
        // A later change is saved with the seed given at start.
        QTRY_COMPARE(ReadBytes(Path("town.bin")).size(), std::size_t{2 + 2 * 2});
        QCOMPARE(MainWnd->SavedMap->seed, 5u);
    }

    void otherFilesOfTheFolderAreNotAChange() {
        OpenPicture(2, 2);
        ChooseFile(Path("town"));
        MainWnd->SaveToBinary1->trigger(); // writes town.bin beside the picture
        // Another file in the picture's folder must not reload the picture. Three quiet periods
        // give such a reload time to show, and the log must keep one open.
        WriteBytes(Path("notes.txt"), {1, 2, 3});
        QTest::qWait(MainWnd->Watch().QuietMs * 3);
        QCOMPARE(Count(MainWnd->Memo1->toPlainText(), "File opened : "), 1);
    }

    // Said in the log and the preview's status line, with no box over the paint program.
    void pictureStillBadAfterTheQuietPeriodIsAWarningOnce() {
        const QString path = OpenPicture(2, 2);
        // Shown first, so the status line can carry the warning.
        TPreviewWnd* preview = ShowPreview();
        const QString opened = MainWnd->Memo1->toPlainText();
        BoxCounter boxes;
        // "BM" and three more bytes: a bitmap cut inside its headers.
        WriteBytes(path, {'B', 'M', 1, 2, 3});
        // The same reason goes to the log after "Warning : " and to the status line before the
        // zoom.
        const QString why =
            path + ": the file ends inside its headers; the picture read before is kept";
        QTRY_VERIFY(MainWnd->Memo1->toPlainText().endsWith("Warning : " + why));
        QCOMPARE(preview->Status1->text(),
                 why + " — Zoom " + QString::fromStdString(preview->ViewZoom().Text()));
        // Waits past every retry, so a second warning or an error box would have come by now.
        QTest::qWait(MainWnd->Watch().QuietMs * (MainWnd->Watch().Retries + 2));
        QCOMPARE(boxes.count, 0);
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        QCOMPARE(MainWnd->Memo1->toPlainText(), opened + "\nWarning : " + why);
        QCOMPARE(MainWnd->SourceBitmap->Width(), 2);

        // The next save is read as ever, and the note goes.
        WriteBytes(path, WhitePicture(6, 1));
        // A good read clears the note from the status line.
        QTRY_VERIFY(MainWnd->Memo1->toPlainText().endsWith("Size : Y=1 X=6"));
        QVERIFY(!preview->Status1->text().contains(why));

        // Deleted, and then written again.
        QVERIFY(QFile::remove(path));
        QTRY_VERIFY(MainWnd->Memo1->toPlainText().endsWith(
            "Warning : Cannot open " + path +
            ": No such file or directory; the picture read before is kept"));
        WriteBytes(path, WhitePicture(5, 1));
        QTRY_VERIFY(MainWnd->Memo1->toPlainText().endsWith("Size : Y=1 X=5"));
        QCOMPARE(boxes.count, 0);
    }

    // Said once in the log and the status line; the picture is followed again, and saved,
    // once its folder is back.
    void aFolderGoneIsSaidAndFollowedWhenMadeAgain_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("renamed away") << "rename";
        QTest::newRow("deleted") << "delete";
    }
    void aFolderGoneIsSaidAndFollowedWhenMadeAgain() {
        QFETCH(QString, how);
        const QString folder = Path("s1"), path = folder + "/town.bmp", bin = folder + "/town.bin";
        QVERIFY(QDir().mkdir(folder));
        WriteBytes(path, WhitePicture(2, 2));
        // OpenPicture opens without a dialog. StartLive, with the proposed target s1/town.bin and
        // seed 5, writes the map at once.
        MainWnd->OpenPicture(path.toStdString());
        MainWnd->Session().StartLive(MainWnd->Session().ProposedTarget(), 5);
        QCOMPARE(ReadBytes(bin).size(), std::size_t{2 + 2 * 2});
        TPreviewWnd* preview = ShowPreview();

        // Renaming the folder away and removing it both take the picture's folder from the watch.
        if (how == "rename") QVERIFY(QDir().rename(folder, Path("s1x")));
        else QVERIFY(QDir(folder).removeRecursively());
        const QString gone = "stopped watching " + folder + ": the folder is gone";
        QTRY_VERIFY(MainWnd->Memo1->toPlainText().contains("Warning : " + gone));
        QVERIFY(preview->Status1->text().startsWith(gone));
        // Over three quiet periods the folder is looked for again, and the warning must still have
        // been said only once.
        QTest::qWait(MainWnd->Watch().QuietMs * 3); // looked for again, and not said again
        QCOMPARE(Count(MainWnd->Memo1->toPlainText(), gone), 1);

        // Made again, the folder is followed again. Two writes are each read and saved, so the
        // watch works for more than one event.
        QVERIFY(QDir().mkdir(folder));
        WriteBytes(path, WhitePicture(3, 1));
        QTRY_COMPARE(ReadBytes(bin).size(), std::size_t{2 + 3});
        QVERIFY(!preview->Status1->text().contains(gone));
        QCOMPARE(MainWnd->SourceBitmap->Width(), 3);
        WriteBytes(path, WhitePicture(5, 1));
        QTRY_COMPARE(ReadBytes(bin).size(), std::size_t{2 + 5});
        QCOMPARE(Count(MainWnd->Memo1->toPlainText(), gone), 1);
    }

    void aPictureWhoseNameIsNotUtf8IsFollowed() {
        // Two bytes that cannot be UTF-8. ProposedTarget gives the map file beside the picture as
        // bytes, and no warning may appear along the way.
        const std::string path = dir_->path().toStdString() + "/bad\xFF\xFEname.bmp";
        WriteBytes(path, WhitePicture(2, 2));
        MainWnd->OpenPicture(path);
        MainWnd->Session().StartLive(MainWnd->Session().ProposedTarget(), 5);
        const std::string bin = MainWnd->Session().ProposedTarget();
        QCOMPARE(ReadBytes(bin).size(), std::size_t{2 + 2 * 2});
        WriteBytes(path, WhitePicture(3, 1));
        QTRY_COMPARE(ReadBytes(bin).size(), std::size_t{2 + 3});
        WriteBytes(path, WhitePicture(5, 1));
        QTRY_COMPARE(ReadBytes(bin).size(), std::size_t{2 + 5});
        QVERIFY(!MainWnd->Memo1->toPlainText().contains("Warning"));
        std::filesystem::remove(path); // QTemporaryDir cannot name it
        std::filesystem::remove(bin);
    }

    // The file a link names is followed, and once the link is pointed at another, that one.
    void aLinkPointedElsewhereIsFollowedThere_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("made again") << "replace";
        QTest::newRow("renamed over") << "rename";
    }
    void aLinkPointedElsewhereIsFollowedThere() {
        QFETCH(QString, how);
        namespace fs = std::filesystem;
        QVERIFY(QDir().mkdir(Path("a")) && QDir().mkdir(Path("b")));
        WriteBytes(Path("a/one.bmp"), WhitePicture(2, 2));
        WriteBytes(Path("b/two.bmp"), WhitePicture(6, 1));
        const std::string link = Path("town.bmp").toStdString();
        // The link's target is relative, so it resolves from the link's own folder: a/one.bmp
        // inside the test's folder.
        fs::create_symlink("a/one.bmp", link);
        MainWnd->OpenPicture(link);
        MainWnd->Session().StartLive(MainWnd->Session().ProposedTarget(), 5);
        const QString bin = Path("town.bin");
        QCOMPARE(ReadBytes(bin).size(), std::size_t{2 + 2 * 2});
        WriteBytes(Path("a/one.bmp"), WhitePicture(3, 1));
        QTRY_COMPARE(ReadBytes(bin).size(), std::size_t{2 + 3});

        // Either the link is removed and made again, or a new link is renamed over it in one step.
        // Both must move the watch to b/two.bmp, which is read at once: 2 + 6 bytes.
        if (how == "replace") {
            fs::remove(link);
            fs::create_symlink("b/two.bmp", link);
        } else {
            fs::create_symlink("b/two.bmp", Path("town.tmp").toStdString());
            fs::rename(Path("town.tmp").toStdString(), link);
        }
        QTRY_COMPARE(ReadBytes(bin).size(), std::size_t{2 + 6});
        WriteBytes(Path("b/two.bmp"), WhitePicture(5, 1));
        QTRY_COMPARE(ReadBytes(bin).size(), std::size_t{2 + 5});
        // The file it named before is no longer the picture.
        WriteBytes(Path("a/one.bmp"), WhitePicture(7, 1));
        // Three quiet periods give a wrong reload time to show; the map must stay at 5 tiles.
        QTest::qWait(MainWnd->Watch().QuietMs * 3);
        QCOMPARE(ReadBytes(bin).size(), std::size_t{2 + 5});
    }

    void saveBeforeAnyOpenShowsTheErrorWithoutADialog() {
        QString text;
        AnswerBox(QMessageBox::Ok, &text);
        MainWnd->SaveToBinary1->trigger();
        QCOMPARE(text, QString("No picture is open."));
        QVERIFY(MainWnd->SaveDialog1 == nullptr); // never even made

        // A failed open opens nothing either.
        WriteBytes(Path("bad.bmp"), {'B', 'M'});
        ChooseFile(Path("bad.bmp"));
        // Armed together with ChooseFile before the trigger. Each answer waits for its own type of
        // modal widget, so the file dialog is answered first and the error box after it.
        AnswerBox(QMessageBox::Ok);
        MainWnd->Open1->trigger();
        text.clear();
        AnswerBox(QMessageBox::Ok, &text);
        MainWnd->SaveToBinary1->trigger();
        QCOMPARE(text, QString("No picture is open."));
        QVERIFY(MainWnd->SaveDialog1 == nullptr);
    }

    void saveDialogProposesThePictureNameUntilASaveIsConfirmed() {
        const QString path = OpenPicture(2, 2);
        QString offered;
        auto offer = [&](QFileDialog* d) {
            offered = d->directory().filePath(d->findChild<QLineEdit*>("fileNameEdit")->text());
        };
        WhenModal<QFileDialog>([&](QFileDialog* d) {
            offer(d);
            d->reject();
        });
        MainWnd->SaveToBinary1->trigger();
        // The picture town.bmp gives the offer town.bin in its folder.
        QCOMPARE(offered, Path("town.bin"));

        // Saving as "other" writes other.bin, and from then on that file is the one offered.
        ChooseFile(Path("other"));
        MainWnd->SaveToBinary1->trigger();
        WhenModal<QFileDialog>([&](QFileDialog* d) {
            offer(d);
            d->reject();
        });
        MainWnd->SaveToBinary1->trigger();
        QCOMPARE(offered, Path("other.bin")); // the file last written
    }

    void saveDialogOffersTheFolderAloneWhenTheNameWouldBeRefused() {
        const QString path = Path("pic.bin");
        WriteBytes(path, WhitePicture(2, 2));
        // The picture itself is named pic.bin, so the map file its name proposes would be the
        // picture.
        MainWnd->OpenPicture(path.toStdString());
        QStringList names;
        QString folder;
        auto save = [&](const QString& typed) {
            WhenModal<QFileDialog>([&, typed](QFileDialog* d) {
                folder = d->directory().absolutePath();
                names << d->findChild<QLineEdit*>("fileNameEdit")->text();
                if (typed.isEmpty()) return d->reject();
                TypePath(d, typed);
                Confirm(d);
            });
            MainWnd->SaveToBinary1->trigger();
        };
        QString refused;
        AnswerBox(QMessageBox::Ok, &refused);
        // Typing "pic" names the picture as the map file, so the save is refused with a box. The
        // first offer was already empty for the same reason.
        save(Path("pic"));
        QCOMPARE(refused, path + " is the picture itself.");
        save({});
        QCOMPARE(names, (QStringList{"", ""})); // not the name typed and refused
        // The next dialog offers no name but keeps the folder.
        QCOMPARE(folder, QDir(dir_->path()).absolutePath());
    }

    void exportProposesTheSavedMapsNameInTheFormatChosenLast() {
        OpenPicture(3, 2);
        ChooseFile(Path("town"));
        MainWnd->SaveToBinary1->trigger();
        QString offered;
        auto exportAs = [&](const QString& typed, int filter) {
            WhenModal<QFileDialog>([&offered, typed, filter](QFileDialog* d) {
                offered = Offered(d);
                // Index 1 is the Tiled JSON filter, as exportWritesTheLastSave lists them, so
                // "elsewhere" is written as elsewhere.tmj.
                d->selectNameFilter(d->nameFilters()[filter]);
                TypePath(d, typed);
                Confirm(d);
            });
            MainWnd->ExportToTiled1->trigger();
        };
        exportAs(Path("elsewhere"), 1);
        QCOMPARE(offered, Path("town.tmx"));
        QVERIFY(QFile::exists(Path("elsewhere.tmj")));

        WriteBytes(Path("cave.bmp"), WhitePicture(2, 2));
        MainWnd->OpenPicture(Path("cave.bmp").toStdString());
        ChooseFile(Path("cave"));
        MainWnd->SaveToBinary1->trigger();
        QString filter;
        // After cave.bin is saved, the offer follows that save's name and the format chosen last:
        // cave.tmj, with the JSON filter selected.
        WhenModal<QFileDialog>([&](QFileDialog* d) {
            offered = Offered(d);
            filter = d->selectedNameFilter();
            d->reject();
        });
        MainWnd->ExportToTiled1->trigger();
        QCOMPARE(offered, Path("cave.tmj"));
        QCOMPARE(filter, QString("Tiled JSON map (*.tmj)"));
    }

    void promptWhenTheTargetDiffersAndExists_data() {
        QTest::addColumn<bool>("replace");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }
    void promptWhenTheTargetDiffersAndExists() {
        QFETCH(bool, replace);
        OpenPicture(1, 1);
        // An existing town.bin of other content, so saving as "town" must ask first.
        WriteBytes(Path("town.bin"), {9, 9, 9});
        const QString before = MainWnd->Memo1->toPlainText();
        QString question;
        WhenModal<QFileDialog>([&](QFileDialog* d) {
            TypePath(d, Path("town"));
            // Armed here, before Confirm, so the answer is waiting whenever the question comes.
            AnswerBox(replace ? QMessageBox::Yes : QMessageBox::No, &question);
            Confirm(d);
        });
        MainWnd->SaveToBinary1->trigger();
        QCOMPARE(question, QString("town.bin already exists. Do you want to replace it?"));
        if (replace) {
            // The map of the 1 × 1 picture: two bytes and one tile, 2 + 1.
            QCOMPARE(ReadBytes(Path("town.bin")), (Bytes{1, 1, 24}));
            QVERIFY(MainWnd->Memo1->toPlainText().endsWith("File saved : " + Path("town.bin")));
        } else {
            QCOMPARE(ReadBytes(Path("town.bin")), (Bytes{9, 9, 9}));
            // Answered No, the old file stays and the log gains nothing.
            QCOMPARE(MainWnd->Memo1->toPlainText(), before);
        }
    }

    void errorFromAHandlerReachesTheDisplayAndTheWindowGoesOn() {
        QString text, title;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        // Also captures the title and the icon: a handler's error is a critical box titled
        // Korvane.
        AnswerBox(QMessageBox::Ok, &text, &title, &icon);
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
        // The open's error names the file and the reason.
        QCOMPARE(text, Path("bad.bmp") + ": the file ends inside its headers.");

        // The window goes on: a good open still works.
        OpenPicture(2, 2);
        QVERIFY(MainWnd->Memo1->toPlainText().endsWith("Size : Y=2 X=2"));
    }

    void previewShowsBesideTheWindowAndHides() {
        MainWnd->move(10, 10); // room on its right on the offscreen screen
        MainWnd->resize(200, 150);
        MainWnd->Preview1->trigger();
        TPreviewWnd* preview = MainWnd->PreviewWnd1;
        QVERIFY(preview != nullptr);
        QVERIFY(preview->isVisible());
        QVERIFY(MainWnd->Preview1->isChecked());
        QVERIFY(preview->isWindow());
        QCOMPARE(preview->windowTitle(), QString("Preview"));
        // To the right of the main window's frame, and wholly on the screen.
        QVERIFY(preview->x() > MainWnd->frameGeometry().right());
        QVERIFY(preview->screen()->availableGeometry().contains(preview->frameGeometry()));
        QStringList bar;
        for (QAction* a : preview->ToolBar1->actions())
            if (!a->isSeparator()) bar << a->text();
        QCOMPARE(bar, QStringList({"Picture", "Map", "Mark unknown colours", "Mark shape findings",
                                   "+", "−", "Fit"}));
        preview->close(); // by its title bar
        // Closed by its title bar, the preview unchecks Preview1. The same window is shown and
        // hidden again afterwards, not made anew.
        QVERIFY(!MainWnd->Preview1->isChecked());
        MainWnd->Preview1->trigger();
        QVERIFY(preview->isVisible());
        MainWnd->Preview1->trigger();
        QVERIFY(!preview->isVisible());
    }

    // At its default width every action shows, none behind the overflow button.
    void previewToolBarFitsItsDefaultWidth() {
        TPreviewWnd* preview = ShowPreview();
        QCOMPARE(preview->width(), 460);
        // Lets the toolbar lay itself out before its overflow button is looked at.
        // "qt_toolbar_ext_button" is the object name of QToolBar's own overflow button.
        QApplication::processEvents();
        auto* more = preview->ToolBar1->findChild<QToolButton*>("qt_toolbar_ext_button");
        QVERIFY(more != nullptr);
        QVERIFY(!more->isVisible());
        for (QAction* a : preview->ToolBar1->actions())
            if (!a->isSeparator()) {
                QWidget* button = preview->ToolBar1->widgetForAction(a);
                QVERIFY(button != nullptr && button->isVisible());
                // Every button lies wholly inside the toolbar.
                QVERIFY(preview->ToolBar1->rect().contains(button->geometry()));
            }
        QCOMPARE(preview->MarkUnknown1->toolTip(), QString("Mark unknown colours"));
        QCOMPARE(preview->MarkShapes1->toolTip(), QString("Mark shape findings"));
    }

    // No room beside the main window, above or below it on the 800 × 800 offscreen screen,
    // as at its own place on an 800 × 600 one: the preview leaves its menu titles
    // uncovered (the menus have no shortcuts).
    void previewLeavesTheMenuTitlesUncovered() {
        QCOMPARE(MainWnd->screen()->availableGeometry(), QRect(0, 0, 800, 800));
        MainWnd->move(216, 391);
        MainWnd->resize(544, 375);
        MainWnd->Preview1->trigger();
        TPreviewWnd* preview = MainWnd->PreviewWnd1;
        QRect titles;
        // Unites the menu titles' rectangles in global coordinates. The preview's frame must
        // overlap none of them.
        for (QAction* a : MainWnd->MainMenu1->actions()) {
            QVERIFY(a->shortcut().isEmpty());
            const QRect title = MainWnd->MainMenu1->actionGeometry(a);
            titles |= QRect(MainWnd->MainMenu1->mapToGlobal(title.topLeft()), title.size());
        }
        QVERIFY(!titles.isEmpty());
        QVERIFY(!preview->frameGeometry().intersects(titles));
        QVERIFY(preview->screen()->availableGeometry().contains(preview->frameGeometry()));
    }

    void pictureViewShowsTheCellsInTheirColoursAndMarksUnknownOnes() {
        const QString path = Path("town.bmp");
        WriteBytes(path,
                   Picture(3, 2, {0xFF0000, 0x123456, 0xFFFFFF, 0x000000, 0x00FFFF, 0xFE0000}));
        MainWnd->OpenPicture(path.toStdString());
        TPreviewWnd* preview = ShowPreview();
        QImage expected(3, 2, QImage::Format_RGB32);
        const QRgb colours[] = {0xFF0000, 0x123456, 0xFFFFFF, 0x000000, 0x00FFFF, 0xFE0000};
        // Colour i goes to (i % 3, i / 3), three across and two down, with alpha set opaque as
        // RGB32 stores it.
        for (int i = 0; i < 6; ++i) expected.setPixel(i % 3, i / 3, 0xFF000000 | colours[i]);
        // A pixel a cell, so the canvas shows the picture as it is.
        QCOMPARE(Shown(preview, 3, 2), expected);

        preview->ZoomBy(+1);
        preview->ZoomBy(+1); // 1/4 ×
        QCOMPARE(Shown(preview, 12, 8), Enlarged(expected, 4));
        preview->MarkUnknown1->trigger();
        const QImage marked = Shown(preview, 12, 8);
        // At 1/4 × each cell is a 4 × 4 block, so cell (x, y) covers pixels x·4 to x·4 + 3.
        // Unknown cells must hold some magenta, and known ones only their own colour.
        for (int i = 0; i < 6; ++i) {
            const int x = i % 3, y = i / 3;
            const bool unknown = i == 1 || i == 5; // one shade off red is no class colour
            bool magenta = false, plain = true;
            for (int py = 0; py < 4; ++py)
                for (int px = 0; px < 4; ++px) {
                    const QRgb p = marked.pixel(x * 4 + px, y * 4 + py);
                    magenta |= p == qRgb(255, 0, 255);
                    plain &= p == expected.pixel(x, y);
                }
            QCOMPARE(magenta, unknown);
            QCOMPARE(plain, !unknown);
        }

        // A reload is followed.
        WriteBytes(path, Picture(1, 1, {0x0000FF}));
        QTRY_COMPARE(preview->Canvas1->Image().size(), QSize(1, 1));
        QCOMPARE(preview->Canvas1->Image().pixel(0, 0), qRgb(0, 0, 255));
    }

    void mapViewIsTheRenderOfTheSavedTilesAndNoOtherPicturesMap() {
        WriteBytes(Path("town.bmp"),
                   Picture(3, 2, {0x000000, 0x000000, 0xFFFFFF, 0xC0C0C0, 0xFF0000, 0x00FF00}));
        ChooseFile(Path("town.bmp"));
        MainWnd->Open1->trigger();
        ChooseFile(Path("town"));
        MainWnd->SaveToBinary1->trigger();
        TPreviewWnd* preview = ShowPreview();
        preview->MapView1->trigger();
        // Zoom() is 1 ×, so a 3 × 2 map of 16-pixel tiles shows as 48 × 32.
        preview->SetZoom(Zoom());
        // The expected image is app's own render of the saved map with the template tileset.
        const QImage render = ToQImage(
            korvane::render::RenderMap(*MainWnd->SavedMap, korvane::render::TemplateTileset())
                .image);
        QCOMPARE(render.size(), QSize(48, 32));
        QCOMPARE(Shown(preview, 48, 32), render);
        // At 2 × every pixel is doubled.
        preview->ZoomBy(+1);
        QCOMPARE(Shown(preview, 96, 64), Enlarged(render, 2));
        preview->ZoomBy(-1);
        preview->ZoomBy(-1); // 1/2 ×: the top left pixel of each 2 × 2 block
        QCOMPARE(Shown(preview, 24, 16),
                 render.scaled(24, 16).convertToFormat(QImage::Format_RGB32));
        preview->ZoomBy(+1);

        QString offered;
        WriteBytes(Path("big.bmp"), WhitePicture(9, 9));
        ChooseFile(Path("big.bmp"));
        // big.bmp has no saved map. The Map view stays chosen but shows nothing, and the status
        // line says nothing is saved.
        MainWnd->Open1->trigger();
        // No map of another picture is shown; the first picture's comes back with it.
        QVERIFY(preview->MapView1->isChecked());
        QVERIFY(preview->Canvas1->Cells().isEmpty());
        QCOMPARE(preview->Status1->text(), QString("Nothing has been saved yet"));
        // Reopening town.bmp brings its saved map back at the same size.
        ChooseFile(Path("town.bmp"));
        MainWnd->Open1->trigger();
        QCOMPARE(Shown(preview, 48, 32), render);
        QCOMPARE(preview->Canvas1->ImageSize(), QSize(48, 32));
        QVERIFY(!MainWnd->Memo1->toPlainText().contains("Warning"));
    }

    void statusLineNamesTheCellAndTheSeed() {
        OpenPicture(3, 2);
        ChooseFile(Path("town"));
        MainWnd->SaveToBinary1->trigger();
        TPreviewWnd* preview = ShowPreview();
        // The seed line gives the seed and the converter command that makes the same map.
        QCOMPARE(preview->Seed1->text(),
                 QString("Seed %1: korvane-convert --seed %1 makes this map")
                     .arg(MainWnd->SavedMap->seed));
        preview->ZoomBy(+1); // 1/8 ×: 2 pixels a cell
        // At 2 pixels a cell, (5, 3) lies in cell (5 / 2, 3 / 2) = (2, 1).
        MoveOver(preview->Canvas1, QPoint(5, 3));
        QCOMPARE(preview->Status1->text(),
                 QString("(2, 1) class 0 tile 24: the base tile of class 0"));
        preview->MapView1->trigger(); // fits the map
        preview->SetZoom(Zoom().In());
        // At 2 × with 16-pixel tiles, a cell is 32 pixels wide, so x = 33 falls in cell 1.
        MoveOver(preview->Canvas1, QPoint(2 * 16 + 1, 0)); // the Map's cells are tiles
        QCOMPARE(preview->Status1->text(),
                 QString("(1, 0) class 0 tile 24: the base tile of class 0"));
        // Leaving the canvas puts the zoom back on the status line.
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(preview->Canvas1, &leave);
        QCOMPARE(preview->Status1->text(), QString("Zoom 2 ×"));
    }

    void longStatusTextKeepsTheWindowsWidthAndAGapBeforeTheSeed() {
        OpenPicture(3, 2);
        ChooseFile(Path("town"));
        MainWnd->SaveToBinary1->trigger();
        TPreviewWnd* preview = ShowPreview();
        preview->resize(240, preview->height());
        // Polled, as a top-level window's resize may take effect later.
        QTRY_COMPARE(preview->width(), 240);
        // The text repeated eight times is far wider than 240 pixels. The label must elide it,
        // keep the window's width and keep StatusGap between itself and the seed.
        const QString text =
            "(2, 1) class 0 tile 24: " + QString("the base tile of class 0 ").repeated(8);
        preview->Status1->setText(text);
        QTest::qWait(20);
        QCOMPARE(preview->width(), 240);
        QCOMPARE(preview->Status1->text(), text); // shown elided, kept whole
        const QRect status = preview->Status1->geometry(), seed = preview->Seed1->geometry();
        QVERIFY(status.right() + TPreviewWnd::StatusGap < seed.left());
        QVERIFY(seed.right() < preview->width());
        // Long text does not raise the window's minimum width.
        QVERIFY(preview->minimumSizeHint().width() < 240);
    }

    // The window's sources for app's own words, the window's cache of them aside.
    static korvane::app::PreviewContent Content() {
        // Each function reads the window's state when called, so content built here words cells
        // from what the window shows now. The callback given a string does nothing.
        return korvane::app::PreviewContent({
            [] { return static_cast<const korvane::Bitmap*>(MainWnd->SourceBitmap); },
            [] { return std::filesystem::path(MainWnd->PicturePath()).filename().string(); },
            [] { return MainWnd->Session().ShownMap(); },
            []() -> const korvane::render::Tileset& { return MainWnd->CurrentTileset(); },
            [](const std::string&) {},
            [] { return MainWnd->Session().Note(); },
            [] { return MainWnd->Session().SeedWords(); },
            [] { return MainWnd->Session().Stale(); },
        });
    }
    // Every cell hovered in the view shown, as app words it (the words themselves are app's:
    // Preview.StatusLineSaysTheRuleOfEveryCell and
    // Preview.StatusLineKeepsTheSavedMapAndTheOpenPictureApart).
    void ExpectAppWordsOverEveryCell(TPreviewWnd* preview, korvane::app::View view) {
        korvane::app::PreviewContent content = Content();
        // Chooses the view in the content, with both marks off, before any words are asked for.
        content.Show(view, false, false);
        const QSize cells = preview->Canvas1->Cells();
        QVERIFY(!cells.isEmpty());
        // The cell size in pixels is the canvas image's width over the cells across. The pointer
        // is put on each cell's centre.
        const int cell = preview->Canvas1->ImageSize().width() / cells.width();
        for (int y = 0; y < cells.height(); ++y)
            for (int x = 0; x < cells.width(); ++x) {
                MoveOver(preview->Canvas1, QPoint(x * cell + cell / 2, y * cell + cell / 2));
                QCOMPARE(preview->Status1->text(), QString::fromStdString(content.StatusWords(
                                                       view, korvane::app::Point{x, y}, Zoom())));
            }
    }

    // A cell of every pass, and one no pass writes; then another picture opened after the save.
    void statusLineShowsTheWordsAppGivesForTheHoveredCell() {
        // Classes, row by row:  8 8 0 6 6 6 3 0 / 8 8 0 6 6 6 3 3 / 2 1 0 6 6 6 5 5 / 0 4 0 0 0 0 0
        // 0
        const std::uint32_t g = 0x008000, w = 0xFFFFFF, r = 0xFF0000, l = 0x00FF00, s = 0xC0C0C0,
                            k = 0x000000, d = 0x404040, b = 0x0000FF;
        // An 8 × 4 picture. Its warning below names the one cell no rule writes, (7, 1).
        WriteBytes(Path("town.bmp"),
                   Picture(8, 4, {g, g, w, r, r, r, l, w, g, g, w, r, r, r, l, l,
                                  s, k, w, r, r, r, d, d, w, b, w, w, w, w, w, w}));
        MainWnd->OpenPicture(Path("town.bmp").toStdString());
        QVERIFY(MainWnd->Memo1->toPlainText().endsWith(
            "\nWarning : 1 cell gets no tile from the rules and keeps the tile it held; the "
            "first is at (7, 1), class 3"));
        ChooseFile(Path("town"));
        MainWnd->SaveToBinary1->trigger();
        TPreviewWnd* preview = ShowPreview();
        preview->MapView1->trigger();
        preview->SetZoom(Zoom());
        ExpectAppWordsOverEveryCell(preview, korvane::app::View::Map);
        // The centre of cell (7, 1) at 1 × with 16-pixel tiles: x = 7·16 + 8, y = 16 + 8.
        MoveOver(preview->Canvas1, QPoint(7 * 16 + 8, 16 + 8));
        QCOMPARE(preview->Status1->text(),
                 QString("(7, 1) class 3 tile %1: no rule wrote it: it keeps the tile it held")
                     .arg(MainWnd->SavedMap->At(7, 1)));
        // Both marks are disabled in the Map view. MarkShapes1 comes back with the Picture view.
        QVERIFY(!preview->MarkUnknown1->isEnabled());
        QVERIFY(!preview->MarkShapes1->isEnabled());

        preview->PictureView1->trigger();
        QVERIFY(preview->MarkShapes1->isEnabled());
        preview->SetZoom(Zoom::Over(4));
        ExpectAppWordsOverEveryCell(preview, korvane::app::View::Picture);
        // At a pixel a cell, the point (1, 2) is cell (1, 2).
        MoveOver(preview->Canvas1, QPoint(1, 2));
        QCOMPARE(preview->Status1->text(),
                 QString("(1, 2) class 1 tile 9: stripe piece 9 of the class-1 block at (1, 2): "
                         "silver at its left end, 1 row thick"));
        // Cut on the line at the default width, whole in its tooltip.
        QVERIFY(preview->Status1->fontMetrics().horizontalAdvance(preview->Status1->text()) >
                preview->Status1->width());
        QCOMPARE(preview->Status1->toolTip(), preview->Status1->text());

        // Opened after the save: the window names the new picture's cells.
        WriteBytes(Path("stray.bmp"), Picture(2, 2, {0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000}));
        MainWnd->OpenPicture(Path("stray.bmp").toStdString());
        preview->SetZoom(Zoom::Over(4));
        ExpectAppWordsOverEveryCell(preview, korvane::app::View::Picture);
        MoveOver(preview->Canvas1, QPoint(1, 1));
        QCOMPARE(preview->Status1->text(), QString("(1, 1) class 6"));
    }

    void markShapeFindingsMarksTheCellsOfBothFindings() {
        // A green 3 × 3: a stamp and five cells that no rule writes.
        WriteBytes(Path("town.bmp"), Picture(3, 3, std::vector<std::uint32_t>(9, 0x008000)));
        MainWnd->OpenPicture(Path("town.bmp").toStdString());
        TPreviewWnd* preview = ShowPreview();
        preview->ZoomBy(+1);
        preview->ZoomBy(+1); // 1/4 ×
        preview->MarkShapes1->trigger();
        const QImage marked = Shown(preview, 12, 12);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x) {
                bool cyan = false;
                for (int py = 0; py < 4; ++py)
                    for (int px = 0; px < 4; ++px)
                        cyan |= marked.pixel(x * 4 + px, y * 4 + py) == qRgb(0, 255, 255);
                // Cyan appears only in the right column and the bottom row: 3 + 3 − 1 = 5 cells.
                QCOMPARE(cyan, x == 2 || y == 2);
            }
    }

    // The steps themselves are app's (Zoom.StepsWholeInHalvesOutAndFits).
    void zoomFollowsTheWheelTheKeysAndFit() {
        OpenPicture(64, 48);
        MainWnd->Preview1->trigger();
        TPreviewWnd* preview = MainWnd->PreviewWnd1;
        QWidget* viewport = preview->Scroller1->viewport();
        // Cells as large as the Map view's 16-pixel tiles at the same zoom.
        const Zoom fit = korvane::app::FitView(korvane::app::View::Picture, {64, 48}, {16, 16},
                                               korvane::ui::ToApp(viewport->size()));
        QCOMPARE(preview->ViewZoom(), fit);
        QCOMPARE(preview->Canvas1->CurrentZoom(),
                 korvane::app::DrawnZoom(korvane::app::View::Picture, fit, {16, 16}));
        QVERIFY(preview->Canvas1->CurrentZoom().Scaled(1) > 1);
        preview->SetZoom(Zoom::Over(4));
        // The Ctrl modifier with one wheel notch up (120) zooms one step in.
        QWheelEvent wheel(QPointF(5, 5), viewport->mapToGlobal(QPointF(5, 5)), QPoint(),
                          QPoint(0, 120), Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase,
                          false);
        QApplication::sendEvent(viewport, &wheel);
        // From Over(4), a pixel a cell, one step in draws two pixels a cell, so the 64 × 48 canvas
        // becomes 128 × 96.
        QCOMPARE(preview->Canvas1->CurrentZoom(), Zoom().In());
        QCOMPARE(preview->Canvas1->size(), QSize(128, 96));
        QVERIFY(preview->ZoomIn1->shortcuts().contains(QKeySequence(Qt::Key_Plus)));
        QVERIFY(preview->ZoomOut1->shortcuts().contains(QKeySequence(Qt::Key_Minus)));
        preview->ZoomOut1->trigger();
        QCOMPARE(preview->Canvas1->size(), QSize(64, 48));
        preview->Fit1->trigger();
        QCOMPARE(preview->ViewZoom(), fit);
    }

    // Each view keeps its own zoom across switches; at Fit, another size is fitted again.
    void zoomIsKeptPerViewAndFittedAgainWhenTheSizeChanges() {
        const QString path = OpenPicture(255, 255);
        ChooseFile(Path("town"));
        MainWnd->SaveToBinary1->trigger();
        MainWnd->Preview1->trigger();
        TPreviewWnd* preview = MainWnd->PreviewWnd1;
        const korvane::app::Size room = korvane::ui::ToApp(preview->Scroller1->viewport()->size());
        auto fit = [&](korvane::app::View view, korvane::app::Size image) {
            return korvane::app::FitView(view, image, {16, 16}, room);
        };
        QCOMPARE(preview->ViewZoom(), fit(korvane::app::View::Picture, {255, 255}));
        preview->SetZoom(Zoom().In()); // 32 pixels a cell
        preview->MapView1->trigger();
        // The Map view has a fit of its own, for 255 × 16 pixels square.
        QCOMPARE(preview->ViewZoom(), fit(korvane::app::View::Map, {255 * 16, 255 * 16}));
        preview->ZoomBy(-1);
        const Zoom map = preview->ViewZoom();
        preview->PictureView1->trigger();
        QCOMPARE(preview->ViewZoom(), Zoom().In());
        // Back in the Picture view, its own zoom of 32 pixels a cell comes back.
        QCOMPARE(preview->Canvas1->CurrentZoom(), Zoom::Times(32));
        preview->MapView1->trigger();
        QCOMPARE(preview->ViewZoom(), map);

        // At Fit: a small picture after a large one is fitted, not a speck, and so is a
        // reload of another size.
        preview->PictureView1->trigger();
        preview->Fit1->trigger();
        OpenPicture(16, 12);
        QCOMPARE(preview->ViewZoom(), fit(korvane::app::View::Picture, {16, 12}));
        QCOMPARE(preview->ViewZoom(), Zoom());
        // Writing the first picture's file again at another size reloads it. Still at Fit, it is
        // fitted anew: 4 pixels a cell, 256 × 192.
        WriteBytes(path, WhitePicture(64, 48));
        QTRY_COMPARE(preview->Canvas1->Image().size(), QSize(64, 48));
        QCOMPARE(preview->ViewZoom(), fit(korvane::app::View::Picture, {64, 48}));
        QCOMPARE(preview->Canvas1->size(), QSize(64 * 4, 48 * 4));
    }

    // At Fit, each view is fitted again to the room a resized window gives it.
    void fitFollowsTheWindowsSize() {
        OpenPicture(64, 48);
        ChooseFile(Path("town"));
        MainWnd->SaveToBinary1->trigger();
        MainWnd->Preview1->trigger();
        TPreviewWnd* preview = MainWnd->PreviewWnd1;
        // Exposed before any resize, so the size the window system gives reaches the viewport.
        QTRY_VERIFY(preview->windowHandle()->isExposed());
        QWidget* viewport = preview->Scroller1->viewport();
        auto fit = [&](korvane::app::View view, korvane::app::Size image) {
            return korvane::app::FitView(view, image, {16, 16},
                                         korvane::ui::ToApp(viewport->size()));
        };
        using korvane::app::View;
        preview->MapView1->trigger();
        QTRY_COMPARE(preview->ViewZoom(), fit(View::Map, {64 * 16, 48 * 16}));
        const Zoom small = preview->ViewZoom();
        // Growing and then shrinking the window each give a new fit in both views, and the canvas
        // draws at that zoom.
        for (const QSize size : {QSize(1000, 900), QSize(300, 250)}) {
            const Zoom before = preview->ViewZoom();
            preview->resize(size);
            QTRY_COMPARE(preview->size(), size);
            QTRY_COMPARE(preview->ViewZoom(), fit(View::Map, {64 * 16, 48 * 16}));
            QCOMPARE(preview->Canvas1->CurrentZoom(), preview->ViewZoom());
            preview->PictureView1->trigger();
            QCOMPARE(preview->ViewZoom(), fit(View::Picture, {64, 48}));
            preview->MapView1->trigger();
            QCOMPARE(preview->ViewZoom(), fit(View::Map, {64 * 16, 48 * 16}));
            QVERIFY(!(preview->ViewZoom() == before));
        }
        // A zoom chosen is kept.
        preview->SetZoom(small);
        preview->resize(600, 500);
        QTRY_COMPARE(preview->size(), QSize(600, 500));
        QCOMPARE(preview->ViewZoom(), small);
    }

    void missingTilesAreAWarningInTheLog() {
        // A tileset of two 1 × 1 tiles: no ground tile among them.
        korvane::png::Image sheet = korvane::png::MakeRgba(2, 1);
        // Every byte is 255, so the sheet is two opaque white pixels, cut below into two 1 × 1
        // tiles.
        std::fill(sheet.pixels.begin(), sheet.pixels.end(), 255);
        const QString tileset = Path("tiny.png");
        WriteBytes(tileset, korvane::png::Encode(sheet));
        WhenModal<TTilesetDlg>([&](TTilesetDlg* d) {
            QVERIFY(d->FileName1->text().isEmpty()); // the template to begin with
            d->FileName1->setText(tileset);
            d->TileWidth1->setValue(1);
            d->TileHeight1->setValue(1);
            d->accept();
        });
        MainWnd->Tileset1->trigger();
        QCOMPARE(MainWnd->TilesetPath(), tileset);
        OpenPicture(2, 1);
        MainWnd->Preview1->trigger();
        MainWnd->PreviewWnd1->MapView1->trigger();
        QCOMPARE(MainWnd->PreviewWnd1->Status1->text(), QString("Nothing has been saved yet"));
        ChooseFile(Path("town"));
        MainWnd->SaveToBinary1->trigger();
        const QString log = MainWnd->Memo1->toPlainText();
        // The single warning is render's own Describe text for this tileset.
        QCOMPARE(log.split('\n').last(),
                 "Warning : " + QString::fromStdString(korvane::render::Describe(
                                    {24, 0, 0}, MainWnd->CurrentTileset())));
        QCOMPARE(Count(log, "Warning : "), 1);

        // A tileset that cannot be cut is refused, and the one before stays.
        BoxCounter boxes;
        WhenModal<TTilesetDlg>([&](TTilesetDlg* d) {
            // Tiles 3 wide cannot be cut from a sheet 2 wide. The counter answers the box, and the
            // dialog is shown again.
            d->TileWidth1->setValue(3);
            d->accept();
            // Asked again on the choice refused: given up.
            WhenModal<TTilesetDlg>([](TTilesetDlg* again) { again->reject(); });
        });
        MainWnd->Tileset1->trigger();
        QTRY_COMPARE(boxes.count, 1);
        QCOMPARE(MainWnd->CurrentTileset().Tile().width, 1);
    }

    void tilesetDialogKeepsWhatWasTypedWhenItIsRefused() {
        const QString typed = Path("none.png");
        QString shown;
        QSize tile;
        BoxCounter boxes;
        WhenModal<TTilesetDlg>([&](TTilesetDlg* d) {
            d->FileName1->setText(typed);
            d->TileWidth1->setValue(8);
            d->TileHeight1->setValue(4);
            d->accept();
            // The same nesting: this timer reads the dialog shown again after the refusal.
            WhenModal<TTilesetDlg>([&](TTilesetDlg* again) {
                shown = again->FileName1->text();
                tile = {again->TileWidth1->value(), again->TileHeight1->value()};
                again->reject();
            });
        });
        MainWnd->Tileset1->trigger();
        QCOMPARE(boxes.count, 1);
        QVERIFY2(boxes.text.contains(typed), qPrintable(boxes.text));
        QCOMPARE(shown, typed);
        QCOMPARE(tile, QSize(8, 4));
        // The refused choice leaves no tileset path, so the template stays.
        QCOMPARE(MainWnd->TilesetPath(), QString()); // the template stays
    }

    void tilesetDialogOpensOnItsPathAtTheSamePlace() {
        QList<QPoint> places;
        QList<QWidget*> focused;
        auto show = [&](bool wander) {
            WhenModal<TTilesetDlg>([&, wander](TTilesetDlg* d) {
                places << d->pos();
                focused << d->focusWidget();
                if (wander) d->TileWidth1->setFocus(); // the user was last in another box
                d->reject();
            });
            MainWnd->Tileset1->trigger();
        };
        // Room on both sides of the main window for the dialog, centred, on the offscreen
        // screen (800 wide); where there is none it is moved just enough to fit.
        QTRY_VERIFY(MainWnd->windowHandle()->isExposed());
        QTest::qWait(20); // past the place's correction at the first show
        MainWnd->move(100, 191);
        show(true);
        show(false);
        QCOMPARE(places.size(), 2);
        QCOMPARE(places[1], places[0]);
        // Each time, focus opens on the file name, whatever box had it last.
        QCOMPARE(focused, (QList<QWidget*>{MainWnd->TilesetDialog1->FileName1,
                                           MainWnd->TilesetDialog1->FileName1}));
        // Centred on the main window.
        const QPoint centre = MainWnd->frameGeometry().center();
        // Centred: the dialog's middle lies within a pixel of the main frame's centre.
        QVERIFY(std::abs(places[0].x() + MainWnd->TilesetDialog1->width() / 2 - centre.x()) <= 1);
    }

    void exportBeforeAnySaveIsAnError() {
        OpenPicture(2, 2);
        QString text;
        AnswerBox(QMessageBox::Ok, &text);
        MainWnd->ExportToTiled1->trigger();
        // With nothing saved the export stops at a box, and its dialog is never made.
        QCOMPARE(text, QString("Nothing has been saved yet."));
        QVERIFY(MainWnd->ExportDialog1 == nullptr);
    }

    void exportWritesTheLastSave_data() {
        // Rows give the name typed, the filter chosen and the file expected. A suffix typed wins
        // over the filter; with no suffix, the filter supplies it.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("filter");
        QTest::addColumn<QString>("written");
        QTest::newRow("tmx") << "town.tmx" << 0 << "town.tmx";
        QTest::newRow("tmj by name") << "town.tmj" << 0 << "town.tmj";
        QTest::newRow("tmj by filter") << "town" << 1 << "town.tmj";
    }
    void exportWritesTheLastSave() {
        QFETCH(QString, typed);
        QFETCH(int, filter);
        QFETCH(QString, written);
        OpenPicture(3, 2);
        ChooseFile(Path("town"));
        MainWnd->SaveToBinary1->trigger();
        OpenPicture(5, 5); // after the save: the export keeps to what was saved
        QString offered;
        WhenModal<QFileDialog>([&](QFileDialog* d) {
            QCOMPARE(d->nameFilters(),
                     QStringList({"Tiled map (*.tmx)", "Tiled JSON map (*.tmj)"}));
            offered = d->directory().filePath(d->findChild<QLineEdit*>("fileNameEdit")->text());
            d->selectNameFilter(d->nameFilters()[filter]);
            TypePath(d, Path(typed));
            Confirm(d);
        });
        MainWnd->ExportToTiled1->trigger();
        QCOMPARE(offered, Path("town.tmx"));
        QVERIFY(MainWnd->Memo1->toPlainText().endsWith("\nFile exported : " + Path(written)));
        const Bytes map = ReadBytes(Path(written));
        const std::string text(map.begin(), map.end());
        // The width appears as an XML attribute in .tmx and as a JSON key in .tmj. It is 3, the
        // saved map's width, not that of the 5 × 5 picture opened since.
        const std::string width = written.endsWith(".tmx") ? "width=\"3\"" : "\"width\":3";
        QVERIFY(text.find(width) != std::string::npos);
        QVERIFY(text.find("korvane-tileset.png") != std::string::npos);
        if (written.endsWith(".tmx"))
            QVERIFY(text.find("25,25,25,\n25,25,25") != std::string::npos);
        // The template goes beside the map, once.
        QVERIFY(QFile::exists(Path("korvane-tileset.png")));
        QVERIFY(
            MainWnd->Memo1->toPlainText().contains("File saved : " + Path("korvane-tileset.png")));
        // A second export does not write the tileset sheet again, so the log names it once.
        ChooseFile(Path("again.tmx"));
        MainWnd->ExportToTiled1->trigger();
        QCOMPARE(Count(MainWnd->Memo1->toPlainText(), "korvane-tileset.png"), 1);
        QVERIFY(MainWnd->Memo1->toPlainText().endsWith("File exported : " + Path("again.tmx")));
    }

    void numberedButtonChoosesTheNumberedTileset() {
        WhenModal<TTilesetDlg>([&](TTilesetDlg* d) {
            QCOMPARE(d->Numbered1->text(), QString("Numbered"));
            d->FileName1->setText(Path("some.png"));
            // Numbered clears the typed path, shows its own placeholder and disables the tile
            // width.
            d->Numbered1->click();
            QVERIFY(d->FileName1->text().isEmpty());
            QCOMPARE(d->FileName1->placeholderText(), QString("The numbered tileset"));
            QVERIFY(!d->TileWidth1->isEnabled());
            d->accept();
        });
        MainWnd->Memo1->clear();
        MainWnd->Tileset1->trigger();
        // Compared by address: the numbered tileset is one shared object.
        QCOMPARE(&MainWnd->CurrentTileset(), &korvane::render::NumberedTileset());
        QCOMPARE(MainWnd->Memo1->toPlainText(),
                 QString("Tileset : the numbered template, 16 × 16 tiles of 16 × 16 pixels"));
        OpenPicture(2, 2);
        ChooseFile(Path("town"));
        MainWnd->SaveToBinary1->trigger();
        ChooseFile(Path("town.tmx"));
        MainWnd->ExportToTiled1->trigger();
        const Bytes map = ReadBytes(Path("town.tmx"));
        const std::string text(map.begin(), map.end());
        QVERIFY(text.find("source=\"korvane-tileset-numbered.png\"") != std::string::npos);
        // The sheet written beside the map is NumberedSheetPng byte for byte, and the template's
        // sheet is not written.
        QVERIFY(ReadBytes(Path("korvane-tileset-numbered.png")) ==
                korvane::render::NumberedSheetPng());
        QVERIFY(!QFile::exists(Path("korvane-tileset.png")));

        // The dialog opens on the numbered choice; Template goes back to the template.
        WhenModal<TTilesetDlg>([&](TTilesetDlg* d) {
            QCOMPARE(d->FileName1->placeholderText(), QString("The numbered tileset"));
            d->Template1->click();
            QCOMPARE(d->FileName1->placeholderText(), QString("The template tileset"));
            d->accept();
        });
        MainWnd->Memo1->clear();
        MainWnd->Tileset1->trigger();
        QCOMPARE(&MainWnd->CurrentTileset(), &korvane::render::TemplateTileset());
        QCOMPARE(MainWnd->Memo1->toPlainText(),
                 QString("Tileset : the template, 16 × 16 tiles of 16 × 16 pixels"));
    }

    // The places are app's (Placement.MainWindowKeepsItsPlaceOrMovesJustEnough,
    // Placement.PreviewGoesBesideOrCoversTheLogLeast); Qt's geometry goes there and back whole.
    void placesInQtGeometryAreApps() {
        // Traced: the frame is 1 + 10 + 2 = 13 wide and 5 + 6 + 3 = 14 high. The furthest it can
        // sit inside (4, 2, 40, 30) is x = 44 − 13 = 31 and y = 32 − 14 = 18, so it moves just
        // enough.
        const korvane::ui::Placement fitted = korvane::ui::FitInto(
            QPoint(35, 25), QSize(10, 6), QMargins(1, 5, 2, 3), QRect(4, 2, 40, 30));
        const korvane::app::Placement fittedInApp =
            korvane::app::FitInto({35, 25}, {10, 6}, {1, 5, 2, 3}, {4, 2, 40, 30});
        QCOMPARE(fitted.at, korvane::ui::ToQt(fittedInApp.at));
        QCOMPARE(fitted.size, korvane::ui::ToQt(fittedInApp.size));
        QCOMPARE(fitted.at, QPoint(31, 18));
        const QRect main(0, 10, 60, 30), menu(1, 15, 58, 3), log(1, 18, 58, 21);
        const korvane::ui::Placement beside = korvane::ui::Beside(
            main, menu, log, QSize(10, 10), QMargins(1, 5, 1, 1), QRect(0, 0, 60, 40));
        QCOMPARE(beside.at, QPoint(48, 24));
        QCOMPARE(beside.size, QSize(10, 10));
        // The conversions keep the four fields in order.
        QVERIFY(korvane::ui::ToApp(QRect(1, 2, 3, 4)) == korvane::app::Rect(1, 2, 3, 4));
        QVERIFY(korvane::ui::ToApp(QMargins(1, 2, 3, 4)) == (korvane::app::Margins{1, 2, 3, 4}));
    }

    // On the offscreen platform's 800 × 600 screen the preview finds no room beside.
    void previewLeavesTheMenuBarUncovered() {
        MainWnd->Preview1->trigger();
        TPreviewWnd* preview = MainWnd->PreviewWnd1;
        QTRY_VERIFY(preview->windowHandle()->isExposed());
        QTest::qWait(20); // the place worked out again once framed
        const QMenuBar* bar = MainWnd->MainMenu1;
        // The menu bar's rectangle in global coordinates, which the preview's frame must not
        // overlap.
        const QRect menu(bar->mapToGlobal(QPoint(0, 0)), bar->size());
        QVERIFY(!menu.isEmpty());
        QVERIFY(!preview->frameGeometry().intersects(menu));
        QVERIFY(preview->screen()->availableGeometry().contains(preview->frameGeometry()));
    }

    void placeIsCorrectedOnceAfterTheFirstShowUnlessResized_data() {
        QTest::addColumn<bool>("resized");
        QTest::newRow("left alone") << false;
        QTest::newRow("resized meanwhile") << true;
    }
    void placeIsCorrectedOnceAfterTheFirstShowUnlessResized() {
        QFETCH(bool, resized);
        QWidget window;
        window.move(30, 40);
        // winId makes the native window before it is shown, as in a first showEvent, and
        // OnceExposed is attached at that point.
        window.winId(); // made, not yet shown: as in a first showEvent
        int calls = 0;
        korvane::ui::OnceExposed(&window, [&] { ++calls; });
        // A resize before the first exposure cancels the correction, so calls stays 0.
        if (resized) window.resize(window.size() + QSize(1, 0));
        window.show();
        QTRY_VERIFY(window.windowHandle()->isExposed());
        QTest::qWait(50);
        // Hidden and shown again: the correction still runs at most once.
        window.hide();
        window.show();
        QTest::qWait(50);
        QCOMPARE(calls, resized ? 0 : 1);
    }

    void previewKeepsItsPlaceForTheRun() {
        MainWnd->Preview1->trigger();
        TPreviewWnd* preview = MainWnd->PreviewWnd1;
        QTRY_VERIFY(preview->windowHandle()->isExposed());
        QTest::qWait(20); // the place worked out again once framed
        const QPoint first = preview->pos();
        MainWnd->Preview1->trigger();
        // The preview keeps its place although the main window moves.
        MainWnd->move(MainWnd->pos() + QPoint(5, 5)); // it does not follow the main window
        MainWnd->Preview1->trigger();
        QTest::qWait(20);
        QCOMPARE(preview->pos(), first);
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
            // Read inside the callback, right after the click, while the box still exists.
            result = box->result();
        });
        MainWnd->About1->trigger();
        QCOMPARE(caption, QString("About"));
        QCOMPARE(result, int{QDialog::Accepted});
    }

    void quitClosesTheWindow() {
        MainWnd->Quit1->trigger();
        // Quit hides the main window.
        QVERIFY(!MainWnd->isVisible());
    }
};

// QTEST_MAIN builds the application and runs each private slot of WindowTest as a test, with init
// and cleanup around each one. The moc include supplies the Q_OBJECT code for a class declared in
// this .cpp file.
QTEST_MAIN(WindowTest)
#include "ui_test.moc"
