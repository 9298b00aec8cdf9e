#pragma once

#include "CachedIniFile.h"

#include <QLocale>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class IniFile;
class QObject;

// Text lookup in the language file, and the paths of the settings and language files.
// The program carries only keys; every user-visible text comes from the language file.
class CLoadLanguage {
  public:
    QString m_strIniFile;  // full path of setting.ini
    QString m_strLangFile; // full path of the current language file
    // Where exports, WAV files and logs go; empty when that is the folder of setting.ini (a
    // build folder, a portable copy, --home), as it is everywhere but in an installed copy.
    QString m_strProgramDir;

    // Finds setting.ini in the program directory and fixes the language file. When setting.ini
    // is missing, calls showError with the fixed message and returns false. The language comes
    // from "language" or, when that is empty, from the system locale; it is never written back.
    // A language file in the program directory wins over the one in sharedDir (the installed
    // language files). When the language file cannot be used, showWarning gets
    // LanguageProblem() once.
    bool InitLanguage(const QString& programDir, const QLocale& systemLocale = QLocale::system(),
                      const std::function<void(const QString&)>& showError = {},
                      const QString& sharedDir = {},
                      const std::function<void(const QString&)>& showWarning = {});

    // Why the language file cannot be used, as a sentence for the operator; empty when it can.
    // The language value must be a plain file name, and the file a regular file of at most
    // kMaxLanguageFileBytes holding at least one section. While it cannot be used, every lookup
    // answers from the built-in English texts, so no message is ever blank.
    QString LanguageProblem() const;
    static constexpr int64_t kMaxLanguageFileBytes = 1 << 20;

    QString GetString(const QString& key) const;
    QString GetText(const QString& section, const QString& key) const;
    QString GetIndexedText(const QString& section, int number) const;
    // A numbered list: keys 0, 1, 2, ... up to the first empty text.
    QStringList GetIndexedList(const QString& section) const;

    // Sets the caption of a dialog and the texts of its direct children that carry a control id
    // (dynamic property "ctrlId"); a child keeps its built-in text when the file has none.
    void TranslateDialog(QObject* dialog, int dialogId) const;

    // Reads a key of section "setup" of setting.ini, as the settings users do at each use. The
    // parsed file is kept while setting.ini is unchanged on disk.
    QString GetSetting(const QString& key) const;
    // The same for a key of another section ("debug", say).
    QString GetSetting(const QString& section, const QString& key) const;
    int GetSettingInt(const QString& key, int defaultValue) const;
    bool WriteSetting(const QString& key, const QString& value) const;

    QString ProgramDir() const;

    static QString LanguageForLocale(const QLocale& locale);
    static QString Unescape(QString text);
    static const char* const kMissingSettingsText;

  private:
    // The file lookups answer from, and the reason when it is the built-in one.
    std::shared_ptr<const IniFile> LanguageFile(QString* problem = nullptr) const;

    // Both files are re-read whenever they change on disk; between changes lookups share one
    // parsed copy, so list-filling loops do not parse a file once per row.
    CachedIniFile m_language{kMaxLanguageFileBytes};
    CachedIniFile m_settings;
    QString m_languageNameProblem;
};

extern CLoadLanguage theLanguage;

inline constexpr const char* kSetupSection = "setup";
