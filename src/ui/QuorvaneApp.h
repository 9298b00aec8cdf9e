#pragma once

#include <QLocale>
#include <QStringList>
#include <memory>
#include <optional>

class Prompter;
class QTextStream;
class QTranslator;

// Start-up: options, settings and language, then the main window; the program ends with it.
class CQuorvaneApp {
  public:
    CQuorvaneApp();
    ~CQuorvaneApp();

    // Runs the application inside an existing QApplication; returns the exit status.
    int Run(const QStringList& args, Prompter& prompter);

    // Makes Qt's own texts (standard buttons, file dialogs) and the date and time pickers follow
    // the language file in use (its base name, "chinese" or "english"). Returns true when Qt's
    // translations for it were found; English needs none.
    bool ApplyLanguage(const QString& language, const QLocale& system = QLocale::system());
    static QLocale LocaleForLanguage(const QString& language, const QLocale& system);

    // Answers --help and --version (arguments without the program name) on out, before any
    // window or display is needed; returns the exit status, or nothing when neither was asked.
    static std::optional<int> AnswerInformationOptions(const QStringList& args, QTextStream& out);
    static const char* const kUsage;
    // The arguments of the instance a language switch starts: with a trace (traced), it adds
    // to the same file.
    static QStringList RestartArguments(const QStringList& args, bool traced);

  private:
    std::unique_ptr<QTranslator> m_qtTranslator;
};
