#include "ArchiveIndex.h"

#include "ArchiveSpool.h"
#include "PostgresDatabase.h"
#include "SqliteDatabase.h"
#include "app/IniFile.h"
#include "app/ProgramHome.h"

#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>
#include <pwd.h>
#include <unistd.h>

#ifndef QUORVANE_VERSION
#define QUORVANE_VERSION "unknown"
#endif

ArchiveActor ArchiveActor::Current() {
    QString user;
    if (const passwd* pw = ::getpwuid(::geteuid()))
        user = QString::fromLocal8Bit(pw->pw_name);
    if (user.isEmpty())
        user = QString::number(::geteuid());
    return {user, QSysInfo::machineHostName(), QStringLiteral(QUORVANE_VERSION)};
}

QString ArchiveIndex::SqlitePath(const QString& programDir) {
    return QDir(ProgramHome::DataDirFor(programDir)).filePath(QStringLiteral("archive.sqlite"));
}

QString ArchiveIndex::NewUid() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

std::unique_ptr<ArchiveStore> ArchiveIndex::Configured(const QString& programDir, QString* error) {
    const QString setting =
        GetPrivateProfileString(QStringLiteral("archive"), QStringLiteral("database"), QString(),
                                ProgramHome::SettingsFileFor(programDir))
            .trimmed();
    if (setting.isEmpty()) {
        QDir().mkpath(ProgramHome::DataDirFor(programDir));
        return std::make_unique<ArchiveStore>(
            std::make_unique<SqliteDatabase>(SqlitePath(programDir), kBusyMs));
    }
    if (!setting.startsWith(QLatin1String("postgresql://")) &&
        !setting.startsWith(QLatin1String("postgres://"))) {
        if (error)
            *error = QStringLiteral("the setting [archive] database= takes a postgresql:// URI, or "
                                    "nothing for archive.sqlite in the program directory");
        return nullptr;
    }
    // setting.ini is readable by anyone who can read the program's files; a password written
    // there would be a secret kept in the clear.
    const QUrl url(setting);
    if (!url.password().isEmpty() || QUrlQuery(url).hasQueryItem(QStringLiteral("password"))) {
        if (error)
            *error =
                QStringLiteral("the setting [archive] database= holds a password, which is not "
                               "used from setting.ini: remove it there and put it in ~/.pgpass "
                               "(mode 0600) or the environment variable PGPASSWORD");
        return nullptr;
    }
    return std::make_unique<ArchiveStore>(std::make_unique<PostgresDatabase>(setting));
}

std::unique_ptr<ArchiveStore> ArchiveIndex::Open(const QString& programDir, QStringList& notes,
                                                 QString* error) {
    std::unique_ptr<ArchiveStore> store = Configured(programDir, error);
    if (!store)
        return nullptr;
    if (!store->Open()) {
        if (error)
            *error = store->errorString();
        return nullptr;
    }
    if (!CatchUp(*store, programDir, notes, error))
        return nullptr;
    return store;
}

bool ArchiveIndex::CatchUp(ArchiveStore& store, const QString& programDir, QStringList& notes,
                           QString* error, const QString& except) {
    const ArchiveSpool spool(programDir);
    int caughtUp = 0;
    for (const QString& file : spool.Pending()) {
        if (file == except)
            continue;
        ArchiveExport waiting;
        if (!ArchiveSpool::Read(file, waiting)) {
            // Not ours, or cut short by a crash while it was written: set aside, never retried.
            const QString aside = file + QStringLiteral(".unusable");
            QFile::rename(file, aside);
            notes << QStringLiteral("archive: %1 is no export waiting to be indexed; it was moved "
                                    "to %2")
                         .arg(file, aside);
            continue;
        }
        if (!store.RecordExport(waiting)) {
            if (error)
                *error = store.errorString();
            return false;
        }
        spool.Remove(file);
        ++caughtUp;
    }
    if (caughtUp > 0)
        notes << QStringLiteral("archive: %1 earlier export(s) that could not be indexed then are "
                                "in the archive %2 now")
                     .arg(caughtUp)
                     .arg(store.Location());
    return true;
}

bool ArchiveIndex::IndexExport(const QString& programDir, const ArchiveExport& exported,
                               QStringList& notes, QString* error) {
    const ArchiveSpool spool(programDir);
    QString file;
    QString reason;
    if (!spool.Put(exported, &file, &reason)) {
        if (error)
            *error = QStringLiteral("the export could not be kept for the archive: %1").arg(reason);
        return false;
    }
    std::unique_ptr<ArchiveStore> store = Configured(programDir, &reason);
    if (store) {
        if (!store->Open())
            reason = store->errorString();
        else if (CatchUp(*store, programDir, notes, &reason, file) &&
                 store->RecordExport(exported)) {
            spool.Remove(file);
            return true;
        } else if (reason.isEmpty())
            reason = store->errorString();
    }
    if (error)
        *error = QStringLiteral("the export is not in the archive yet (%1); it waits in %2 and is "
                                "added at the next start")
                     .arg(reason, QDir::toNativeSeparators(spool.Dir()));
    return false;
}
