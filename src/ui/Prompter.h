#pragma once

#include <QString>
#include <QStringList>

// Message boxes and file dialogs go through this interface so windows can be driven headless
// in tests. Calls may come from worker threads; implementations carry them to the GUI thread.
class Prompter {
  public:
    enum class Icon { None, Error, Information, Question };
    virtual ~Prompter() = default;

    virtual void ShowMessage(const QString& text, const QString& caption, Icon icon) = 0;
    // A message about files written into a folder, with a button that shows the folder; a
    // prompter without such a button shows the plain message.
    virtual void ShowFilesMessage(const QString& text, const QString& caption, Icon icon,
                                  const QString& folder) {
        (void)folder;
        ShowMessage(text, caption, icon);
    }
    virtual bool AskYesNo(const QString& text, const QString& caption) = 0;
    // Returns the chosen existing file, or an empty text when cancelled. The dialog starts in
    // directory when one is given.
    virtual QString GetOpenFileName(const QString& filter, const QString& defaultSuffix,
                                    const QString& directory = {}) = 0;
    virtual QString GetSaveFileName(const QString& filter, const QString& defaultSuffix,
                                    const QString& directory = {}) = 0;
    // Asks for the recording password; false when cancelled.
    virtual bool AskPassword(QString& password) = 0;
};
