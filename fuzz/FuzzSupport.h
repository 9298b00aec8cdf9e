#pragma once

// What the fuzz targets share: a private scratch directory and a program directory whose
// language file is the shipped English one, so text columns and messages are exercised.
#include "app/BuiltinLanguage.h"
#include "app/LoadLanguage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <fcntl.h>
#include <sys/stat.h>

// In memory where the system has a tmpfs, so the files each input writes cost no disk.
inline const QTemporaryDir& FuzzScratch() {
    static const QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
                                       ? QStringLiteral("/dev/shm/quorvane-fuzz-XXXXXX")
                                       : QDir::tempPath() +
                                             QStringLiteral("/quorvane-fuzz-XXXXXX"));
    return dir;
}

inline void WriteFuzzFile(const QString& path, const uint8_t* data, size_t size) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(reinterpret_cast<const char*>(data), qint64(size));
}

// As WriteFuzzFile, with the modification time of a file that has lain in the program directory
// for years: the program's cached readers do not trust a copy of a file written within their
// clock's tick, and would read one just written again at every lookup. Each write still has its
// own change time, so no cached copy of an earlier input is taken for this one.
inline void WriteSettledFuzzFile(const QString& path, const uint8_t* data, size_t size) {
    WriteFuzzFile(path, data, size);
    const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
}

// Points theLanguage at a program directory holding setting.ini and english.lang; once.
inline void FuzzLanguage() {
    static const bool done = [] {
        const QString home = FuzzScratch().filePath(QStringLiteral("home"));
        QDir().mkpath(home);
        const QByteArray settings = "[setup]\nlanguage=english\nrecordpassword=1\n";
        const QByteArray lang = BuiltinEnglishLanguage();
        WriteSettledFuzzFile(home + QStringLiteral("/setting.ini"),
                             reinterpret_cast<const uint8_t*>(settings.constData()),
                             size_t(settings.size()));
        WriteSettledFuzzFile(home + QStringLiteral("/english.lang"),
                             reinterpret_cast<const uint8_t*>(lang.constData()),
                             size_t(lang.size()));
        return theLanguage.InitLanguage(home);
    }();
    (void)done;
}
