#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

struct ProgramOptions;

// Where the program keeps setting.ini, its language files, its exports and its archive.
//
// A build folder or a portable copy is its own program directory and holds everything, as does
// --home DIR, which always wins. An installed program's folder is not the user's to write
// (read-only, or a system folder without setting.ini when run as root), so it follows the
// desktop's conventions instead: settings in the user's configuration folder (seeded once from
// the installed template), what the user made (exports, WAV files, logs) in a folder they can
// see, and the archive database in the user's data folder (DataDirFor). An earlier version kept
// everything in the data folder; a user who has such a folder keeps using it as it is.
struct ProgramHome {
    QString programDir;         // exports, WAV files and logs
    QString settingsDir;        // setting.ini and the user's own language files
    QString sharedDir;          // installed templates and language files; empty when there are none
    bool earlierLayout = false; // an installed copy using the data folder of an earlier version
    QString error;              // why the program directory could not be prepared; empty on success

    struct Places {
        QString homeOption;    // --home DIR, or empty
        QString executableDir; // the folder of the running executable
        bool executableDirWritable = false;
        QString installedDir;  // <prefix>/share/quorvane next to <prefix>/bin
        QString userDataDir;   // $XDG_DATA_HOME/quorvane
        QString userConfigDir; // $XDG_CONFIG_HOME/quorvane
        QString visibleDir;    // the documents folder's Quorvane, or ~/Quorvane without one
    };

    // Chooses the folders; for an installed copy creates them and copies the setting.ini
    // template when the user has none (an existing one is never overwritten).
    static ProgramHome Prepare(const Places& places);

    // The settings file that belongs to a program directory: its own setting.ini or, for an
    // installed copy's visible folder, the one in the user's configuration folder. Programs
    // that get only the program directory (the decoder, the vocoder list) find it through this.
    static QString SettingsFileFor(const QString& programDir);
    // The folder of the archive database that belongs to a program directory, found the same
    // way: the program directory itself, or the user's data folder for an installed copy.
    static QString DataDirFor(const QString& programDir);

    // The places of this process: its executable folder, the data folder installed with it
    // and the user's data folder.
    static Places PlacesFor(const ProgramOptions& options, const QString& executableDir);

    // The data folder an installation puts beside an executable folder (<prefix>/share/quorvane
    // for <prefix>/bin).
    static QString InstalledDataDir(const QString& executableDir);
    // Where an installation puts its private programs (<prefix>/libexec/quorvane).
    static QString InstalledLibexecDir(const QString& executableDir);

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
