#pragma once

#include <QDialog>

class QLineEdit;

// The recording password prompt (dialog 132): digits only, hidden, at most eight.
class CDlgExportPassword : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kDialogId = 132;
    explicit CDlgExportPassword(QWidget* parent = nullptr);
    QString Entry() const;

  private:
    QLineEdit* m_edit;
};
