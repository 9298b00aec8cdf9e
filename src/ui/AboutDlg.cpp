#include "AboutDlg.h"

#include "ControlTemplate.h"
#include "DialogUnits.h"
#include "app/LoadLanguage.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    const DialogUnits du(this);
    setMinimumWidth(du.Size(200, 70).width());
    auto* text = new QLabel(QStringLiteral("Quorvane"), this);
    TagControl(text, IDC_TEXT);
    text->setWordWrap(true);
    // Where the user's exports and settings are: an installed copy puts them in the desktop's
    // folders, which nobody guesses. Selectable, so the path can be copied.
    auto* folders = new QLabel(this);
    folders->setObjectName(QStringLiteral("folders"));
    folders->setWordWrap(true);
    folders->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    TagControl(ok, 1);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addWidget(folders);
    layout->addWidget(ok, 0, Qt::AlignHCenter);
    theLanguage.TranslateDialog(this, kDialogId);
    // One version everywhere: the build's, as --version prints it.
    text->setText(text->text().replace(QStringLiteral("%1"), QStringLiteral(QUORVANE_VERSION)));
    folders->setText(theLanguage.GetString(QStringLiteral("IDS_ABOUT_FOLDERS"))
                         .arg(QDir::toNativeSeparators(theLanguage.ProgramDir()),
                              QDir::toNativeSeparators(theLanguage.m_strIniFile)));
}
