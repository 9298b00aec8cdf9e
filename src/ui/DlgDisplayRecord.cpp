#include "DlgDisplayRecord.h"

#include "app/LoadLanguage.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

CDlgDisplayRecord::CDlgDisplayRecord(const QString& text, QWidget* parent)
    : QDialog(parent), m_strText(text), m_edit(new QPlainTextEdit(this)) {
    setWindowTitle(QStringLiteral("Display Operation Record"));
    m_edit->setProperty("ctrlId", IDC_TEXT);
    m_edit->setReadOnly(true);
    m_edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_edit);
    resize(640, 420);
    theLanguage.TranslateDialog(this, kDialogId);
    // The text carries CR LF line ends; the edit wants plain line feeds.
    QString shown = m_strText;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    m_edit->setPlainText(shown);
    m_edit->moveCursor(QTextCursor::Start);
    m_edit->ensureCursorVisible();
    m_edit->setFocus();
}
