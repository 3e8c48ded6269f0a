// The yardsticks of the window's start-up: a program that shows an empty main window,
// and with "menu" the same window with a one-item menu bar, the least a window with
// text costs (the font database is read before such a window can be laid out).
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>

#include <cstring>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QMainWindow window;
    if (argc > 1 && std::strcmp(argv[1], "menu") == 0) window.menuBar()->addMenu("File");
    window.resize(544, 375);
    window.show();
    return QApplication::exec();
}
