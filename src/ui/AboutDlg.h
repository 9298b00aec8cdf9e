#pragma once

#include <QDialog>

// The About box (dialog 100): one static text, 1006.
class CAboutDlg : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kDialogId = 100;
    explicit CAboutDlg(QWidget* parent = nullptr);
};
