#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

struct ProgramOptions;

// Where the program keeps setting.ini, its language files and its exports.
//
// A build folder or a portable copy is its own program directory. An installed program's folder
// is not the user's to write (read-only, or a system folder without setting.ini when run as
// root), so the program works in the user's data folder instead, seeded once from the installed
// templates. --home DIR always wins.
struct ProgramHome {
    QString programDir; // setting.ini, exports, and the user's own language files
    QString sharedDir;  // installed templates and language files; empty when there are none
    QString error;      // why the program directory could not be prepared; empty on success

    struct Places {
        QString homeOption;    // --home DIR, or empty
        QString executableDir; // the folder of the running executable
        bool executableDirWritable = false;
        QString installedDir; // <prefix>/share/quorvane next to <prefix>/bin
        QString userDataDir;  // $XDG_DATA_HOME/quorvane
    };

    // Chooses the program directory; in the user's data folder, creates it and copies the
    // setting.ini template when it has none (an existing one is never overwritten).
    static ProgramHome Prepare(const Places& places);

    // The places of this process: its executable folder, the data folder installed with it
    // and the user's data folder.
    static Places PlacesFor(const ProgramOptions& options, const QString& executableDir);

    // The data folder an installation puts beside an executable folder (<prefix>/share/quorvane
    // for <prefix>/bin).
    static QString InstalledDataDir(const QString& executableDir);

    // A path the program can open for a folder given in the file system's own bytes. Qt reads
    // file names as UTF-8, so a name with other bytes cannot be held in a QString as it is; such
    // a folder is opened once and reached through its descriptor (/proc/self/fd/N), which
    // programs this one starts inherit under the same number. A folder that cannot be opened
    // gives its name as well as Qt can read it.
    static QString ReachablePath(const QByteArray& nativePath);
    // The folder of the running executable, reachable as above.
    static QString ExecutableDir();
    // The command line without the program name; the value of --home is reachable as above.
    static QStringList Arguments(int argc, char** argv);
};
