/*
 * Supplies the window side's shared helpers: error boxes, file-dialog filters, and the conversion
 * of file names between bytes and QString. It also holds the start-up code, which builds both
 * windows and hands the command line to the session once the event loop runs.
 */
#include "application.hpp"

#include "aboutdlg.hpp"
#include "escape.hpp"
#include "maindlg.hpp"
#include "session.hpp"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QMessageBox>
#include <QTimer>

namespace korvane::ui {

void ShowErrorText(const std::string& text, QWidget* parent) {
    QMessageBox box(QMessageBox::Critical, "Korvane", QString::fromStdString(text), QMessageBox::Ok,
                    parent);
    box.exec();
}

void ShowError(const std::exception& error, QWidget* parent) {
    ShowErrorText(app::ErrorText(EscapeText(error.what())), parent);
}

// Pairs each description with the pattern after it, and a trailing description with no pattern is
// dropped; a description lacking '(' gets its patterns appended, so "Text|*.a;*.b" gives "Text
// (*.a *.b)", while "Bitmap (*.bmp)|*.bmp" stays as written.
QString DialogFilter(const QString& pairs) {
    const QStringList parts = pairs.split('|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        // Qt takes the patterns from the parentheses of the description.
        QString patterns = parts[i + 1];
        filters << parts[i] +
                       (parts[i].contains('(') ? "" : " (" + patterns.replace(';', ' ') + ")");
    }
    return filters.join(";;");
}

std::string FileNameBytes(const QString& name) { return QFile::encodeName(name).toStdString(); }

QString FileNameText(const std::string& name) {
    return QFile::decodeName(QByteArray::fromStdString(name));
}

// Compares the bytes → QString → bytes round trip with the original, so any bytes the decode
// replaces make it false.
bool FitsQString(const std::string& name) { return FileNameBytes(FileNameText(name)) == name; }

void StartUp(const std::vector<std::string>& arguments, bool live,
             const std::optional<std::string>& seed, const std::optional<std::string>& variants) {
    MainWnd = new TMainWnd;
    AboutBox = new TAboutBox;
    QApplication::setWindowIcon(MainWnd->windowIcon());
    MainWnd->show();
    // With nothing beyond the program name and no option, the session is never started.
    if (arguments.size() <= 1 && !live && !seed && !variants) return;
    // Opened from the loop, so that an error box stands over a window already shown.
    QTimer::singleShot(0, MainWnd, [arguments, live, seed, variants] {
        app::Session& session = MainWnd->Session();
        session.Guarded([&] { session.Start(arguments, live, seed, variants); });
        if (session.Live()) MainWnd->ShowMapView();
    });
}

} // namespace korvane::ui
