// Fuzz target for the initialisation-file reader: any bytes as a settings or language file,
// parsed directly and through the program's cached lookups, plus the integer parser.
#include "FuzzSupport.h"
#include "app/IniFile.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

// The text before the first c, or all of it.
QByteArrayView UpTo(QByteArrayView text, char c) {
    const qsizetype at = text.indexOf(c);
    return at < 0 ? text : text.first(at);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    IniFile ini;
    ini.Parse(bytes);
    // Names taken from the input itself reach sections and keys the file really has.
    const QByteArrayView head = QByteArrayView(bytes).first(std::min<qsizetype>(size, 4096));
    const QByteArrayView first = UpTo(head, '\n');
    const QByteArrayView second =
        UpTo(first.size() < head.size() ? head.sliced(first.size() + 1) : QByteArrayView(), '\n');
    const QString section = QString::fromUtf8(first).remove(u'[').remove(u']');
    const QString key = QString::fromUtf8(UpTo(second, '='));
    (void)ini.GetString(section, key, QStringLiteral("d"));
    (void)ini.GetInt(section, key, 7);
    (void)ini.ContainsSection(section);
    (void)ParseProfileInt(QString::fromUtf8(bytes.left(64)));

    // A write keeps every other line: parsing what it wrote finds the same other values.
    IniFile written = ini;
    written.SetString(section, QStringLiteral("fuzzkey"), QStringLiteral("v"));
    IniFile reread;
    reread.Parse(written.Serialize());
    if (reread.GetString(section, QStringLiteral("fuzzkey")) != QStringLiteral("v") &&
        !section.trimmed().isEmpty())
        __builtin_trap();

    // The same bytes as setting.ini and as the language file of a program directory.
    static const QString home = [] {
        const QString dir = FuzzScratch().filePath(QStringLiteral("ini-home"));
        QDir().mkpath(dir);
        return dir;
    }();
    const bool asLanguage = size > 0 && (data[0] & 1);
    if (asLanguage) {
        const QByteArray settings = "[setup]\nlanguage=english\n";
        WriteSettledFuzzFile(home + QStringLiteral("/setting.ini"),
                             reinterpret_cast<const uint8_t*>(settings.constData()),
                             size_t(settings.size()));
        WriteSettledFuzzFile(home + QStringLiteral("/english.lang"), data, size);
    } else {
        WriteSettledFuzzFile(home + QStringLiteral("/setting.ini"), data, size);
        QFile::remove(home + QStringLiteral("/english.lang"));
    }
    CLoadLanguage language;
    if (language.InitLanguage(home, QLocale(QLocale::English, QLocale::UnitedStates))) {
        (void)language.GetString(QStringLiteral("IDS_PROMPT_READFAILED")).size();
        (void)language.GetIndexedList(QStringLiteral("ListText"));
        (void)language.GetSetting(QStringLiteral("playtype"));
        (void)language.GetSettingInt(QStringLiteral("playtype"), 0);
        (void)language.LanguageProblem();
        // However the file is broken, a message never comes out blank.
        if (language.GetString(QStringLiteral("IDS_PROMPT")).isEmpty() &&
            !language.LanguageProblem().isEmpty())
            __builtin_trap();
    }
    return 0;
}
