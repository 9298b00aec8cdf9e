#pragma once

// What the fuzz targets share: a private scratch directory and a program directory whose
// language file is the shipped English one, so text columns and messages are exercised.
#include "app/BuiltinLanguage.h"
#include "app/LoadLanguage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// A directory of the scratch that every input starts with empty. Emptying it walks its tree, so
// that is done only after an input that got as far as writing to it, and where the input's work
// wrote only one file the harness can name, that file and its folder are removed without a walk.
class FuzzHome {
  public:
    explicit FuzzHome(const QString& name) : m_path(FuzzScratch().filePath(name)) {
        QDir().mkpath(m_path);
    }
    // The directory, emptied if the last input may have written to it.
    const QString& Fresh() {
        if (!m_written)
            return m_path;
        m_written = false;
        if (!m_file.isEmpty()) {
            const QByteArray file = QFile::encodeName(m_file);
            const QByteArray folder = QFile::encodeName(QFileInfo(m_file).path());
            unlink(file.constData());
            // Whatever else is there (a file moved aside, a temporary) makes a folder stay, and
            // the walk below takes it.
            if (folder != QFile::encodeName(m_path))
                rmdir(folder.constData());
            m_file.clear();
            if (rmdir(QFile::encodeName(m_path).constData()) == 0) {
                mkdir(QFile::encodeName(m_path).constData(), 0700);
                return m_path;
            }
        }
        QDir(m_path).removeRecursively();
        QDir().mkpath(m_path);
        return m_path;
    }
    // Called before the input's work writes to it.
    void MayWrite() { m_written = true; }
    // The one file (in a folder of its own, or the directory itself) the input's work wrote,
    // if that is known.
    void Wrote(const QString& file) { m_file = file; }

  private:
    const QString m_path;
    bool m_written = false;
    QString m_file;
};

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
