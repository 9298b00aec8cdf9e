#pragma once

// What the fuzz targets share: a private scratch directory and a program directory whose
// language file is the shipped English one, so text columns and messages are exercised.
#include "app/BuiltinLanguage.h"
#include "app/LoadLanguage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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

// Removes everything a directory holds. A walk with QDir or readdir allocates for every folder
// and entry, which is most of what emptying costs; this reads the entries into a buffer on the
// stack instead. Entries are read again from the start until none are left, since removing
// them while reading may skip some.
inline void EmptyDirectory(int dirFd) {
    for (bool removed = true; removed;) {
        removed = false;
        lseek(dirFd, 0, SEEK_SET);
        alignas(dirent64) char buffer[8192];
        long n;
        while ((n = syscall(SYS_getdents64, dirFd, buffer, sizeof buffer)) > 0) {
            for (long at = 0; at < n;) {
                const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
                at += entry->d_reclen;
                const char* name = entry->d_name;
                if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                    continue;
                if (entry->d_type == DT_DIR) {
                    const int sub = openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
                    if (sub >= 0) {
                        EmptyDirectory(sub);
                        close(sub);
                    }
                    removed |= unlinkat(dirFd, name, AT_REMOVEDIR) == 0;
                } else {
                    removed |= unlinkat(dirFd, name, 0) == 0;
                }
            }
        }
    }
}

// A directory of the scratch that every input starts with empty; it is emptied only after an
// input that got as far as writing to it.
class FuzzHome {
  public:
    explicit FuzzHome(const QString& name) : m_path(FuzzScratch().filePath(name)) {
        QDir().mkpath(m_path);
    }
    // The directory, emptied if the last input may have written to it.
    const QString& Fresh() {
        if (m_written) {
            const int fd = open(QFile::encodeName(m_path).constData(), O_RDONLY | O_DIRECTORY);
            if (fd >= 0) {
                EmptyDirectory(fd);
                close(fd);
            }
            m_written = false;
        }
        return m_path;
    }
    // Called before the input's work writes to it.
    void MayWrite() { m_written = true; }

  private:
    const QString m_path;
    bool m_written = false;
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
