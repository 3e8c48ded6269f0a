#include "aboutdlg.hpp"
#include "application.hpp"
#include "maindlg.hpp"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName("Korvane");
    korvane::ui::Guarded([] {
        korvane::ui::StartUp(QApplication::arguments());
        QApplication::exec();
    });
    delete AboutBox;
    delete MainWnd;
    return 0;
}
