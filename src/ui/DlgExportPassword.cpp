#include "DlgExportPassword.h"

#include "DialogUnits.h"
#include "app/LoadLanguage.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

CDlgExportPassword::CDlgExportPassword(QWidget* parent) : QDialog(parent) {
    const DialogUnits du(this);
    setFixedSize(du.Size(186, 70));
    auto* label = new QLabel(QStringLiteral("Please input the password"), this);
    du.Place(label, IDC_PROMPT_TEXT, 12, 10, 162, 10);
    m_edit = new QLineEdit(this);
    du.Place(m_edit, IDC_PASSWORD, 12, 24, 162, 14);
    m_edit->setEchoMode(QLineEdit::Password);
    m_edit->setMaxLength(8);
    m_edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,8}")), m_edit));
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    du.Place(ok, 1, 40, 48, 50, 14);
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    du.Place(cancel, 2, 100, 48, 50, 14);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    // Nothing typed is no password to try: OK waits for a digit, instead of a "Wrong password."
    ok->setEnabled(false);
    connect(m_edit, &QLineEdit::textChanged, ok,
            [ok](const QString& text) { ok->setEnabled(!text.isEmpty()); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    theLanguage.TranslateDialog(this, kDialogId);
}

void CDlgExportPassword::accept() {
    // Enter on an empty field, too, waits for a digit.
    if (!m_edit->text().isEmpty())
        QDialog::accept();
}

QString CDlgExportPassword::Entry() const {
    return m_edit->text();
}
