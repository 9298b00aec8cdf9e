#pragma once

#include <QDialog>

// The About box (dialog 100): the program's icon, one static text (1006), where its files are,
// and its licence with a link to the licence's text.
class CAboutDlg : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kDialogId = 100;
    static constexpr int IDC_TEXT = 1006;
    explicit CAboutDlg(QWidget* parent = nullptr);
};
