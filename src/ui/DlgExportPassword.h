#pragma once

#include <QDialog>

class QLineEdit;

// The recording password prompt (dialog 132): digits only, hidden, at most eight.
class CDlgExportPassword : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kDialogId = 132;
    static constexpr int IDC_PROMPT_TEXT = 1053;
    static constexpr int IDC_PASSWORD = 1054;
    explicit CDlgExportPassword(QWidget* parent = nullptr);
    QString Entry() const;
    void accept() override;

  private:
    QLineEdit* m_edit;
};
