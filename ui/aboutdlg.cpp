/*
 * Builds a fixed-size About dialog: a sunken panel holding the program icon and text labels, with
 * a default OK button below that accepts it. The single instance lives in the global pointer, and
 * it recentres itself on the primary screen each time it is shown.
 */
#include "aboutdlg.hpp"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>

#include "icon/korvane.xpm"

// Created by StartUp and deleted by main after the event loop; it has no parent, so nothing else
// deletes it.
TAboutBox* AboutBox = nullptr;

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
    setWindowTitle("About");
    setFixedSize(298, 213);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);

    Panel1 = new QFrame(this);
    Panel1->setGeometry(8, 8, 281, 161);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setLineWidth(2);

    ProgramIcon = new QLabel(Panel1);
    ProgramIcon->setGeometry(8, 8, 65, 57);
    ProgramIcon->setPixmap(QPixmap(korvane_xpm));
    ProgramIcon->setScaledContents(true);

    auto label = [this](const QString& text, int x, int y) {
        auto* l = new QLabel(text, Panel1);
        l->move(x, y);
        return l;
    };
    ProductName = label("Korvane", 88, 16);
    Version = label("Version 1.0", 88, 40);
    Copyright = label("Korvane contributors", 8, 80);
    EMail = label("maintainers@korvane.example", 8, 104);
    EMail->setWordWrap(true);
    EMail->setFixedWidth(265);
    WebAddress = label("https://korvane.example", 8, 128);

    OKButton = new QPushButton("OK", this);
    OKButton->setGeometry(111, 180, 75, 25);
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
}

// Moves before the base show, so the dialog appears already placed: a 1920 × 1040 available area
// centres at (959, 519) and the 298 × 213 rect at (148, 106), giving (811, 413). Without a primary
// screen it stays put.
void TAboutBox::showEvent(QShowEvent* event) {
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    QDialog::showEvent(event);
}
