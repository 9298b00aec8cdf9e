#include "LoadLanguage.h"

#include "BuiltinLanguage.h"
#include "IniFile.h"
#include "SafeName.h"

#include <QDir>
#include <QFileInfo>
#include <QObject>
#include <QVariant>

CLoadLanguage theLanguage;

const char* const CLoadLanguage::kMissingSettingsText = "Can not find the file setting.ini!";

QString CLoadLanguage::LanguageForLocale(const QLocale& locale) {
    if (locale.language() == QLocale::Chinese && locale.territory() == QLocale::China)
        return QStringLiteral("chinese");
    return QStringLiteral("english");
}

bool CLoadLanguage::InitLanguage(const QString& programDir, const QLocale& systemLocale,
                                 const std::function<void(const QString&)>& showError,
                                 const QString& sharedDir,
                                 const std::function<void(const QString&)>& showWarning) {
    const QString dir = QDir::cleanPath(programDir);
    m_strIniFile = dir + QStringLiteral("/setting.ini");
    if (!QFileInfo(m_strIniFile).isFile()) {
        if (showError)
            showError(QString::fromLatin1(kMissingSettingsText));
        return false;
    }
    QString language = GetSetting(QStringLiteral("language"));
    if (language.isEmpty())
        language = LanguageForLocale(systemLocale);
    m_strLangFile = dir + QLatin1Char('/') + language + QStringLiteral(".lang");
    const QString shared = QDir(sharedDir).filePath(language + QStringLiteral(".lang"));
    if (!sharedDir.isEmpty() && !QFileInfo::exists(m_strLangFile) && QFileInfo::exists(shared))
        m_strLangFile = QDir::cleanPath(shared);
    // The name selects a file of the program directory; it never leads out of it.
    m_languageNameProblem.clear();
    if (!IsPlainFileName(language + QStringLiteral(".lang")))
        m_languageNameProblem = QStringLiteral("the language \"%1\" is not a plain file name")
                                    .arg(SafePathComponent(language));
    if (showWarning) {
        const QString problem = LanguageProblem();
        if (!problem.isEmpty())
            showWarning(problem);
    }
    return true;
}

QString CLoadLanguage::LanguageProblem() const {
    QString problem;
    LanguageFile(&problem);
    if (problem.isEmpty())
        return {};
    return QStringLiteral("The language file %1 cannot be used (%2); the built-in English texts "
                          "are shown instead.")
        .arg(m_strLangFile, problem);
}

QString CLoadLanguage::ProgramDir() const {
    return m_strProgramDir.isEmpty() ? QFileInfo(m_strIniFile).absolutePath() : m_strProgramDir;
}

QString CLoadLanguage::Unescape(QString text) {
    text.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    text.replace(QStringLiteral("\\t"), QStringLiteral("\t"));
    return text;
}

std::shared_ptr<const IniFile> CLoadLanguage::LanguageFile(QString* problem) const {
    static const auto builtin = [] {
        auto file = std::make_shared<IniFile>();
        file->Parse(BuiltinEnglishLanguage());
        return std::shared_ptr<const IniFile>(std::move(file));
    }();
    QString why = m_languageNameProblem;
    std::shared_ptr<const IniFile> file;
    if (why.isEmpty()) {
        file = m_language.Get(m_strLangFile, &why);
        if (why.isEmpty() && !file->HasSections())
            why = QStringLiteral("it holds no sections");
    }
    if (problem)
        *problem = why;
    return why.isEmpty() ? file : builtin;
}

QString CLoadLanguage::GetText(const QString& section, const QString& key) const {
    return Unescape(LanguageFile()->GetString(section, key));
}

QString CLoadLanguage::GetString(const QString& key) const {
    return GetText(QStringLiteral("String"), key);
}

QString CLoadLanguage::GetIndexedText(const QString& section, int number) const {
    return GetText(section, QString::number(number));
}

QStringList CLoadLanguage::GetIndexedList(const QString& section) const {
    const auto file = LanguageFile();
    QStringList list;
    for (int i = 0;; ++i) {
        const QString text = Unescape(file->GetString(section, QString::number(i)));
        if (text.isEmpty())
            break;
        list.append(text);
    }
    return list;
}

void CLoadLanguage::TranslateDialog(QObject* dialog, int dialogId) const {
    if (!dialog)
        return;
    const auto file = LanguageFile();
    const QString resource = QStringLiteral("Resource");
    dialog->setProperty("windowTitle",
                        Unescape(file->GetString(resource, QString::number(dialogId))));
    // The controls sit in the dialog's layouts, inside its group boxes too.
    for (QObject* child : dialog->findChildren<QObject*>()) {
        const QVariant id = child->property("ctrlId");
        if (!id.isValid())
            continue;
        const QString text = Unescape(file->GetString(resource, QString::number(id.toInt())));
        if (text.isEmpty())
            continue;
        // Group boxes carry their label as "title", every other control as "text".
        if (child->metaObject()->indexOfProperty("title") >= 0)
            child->setProperty("title", text);
        else
            child->setProperty("text", text);
    }
}

QString CLoadLanguage::GetSetting(const QString& key) const {
    return GetSetting(QString::fromLatin1(kSetupSection), key);
}

QString CLoadLanguage::GetSetting(const QString& section, const QString& key) const {
    return m_settings.Get(m_strIniFile)->GetString(section, key);
}

int CLoadLanguage::GetSettingInt(const QString& key, int defaultValue) const {
    return m_settings.Get(m_strIniFile)
        ->GetInt(QString::fromLatin1(kSetupSection), key, defaultValue);
}

bool CLoadLanguage::WriteSetting(const QString& key, const QString& value) const {
    const bool written =
        WritePrivateProfileString(QString::fromLatin1(kSetupSection), key, value, m_strIniFile);
    m_settings.Forget();
    return written;
}
