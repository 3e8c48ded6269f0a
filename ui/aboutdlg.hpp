#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;

// The About box: created hidden at start-up, shown modally on demand.
class TAboutBox : public QDialog {
  public:
    explicit TAboutBox(QWidget* parent = nullptr);

    QFrame* Panel1;
    QLabel* ProgramIcon;
    QLabel* ProductName;
    QLabel* Version;
    QLabel* Copyright;
    QLabel* EMail;
    QLabel* WebAddress;
    QPushButton* OKButton;

  protected:
    void showEvent(QShowEvent* event) override;
};

extern TAboutBox* AboutBox;
