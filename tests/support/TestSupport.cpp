#include "TestSupport.h"

#include "app/LoadLanguage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

TestHome::TestHome(const QString& settings, bool initLanguage) {
    WriteFile(QStringLiteral("setting.ini"), ("[setup]\n" + settings).toUtf8());
    for (const char* lang : {"english.lang", "chinese.lang"})
        QFile::copy(RuntimePath(QString::fromLatin1(lang)), File(QString::fromLatin1(lang)));
    if (initLanguage)
        theLanguage.InitLanguage(Path(), QLocale(QLocale::English, QLocale::UnitedStates));
}

void TestHome::WriteFile(const QString& name, const QByteArray& bytes) const {
    const QString path = File(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

QString SourcePath(const QString& relative) {
    return QStringLiteral(QUORVANE_SOURCE_DIR "/") + relative;
}

QString RuntimePath(const QString& relative) {
    return QStringLiteral(QUORVANE_RUNTIME_DIR "/") + relative;
}
