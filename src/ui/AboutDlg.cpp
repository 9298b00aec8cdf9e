#include "AboutDlg.h"

#include "DialogUnits.h"
#include "app/LoadLanguage.h"

#include <QLabel>
#include <QPushButton>

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    const DialogUnits du(this);
    setFixedSize(du.Size(200, 70));
    auto* text = new QLabel(QStringLiteral("Quorvane"), this);
    du.Place(text, IDC_TEXT, 10, 10, 180, 30);
    text->setWordWrap(true);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    du.Place(ok, 1, 75, 48, 50, 14);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    theLanguage.TranslateDialog(this, kDialogId);
    // One version everywhere: the build's, as --version prints it.
    text->setText(text->text().replace(QStringLiteral("%1"), QStringLiteral(QUORVANE_VERSION)));
}
