#include "AboutDlg.h"

#include "ControlTemplate.h"
#include "DialogUnits.h"
#include "app/LoadLanguage.h"

#include <QDir>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The licence's own text, where anyone can read it whole.
constexpr auto kLicenceUrl = "https://www.gnu.org/licenses/gpl-3.0.html";

} // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    const DialogUnits du(this);
    // Wide enough that the folders and the licence read in a few lines.
    setMinimumWidth(du.Size(280, 70).width());
    // The program's icon, as its windows and the desktop menu show it.
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("icon"));
    QIcon image = windowIcon();
    if (image.isNull())
        image = QIcon::fromTheme(QStringLiteral("quorvane"));
    icon->setPixmap(image.pixmap(48, 48));
    icon->setVisible(!image.isNull());
    icon->setAlignment(Qt::AlignTop);
    auto* text = new QLabel(QStringLiteral("Quorvane"), this);
    TagControl(text, IDC_TEXT);
    text->setWordWrap(true);
    // Where the user's exports and settings are: an installed copy puts them in the desktop's
    // folders, which nobody guesses. Selectable, so the path can be copied.
    auto* folders = new QLabel(this);
    folders->setObjectName(QStringLiteral("folders"));
    folders->setWordWrap(true);
    folders->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The licence, with its text a click (or Tab and Enter) away; the address stays readable
    // and selectable where no browser opens it.
    auto* licence = new QLabel(this);
    licence->setObjectName(QStringLiteral("licence"));
    licence->setWordWrap(true);
    licence->setTextFormat(Qt::RichText);
    licence->setTextInteractionFlags(Qt::TextBrowserInteraction);
    licence->setOpenExternalLinks(true);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    TagControl(ok, 1);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* texts = new QVBoxLayout;
    texts->addWidget(text);
    texts->addWidget(folders);
    texts->addWidget(licence);
    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addLayout(texts, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(ok, 0, Qt::AlignHCenter);
    theLanguage.TranslateDialog(this, kDialogId);
    // One version everywhere: the build's, as --version prints it.
    text->setText(text->text().replace(QStringLiteral("%1"), QStringLiteral(QUORVANE_VERSION)));
    folders->setText(theLanguage.GetString(QStringLiteral("IDS_ABOUT_FOLDERS"))
                         .arg(QDir::toNativeSeparators(theLanguage.ProgramDir()),
                              QDir::toNativeSeparators(theLanguage.m_strIniFile)));
    const QString url = QString::fromLatin1(kLicenceUrl);
    licence->setText(theLanguage.GetString(QStringLiteral("IDS_ABOUT_LICENCE"))
                         .toHtmlEscaped()
                         .arg(QStringLiteral("<a href=\"%1\">%1</a>").arg(url)));
}
