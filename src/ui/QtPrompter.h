#pragma once

#include "Prompter.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <memory>

// Prompter on QMessageBox and QFileDialog. Calls from a worker thread are carried to the GUI
// thread and wait there for the operator.
class QtPrompter : public Prompter {
  public:
    explicit QtPrompter(QWidget* parent = nullptr) : m_parent(parent) {}
    void SetParent(QWidget* parent) { m_parent = parent; }

    void ShowMessage(const QString& text, const QString& caption, Icon icon) override;
    void ShowFilesMessage(const QString& text, const QString& caption, Icon icon,
                          const QString& folder) override;
    bool AskYesNo(const QString& text, const QString& caption) override;
    QString GetOpenFileName(const QString& filter, const QString& defaultSuffix,
                            const QString& directory = {}) override;
    QString GetSaveFileName(const QString& filter, const QString& defaultSuffix,
                            const QString& directory = {}) override;
    bool AskPassword(QString& password) override;

    // The message box ShowMessage and AskYesNo run: wide enough for its caption.
    static std::unique_ptr<QMessageBox> MakeMessageBox(const QString& text, const QString& caption,
                                                       Icon icon,
                                                       QMessageBox::StandardButtons buttons,
                                                       QWidget* parent = nullptr);
    static int MinimumCaptionWidth(const QFontMetrics& metrics, const QString& caption);

  private:
    template <typename F> auto OnGuiThread(F f) -> decltype(f());
    QPointer<QWidget> m_parent;
};
