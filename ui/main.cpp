#include "aboutdlg.hpp"
#include "application.hpp"
#include "maindlg.hpp"

#include <QApplication>

#include <string>
#include <vector>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName("Korvane");
    korvane::ui::Guarded([&] {
        // argv as bytes: QApplication::arguments() loses names that are not UTF-8.
        korvane::ui::StartUp(std::vector<std::string>(argv, argv + argc));
        QApplication::exec();
    });
    delete AboutBox;
    delete MainWnd;
    return 0;
}
