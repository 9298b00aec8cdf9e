#pragma once

// What the fuzz targets share: a private scratch directory and a program directory whose
// language file is the shipped English one, so text columns and messages are exercised.
#include "app/BuiltinLanguage.h"
#include "app/LoadLanguage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

// In memory where the system has a tmpfs, so the files each input writes cost no disk.
inline const QTemporaryDir& FuzzScratch() {
    static const QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
                                       ? QStringLiteral("/dev/shm/quorvane-fuzz-XXXXXX")
                                       : QDir::tempPath() +
                                             QStringLiteral("/quorvane-fuzz-XXXXXX"));
    return dir;
}

// Points theLanguage at a program directory holding setting.ini and english.lang; once.
inline void FuzzLanguage() {
    static const bool done = [] {
        const QString home = FuzzScratch().filePath(QStringLiteral("home"));
        QDir().mkpath(home);
        QFile settings(home + QStringLiteral("/setting.ini"));
        settings.open(QIODevice::WriteOnly);
        settings.write("[setup]\nlanguage=english\nrecordpassword=1\n");
        settings.close();
        QFile lang(home + QStringLiteral("/english.lang"));
        lang.open(QIODevice::WriteOnly);
        lang.write(BuiltinEnglishLanguage());
        lang.close();
        return theLanguage.InitLanguage(home);
    }();
    (void)done;
}

inline void WriteFuzzFile(const QString& path, const uint8_t* data, size_t size) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(reinterpret_cast<const char*>(data), qint64(size));
}
