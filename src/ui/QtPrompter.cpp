#include "QtPrompter.h"

#include "DlgExportPassword.h"

#include "app/LoadLanguage.h"
#include "app/QueuedCall.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QTreeView>
#include <QUrl>

namespace {

// Qt's own file dialog opens too narrow for its Date Modified column; this size shows every
// column whole where the screen has room.
void FitFileDialog(QFileDialog& dialog) {
    const QFontMetrics metrics(dialog.font());
    QSize size(metrics.horizontalAdvance(QLatin1Char('x')) * 110, metrics.height() * 30);
    if (const QScreen* screen = dialog.screen())
        size = size.boundedTo(screen->availableSize() * 9 / 10);
    dialog.resize(size);
    // Where the screen is too small for that, the size, type and date columns still show
    // whole, and the name column gives way.
    if (auto* details = dialog.findChild<QTreeView*>())
        for (int column = 1; column < 4; ++column)
            details->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
}

// Shows a file dialog set up for opening or saving; the file chosen, or empty when cancelled.
QString ChosenFile(QFileDialog& dialog, const QString& defaultSuffix) {
    FitFileDialog(dialog);
    dialog.setDefaultSuffix(defaultSuffix);
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
}

} // namespace

template <typename F> auto QtPrompter::OnGuiThread(F f) -> decltype(f()) {
    if (QThread::currentThread() == qApp->thread())
        return f();
    decltype(f()) result{};
    QueuedCall::Blocking(qApp, [&] { result = f(); });
    return result;
}

std::unique_ptr<QMessageBox> QtPrompter::MakeMessageBox(const QString& text, const QString& caption,
                                                        Icon icon,
                                                        QMessageBox::StandardButtons buttons,
                                                        QWidget* parent) {
    auto box = std::make_unique<QMessageBox>(icon == Icon::Error         ? QMessageBox::Critical
                                             : icon == Icon::Information ? QMessageBox::Information
                                             : icon == Icon::Question    ? QMessageBox::Question
                                                                         : QMessageBox::NoIcon,
                                             caption, text, buttons, parent);
    // A path in a message can be copied.
    box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // A message box sizes itself to its text alone, so a short text left the title bar too
    // narrow for the caption. The box's grid takes a spacer row as wide as the caption plus
    // room for the title bar's icon and buttons.
    const QFontMetrics metrics(box->font());
    const int width = MinimumCaptionWidth(metrics, caption);
    auto* grid = qobject_cast<QGridLayout*>(box->layout());
    if (grid)
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());
    return box;
}

int QtPrompter::MinimumCaptionWidth(const QFontMetrics& metrics, const QString& caption) {
    return metrics.horizontalAdvance(caption) * 3 / 2 + 12 * metrics.height();
}

void QtPrompter::ShowFilesMessage(const QString& text, const QString& caption, Icon icon,
                                  const QString& folder) {
    OnGuiThread([&] {
        auto box = MakeMessageBox(text, caption, icon, QMessageBox::Ok, m_parent);
        QPushButton* show =
            box->addButton(theLanguage.GetString(QStringLiteral("IDS_PROMPT_SHOWFOLDER")),
                           QMessageBox::ActionRole);
        box->setDefaultButton(QMessageBox::Ok);
        box->exec();
        if (box->clickedButton() == show && !QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
            MakeMessageBox(theLanguage.GetString(QStringLiteral("IDS_PROMPT_NOFILEMANAGER"))
                               .arg(QDir::toNativeSeparators(folder)),
                           caption, Icon::Error, QMessageBox::Ok, m_parent)
                ->exec();
        return 0;
    });
}

void QtPrompter::ShowMessage(const QString& text, const QString& caption, Icon icon) {
    OnGuiThread([&] {
        MakeMessageBox(text, caption, icon, QMessageBox::Ok, m_parent)->exec();
        return 0;
    });
}

bool QtPrompter::AskYesNo(const QString& text, const QString& caption) {
    return OnGuiThread([&] {
        // Destructive questions default to No; the caller's text carries the warning.
        auto box =
            MakeMessageBox(text, caption, Icon::None, QMessageBox::Yes | QMessageBox::No, m_parent);
        box->setDefaultButton(QMessageBox::No);
        return box->exec() == QMessageBox::Yes;
    });
}

QString QtPrompter::GetOpenFileName(const QString& filter, const QString& defaultSuffix,
                                    const QString& directory) {
    return OnGuiThread([&] {
        QFileDialog dialog(m_parent, QString(), directory, filter);
        dialog.setFileMode(QFileDialog::ExistingFile);
        return ChosenFile(dialog, defaultSuffix);
    });
}

QString QtPrompter::GetSaveFileName(const QString& filter, const QString& defaultSuffix,
                                    const QString& directory) {
    return OnGuiThread([&] {
        QFileDialog dialog(m_parent, QString(), directory, filter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        return ChosenFile(dialog, defaultSuffix);
    });
}

bool QtPrompter::AskPassword(QString& password) {
    return OnGuiThread([&] {
        CDlgExportPassword dialog(m_parent);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        password = dialog.Entry();
        return true;
    });
}
