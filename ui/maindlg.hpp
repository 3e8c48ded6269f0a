#pragma once

#include "bitmap.hpp"

#include <QMainWindow>
#include <QString>

#include <memory>

class QAction;
class QFileDialog;
class QMenu;
class QMenuBar;
class QPlainTextEdit;

// The main window: the menu, the log, the two file dialogs and the picture.
class TMainWnd : public QMainWindow {
  public:
    explicit TMainWnd(QWidget* parent = nullptr);
    ~TMainWnd() override;

    QPlainTextEdit* Memo1;
    QMenuBar* MainMenu1;
    QMenu* File1;
    QAction* Open1;
    QAction* SaveToBinary1;
    QAction* Quit1;
    QMenu* N2;
    QAction* About1;
    QFileDialog* OpenDialog1;
    QFileDialog* SaveDialog1;
    QObject* ActionList1;
    QAction* Step1;
    QAction* Step2;

    std::unique_ptr<korvane::Bitmap> SourceBitmap;

    void FormCreate(QObject* sender);
    void FormDestroy(QObject* sender);
    void Open1Click(QObject* sender);
    void SaveToBinary1Click(QObject* sender);
    void Quit1Click(QObject* sender);
    void About1Click(QObject* sender);

    // Appends one line to the log.
    void Log(const std::string& line);

  private:
    // Shows the dialog offering the path last confirmed in it; empty when cancelled.
    static QString AskPath(QFileDialog* dialog, QString& last);

    QString lastOpened_;
    QString lastSaved_;
};

extern TMainWnd* MainWnd;
