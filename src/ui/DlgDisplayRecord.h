#pragma once

#include <QDialog>

class QPlainTextEdit;

// Shows an operation record text (dialog 134): one read-only multi-line edit filling the
// dialog, the caret at the start. No buttons: Enter, Escape and the close box close it.
class CDlgDisplayRecord : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kDialogId = 134;
    static constexpr int IDC_TEXT = 1063;
    explicit CDlgDisplayRecord(const QString& text, QWidget* parent = nullptr);

    QString m_strText;
    QPlainTextEdit* Edit() const { return m_edit; }

  private:
    QPlainTextEdit* m_edit;
};
