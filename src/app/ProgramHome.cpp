#include "ProgramHome.h"

#include "ProgramOptions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <climits>
#include <fcntl.h>
#include <unistd.h>

namespace {

const QString kSettings = QStringLiteral("setting.ini");

bool HasSettings(const QString& dir) {
    return !dir.isEmpty() && QFileInfo(QDir(dir).filePath(kSettings)).isFile();
}

QString UserConfigDir() {
    const QString configHome =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return configHome.isEmpty() ? QString() : QDir(configHome).filePath(QStringLiteral("quorvane"));
}

// The documents folder as the desktop names it (xdg-user-dirs); a desktop without one, or one
// that sets it to the home folder itself, gets a folder in the home folder.
QString VisibleDir() {
    const QString home = QDir::homePath();
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty() || QDir(documents) == QDir(home) || !QFileInfo(documents).isDir())
        documents = home;
    return QDir(documents).filePath(QStringLiteral("Quorvane"));
}

// Copies the installed setting.ini template into dir when it has none yet.
QString SeedSettings(const QString& dir, const QString& sharedDir) {
    const QString settings = QDir(dir).filePath(kSettings);
    if (QFileInfo::exists(settings) || sharedDir.isEmpty())
        return {}; // without a template, the missing setting.ini is reported as usual
    // QFile::copy never replaces an existing file, so a concurrent first start keeps either copy.
    if (!QFile::copy(QDir(sharedDir).filePath(kSettings), settings) && !QFileInfo::exists(settings))
        return QStringLiteral("Cannot copy setting.ini into %1").arg(dir);
    // The template may be installed read-only; the language switch writes the copy.
    QFile::setPermissions(settings,
                          QFile::permissions(settings) | QFile::ReadOwner | QFile::WriteOwner);
    return {};
}

QString MakeFolder(const QString& dir) {
    return QDir().mkpath(dir) ? QString()
                              : QStringLiteral("Cannot create the program directory %1").arg(dir);
}

} // namespace

QString ProgramHome::InstalledDataDir(const QString& executableDir) {
    return QDir::cleanPath(QDir(executableDir).filePath(QStringLiteral(QUORVANE_DATA_FROM_BIN)));
}

QString ProgramHome::InstalledLibexecDir(const QString& executableDir) {
    return QDir::cleanPath(QDir(executableDir).filePath(QStringLiteral(QUORVANE_LIBEXEC_FROM_BIN)));
}

QString ProgramHome::SettingsFileFor(const QString& programDir) {
    const QString own = QDir(programDir).filePath(kSettings);
    if (QFileInfo(own).isFile())
        return own;
    const QString config = UserConfigDir();
    if (!config.isEmpty() && HasSettings(config) && QDir(programDir) == QDir(VisibleDir()))
        return QDir(config).filePath(kSettings);
    return own;
}

QString ProgramHome::DataDirFor(const QString& programDir) {
    if (SettingsFileFor(programDir) == QDir(programDir).filePath(kSettings))
        return programDir;
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return dataHome.isEmpty() ? programDir : QDir(dataHome).filePath(QStringLiteral("quorvane"));
}

ProgramHome::Places ProgramHome::PlacesFor(const ProgramOptions& options,
                                           const QString& executableDir) {
    Places places;
    places.homeOption = options.homeDir;
    places.executableDir = executableDir;
    // access() also answers "no" on a read-only mount, which permission bits do not show.
    places.executableDirWritable =
        ::access(QFile::encodeName(executableDir).constData(), W_OK | X_OK) == 0;
    places.installedDir = InstalledDataDir(executableDir);
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!dataHome.isEmpty())
        places.userDataDir = QDir(dataHome).filePath(QStringLiteral("quorvane"));
    places.userConfigDir = UserConfigDir();
    places.visibleDir = VisibleDir();
    return places;
}

ProgramHome ProgramHome::Prepare(const Places& places) {
    ProgramHome home;
    const bool installed = HasSettings(places.installedDir);
    // Language files and templates: the installed ones, or those of a read-only portable copy.
    if (installed)
        home.sharedDir = QDir(places.installedDir).absolutePath();
    else if (HasSettings(places.executableDir))
        home.sharedDir = QDir(places.executableDir).absolutePath();

    const auto ownFolder = [&home](const QString& dir) {
        home.programDir = home.settingsDir = QDir(dir).absolutePath();
        return home;
    };
    if (!places.homeOption.isEmpty())
        return ownFolder(places.homeOption);
    // A writable folder that has its own setting.ini, or that is no installation (a build
    // folder), is the program directory; a missing setting.ini is then reported as such.
    if (places.executableDirWritable && (HasSettings(places.executableDir) || !installed))
        return ownFolder(places.executableDir);

    // An earlier version's folder stays in use, exports and settings together, so nothing the
    // user has there is lost or moved behind their back.
    if (HasSettings(places.userDataDir) && !HasSettings(places.userConfigDir)) {
        ownFolder(places.userDataDir);
        home.earlierLayout = true;
        return home;
    }
    if (places.userConfigDir.isEmpty() || places.visibleDir.isEmpty() ||
        places.userDataDir.isEmpty()) {
        home.error = QStringLiteral("No folder for the program's data: set HOME");
        return home;
    }
    home.settingsDir = QDir(places.userConfigDir).absolutePath();
    home.programDir = QDir(places.visibleDir).absolutePath();
    for (const QString& dir : {home.settingsDir, home.programDir}) {
        home.error = MakeFolder(dir);
        if (!home.error.isEmpty())
            return home;
    }
    home.error = SeedSettings(home.settingsDir, home.sharedDir);
    return home;
}

QString ProgramHome::ReachablePath(const QByteArray& nativePath) {
    const QString decoded = QFile::decodeName(nativePath);
    if (QFile::encodeName(decoded) == nativePath)
        return decoded;
    // Deliberately inheritable and never closed: the path below names it for the whole run,
    // here and in the decoder this program starts.
    const int fd = ::open(nativePath.constData(), O_PATH | O_DIRECTORY);
    if (fd < 0)
        return decoded;
    return QStringLiteral("/proc/self/fd/%1").arg(fd);
}

QString ProgramHome::ExecutableDir() {
    // Once per run: a folder reached through a descriptor keeps that one descriptor.
    static const QString dir = [] {
        char buffer[PATH_MAX];
        const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
        if (n <= 0 || size_t(n) >= sizeof buffer)
            return QCoreApplication::applicationDirPath();
        QByteArray path(buffer, qsizetype(n));
        path.truncate(path.lastIndexOf('/'));
        return path.isEmpty() ? QStringLiteral("/") : ReachablePath(path);
    }();
    return dir;
}

QStringList ProgramHome::Arguments(int argc, char** argv) {
    QStringList args;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--home" && i + 1 < argc) {
            args << QStringLiteral("--home") << ReachablePath(QByteArray(argv[++i]));
        } else if (arg.startsWith("--home=")) {
            args << QStringLiteral("--home=") + ReachablePath(arg.mid(7));
        } else {
            args << QFile::decodeName(arg);
        }
    }
    return args;
}
