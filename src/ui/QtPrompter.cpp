#include "QtPrompter.h"

#include "DlgExportPassword.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QThread>

template <typename F> auto QtPrompter::OnGuiThread(F f) -> decltype(f()) {
    if (QThread::currentThread() == qApp->thread())
        return f();
    decltype(f()) result{};
    QMetaObject::invokeMethod(
        qApp, [&] { result = f(); }, Qt::BlockingQueuedConnection);
    return result;
}

void QtPrompter::ShowMessage(const QString& text, const QString& caption, Icon icon) {
    OnGuiThread([&] {
        QMessageBox box(icon == Icon::Error         ? QMessageBox::Critical
                        : icon == Icon::Information ? QMessageBox::Information
                                                    : QMessageBox::NoIcon,
                        caption, text, QMessageBox::Ok, m_parent);
        box.exec();
        return 0;
    });
}

bool QtPrompter::AskYesNo(const QString& text, const QString& caption) {
    return OnGuiThread([&] {
        return QMessageBox::question(m_parent, caption, text, QMessageBox::Yes | QMessageBox::No) ==
               QMessageBox::Yes;
    });
}

QString QtPrompter::GetOpenFileName(const QString& filter, const QString& defaultSuffix) {
    return OnGuiThread([&] {
        QFileDialog dialog(m_parent, QString(), QString(), filter);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setDefaultSuffix(defaultSuffix);
        return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
    });
}

QString QtPrompter::GetSaveFileName(const QString& filter, const QString& defaultSuffix) {
    return OnGuiThread([&] {
        QFileDialog dialog(m_parent, QString(), QString(), filter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(defaultSuffix);
        return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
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
