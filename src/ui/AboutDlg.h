#pragma once

#include <QDialog>

// The About box (dialog 100): one static text, 1006.
class CAboutDlg : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kDialogId = 100;
    static constexpr int IDC_TEXT = 1006;
    explicit CAboutDlg(QWidget* parent = nullptr);
};
