// The yardstick of the window's start-up: a QMainWindow of korvane's shape, with the
// same three menus and items, a log filling it and a hidden About dialog, and nothing of
// korvane's own work (no picture, no dialogs made on first use, no placement).
#include <QApplication>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName("Korvane");
    QMainWindow window;
    window.setWindowTitle("Korvane");
    window.move(216, 191);
    window.resize(544, 375);
    QFont font("MS Sans Serif");
    font.setPointSize(8);
    font.setStyleHint(QFont::SansSerif);
    window.setFont(font);

    auto* log = new QPlainTextEdit(&window);
    log->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    window.setCentralWidget(log);
    QMenu* file = window.menuBar()->addMenu("File");
    for (const char* item : {"Open Bitmap...", "Save To Binary...", "Export to Tiled...", "Quit"})
        file->addAction(item);
    QMenu* view = window.menuBar()->addMenu("View");
    view->addAction("Preview")->setCheckable(true);
    view->addAction("Tileset...");
    window.menuBar()->addMenu("?")->addAction("About...");

    QDialog about;
    about.setWindowTitle("About");
    about.setFixedSize(298, 213);
    auto* panel = new QFrame(&about);
    panel->setGeometry(8, 8, 281, 161);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    for (const char* text : {"Korvane", "Version 1.0", "Korvane contributors",
                             "maintainers@korvane.example", "https://korvane.example"})
        new QLabel(text, panel);
    (new QPushButton("OK", &about))->setGeometry(111, 180, 75, 25);

    window.show();
    return QApplication::exec();
}
