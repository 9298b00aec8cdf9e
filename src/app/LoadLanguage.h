#pragma once

#include <QLocale>
#include <QMutex>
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

    // Finds setting.ini in the program directory and fixes the language file. When setting.ini
    // is missing, calls showError with the fixed message and returns false. The language comes
    // from "language" or, when that is empty, from the system locale; it is never written back.
    // A language file in the program directory wins over the one in sharedDir (the installed
    // language files).
    bool InitLanguage(const QString& programDir, const QLocale& systemLocale = QLocale::system(),
                      const std::function<void(const QString&)>& showError = {},
                      const QString& sharedDir = {});

    QString GetString(const QString& key) const;
    QString GetText(const QString& section, const QString& key) const;
    QString GetIndexedText(const QString& section, int number) const;
    // A numbered list: keys 0, 1, 2, ... up to the first empty text.
    QStringList GetIndexedList(const QString& section) const;

    // Sets the caption of a dialog and the texts of its direct children that carry a control id
    // (dynamic property "ctrlId"); a child keeps its built-in text when the file has none.
    void TranslateDialog(QObject* dialog, int dialogId) const;

    // Reads a key of section "setup" of setting.ini, as the settings users do at each use.
    QString GetSetting(const QString& key) const;
    int GetSettingInt(const QString& key, int defaultValue) const;
    bool WriteSetting(const QString& key, const QString& value) const;

    QString ProgramDir() const;

    static QString LanguageForLocale(const QLocale& locale);
    static QString Unescape(QString text);
    static const char* const kMissingSettingsText;

  private:
    std::shared_ptr<const IniFile> LanguageFile() const;

    // The language file is re-read whenever it changes on disk; between changes lookups share
    // one parsed copy, so list-filling loops do not parse the file once per row.
    mutable QMutex m_cacheMutex;
    mutable std::shared_ptr<const IniFile> m_cache;
    mutable QString m_cachePath;
    mutable qint64 m_cacheStamp = -1;
    mutable qint64 m_cacheSize = -1;
};

extern CLoadLanguage theLanguage;

inline constexpr const char* kSetupSection = "setup";
