#include "app/ProgramHome.h"
#include "app/AtomicFile.h"
#include "app/IniFile.h"
#include "app/LoadLanguage.h"
#include "app/ProgramOptions.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A prefix with bin/, an optional share/quorvane with templates, and a user data folder.
struct Layout {
    QTemporaryDir root;
    QString Bin() const { return root.filePath("bin"); }
    QString Share() const { return root.filePath("share/quorvane"); }
    QString User() const { return root.filePath("home/.local/share/quorvane"); }
    QString Config() const { return root.filePath("home/.config/quorvane"); }
    QString Visible() const { return root.filePath("home/Documents/Quorvane"); }
    QString Home() const { return root.filePath("elsewhere"); }
    void Write(const QString& path, const QByteArray& bytes) const {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(bytes);
    }
    ProgramHome::Places Places(bool writable, const QString& homeOption = {}) const {
        ProgramHome::Places places;
        places.homeOption = homeOption;
        places.executableDir = Bin();
        places.executableDirWritable = writable;
        places.installedDir = ProgramHome::InstalledDataDir(Bin());
        places.userDataDir = User();
        places.userConfigDir = Config();
        places.visibleDir = Visible();
        return places;
    }
};

} // namespace

TEST(ProgramHome, InstalledDataDirIsShareQuorvaneOfTheSamePrefix) {
    EXPECT_EQ(ProgramHome::InstalledDataDir("/usr/bin"), "/usr/share/quorvane");
    EXPECT_EQ(ProgramHome::InstalledDataDir("/opt/q/bin"), "/opt/q/share/quorvane");
}

TEST(ProgramHome, ChoosesTheExecutableFolderTheUsersFoldersOrTheHomeOption) {
    enum Where { Bin, Desktop, Home };
    const struct {
        const char* name;
        bool installed, settingsBesideExe, writable, homeOption;
        Where where;
        const char* copiedFrom; // template that became the user's setting.ini, or null
    } cases[] = {
        {"build folder", false, true, true, false, Bin, nullptr},
        {"build folder without setting.ini", false, false, true, false, Bin, nullptr},
        {"portable copy beside an installation", true, true, true, false, Bin, nullptr},
        {"installed, read-only", true, false, false, false, Desktop, "share"},
        {"installed, run by root", true, false, true, false, Desktop, "share"},
        {"read-only portable copy", false, true, false, false, Desktop, "bin"},
        {"--home wins over a read-only installation", true, false, false, true, Home, nullptr},
        {"--home wins over a build folder", false, true, true, true, Home, nullptr},
    };
    for (const auto& c : cases) {
        Layout l;
        QDir().mkpath(l.Bin());
        QDir().mkpath(l.Home());
        if (c.installed) {
            l.Write(l.Share() + "/setting.ini", "[setup]\nfrom=share\n");
            l.Write(l.Share() + "/english.lang", "[String]\n");
        }
        if (c.settingsBesideExe)
            l.Write(l.Bin() + "/setting.ini", "[setup]\nfrom=bin\n");

        const ProgramHome home =
            ProgramHome::Prepare(l.Places(c.writable, c.homeOption ? l.Home() : QString()));
        EXPECT_TRUE(home.error.isEmpty()) << c.name << ": " << home.error.toStdString();
        EXPECT_FALSE(home.earlierLayout) << c.name;
        const auto abs = [](const QString& dir) { return QDir(dir).absolutePath(); };
        if (c.where == Desktop) {
            // Settings where the desktop keeps them, what the user makes where they see it.
            EXPECT_EQ(home.settingsDir, abs(l.Config())) << c.name;
            EXPECT_EQ(home.programDir, abs(l.Visible())) << c.name;
            EXPECT_TRUE(QFileInfo(l.Visible()).isDir()) << c.name;
        } else {
            // One folder for everything, exactly as before.
            const QString expected = abs(c.where == Bin ? l.Bin() : l.Home());
            EXPECT_EQ(home.programDir, expected) << c.name;
            EXPECT_EQ(home.settingsDir, expected) << c.name;
        }
        EXPECT_EQ(home.sharedDir, c.installed           ? abs(l.Share())
                                  : c.settingsBesideExe ? abs(l.Bin())
                                                        : QString())
            << c.name;
        if (c.copiedFrom)
            EXPECT_EQ(ReadAll(l.Config() + "/setting.ini"),
                      QByteArray("[setup]\nfrom=") + c.copiedFrom + "\n")
                << c.name;
        else
            EXPECT_FALSE(QFileInfo::exists(l.root.filePath("home"))) << c.name << ": left alone";
        EXPECT_FALSE(QFileInfo::exists(l.User())) << c.name << ": no data folder made early";
    }
}

TEST(ProgramHome, AnEarlierVersionsFolderKeepsBeingUsedAsItIs) {
    Layout l;
    QDir().mkpath(l.Bin());
    l.Write(l.Share() + "/setting.ini", "[setup]\nfrom=share\n");
    l.Write(l.User() + "/setting.ini", "[setup]\nlanguage=chinese\n");
    l.Write(l.User() + "/2001/2001.qvx", "an earlier export");

    const ProgramHome home = ProgramHome::Prepare(l.Places(false));
    ASSERT_TRUE(home.error.isEmpty()) << home.error.toStdString();
    EXPECT_TRUE(home.earlierLayout);
    EXPECT_EQ(home.programDir, QDir(l.User()).absolutePath());
    EXPECT_EQ(home.settingsDir, QDir(l.User()).absolutePath());
    EXPECT_EQ(ReadAll(l.User() + "/setting.ini"), "[setup]\nlanguage=chinese\n");
    EXPECT_EQ(ReadAll(l.User() + "/2001/2001.qvx"), "an earlier export");
    EXPECT_FALSE(QFileInfo::exists(l.Config())) << "nothing copied beside it";
    EXPECT_FALSE(QFileInfo::exists(l.Visible()));
}

TEST(ProgramHome, TheVisibleFolderFindsItsSettingsInTheConfigurationFolder) {
    // A fake home: the desktop's folders come from the environment, as they do for a user.
    QTemporaryDir fakeHome;
    const QByteArray oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QFile::encodeName(fakeHome.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(fakeHome.filePath(".config")));
    const QString config = fakeHome.filePath(".config/quorvane");
    const QString visible = fakeHome.filePath("Quorvane"); // no documents folder: ~/Quorvane
    QDir().mkpath(config);
    QDir().mkpath(visible);
    QFile settings(config + "/setting.ini");
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.close();

    EXPECT_EQ(ProgramHome::SettingsFileFor(visible), QDir(config).filePath("setting.ini"));
    // Any other folder without settings keeps its own (missing) setting.ini.
    EXPECT_EQ(ProgramHome::SettingsFileFor(fakeHome.path()),
              QDir(fakeHome.path()).filePath("setting.ini"));
    // The desktop's documents folder, once it has one, holds the visible folder instead.
    QDir().mkpath(fakeHome.filePath("Dokumente"));
    QFile dirs(fakeHome.filePath(".config/user-dirs.dirs"));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    dirs.write("XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    dirs.close();
    const ProgramHome::Places places = ProgramHome::PlacesFor({}, "/usr/bin");
    EXPECT_EQ(places.visibleDir, QDir(fakeHome.filePath("Dokumente")).filePath("Quorvane"));
    EXPECT_EQ(places.userConfigDir, config);

    qputenv("HOME", oldHome);
    if (oldConfig.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", oldConfig);
}

TEST(ProgramHome, FirstStartCopyIsWritableAndNeverOverwritten) {
    Layout l;
    QDir().mkpath(l.Bin());
    l.Write(l.Share() + "/setting.ini", "[setup]\nlanguage=english\n");
    QFile::setPermissions(l.Share() + "/setting.ini", QFile::ReadOwner | QFile::ReadOther);

    ASSERT_TRUE(ProgramHome::Prepare(l.Places(false)).error.isEmpty());
    const QString copy = l.Config() + "/setting.ini";
    EXPECT_TRUE(QFile::permissions(copy) & QFile::WriteOwner);

    // The user's own settings survive later starts and a changed template.
    l.Write(copy, "[setup]\nlanguage=chinese\n");
    QFile::setPermissions(l.Share() + "/setting.ini", QFile::ReadOwner | QFile::WriteOwner);
    l.Write(l.Share() + "/setting.ini", "[setup]\nlanguage=klingon\n");
    ASSERT_TRUE(ProgramHome::Prepare(l.Places(false)).error.isEmpty());
    EXPECT_EQ(ReadAll(copy), "[setup]\nlanguage=chinese\n");
}

TEST(ProgramHome, AUserFolderThatCannotBeCreatedIsAClearError) {
    Layout l;
    QDir().mkpath(l.Bin());
    l.Write(l.Share() + "/setting.ini", "[setup]\n");
    l.Write(l.root.filePath("home/Documents"), "a file where the folder should be");
    const ProgramHome home = ProgramHome::Prepare(l.Places(false));
    EXPECT_TRUE(home.error.contains(l.Visible())) << home.error.toStdString();
    EXPECT_EQ(ReadAll(l.root.filePath("home/Documents")), "a file where the folder should be");
}

TEST(ProgramHome, LanguageFilesComeFromTheInstallationUnlessTheUserHasTheirOwn) {
    Layout l;
    l.Write(l.Share() + "/english.lang", "[String]\nK=installed\n");
    l.Write(l.Share() + "/chinese.lang", "[String]\nK=installed chinese\n");
    l.Write(l.User() + "/setting.ini", "[setup]\nlanguage=english\n");
    CLoadLanguage loader;
    ASSERT_TRUE(loader.InitLanguage(l.User(), QLocale::system(), {}, l.Share()));
    EXPECT_EQ(loader.m_strLangFile, QDir(l.Share()).absoluteFilePath("english.lang"));
    EXPECT_EQ(loader.GetString("K"), "installed");

    l.Write(l.User() + "/english.lang", "[String]\nK=my own\n");
    ASSERT_TRUE(loader.InitLanguage(l.User(), QLocale::system(), {}, l.Share()));
    EXPECT_EQ(loader.GetString("K"), "my own");

    // A language that exists nowhere stays in the program directory, where the user may add it.
    l.Write(l.User() + "/setting.ini", "[setup]\nlanguage=klingon\n");
    ASSERT_TRUE(loader.InitLanguage(l.User(), QLocale::system(), {}, l.Share()));
    EXPECT_EQ(loader.m_strLangFile, QDir(l.User()).absoluteFilePath("klingon.lang"));
}

// Qt reads file names as UTF-8; a program directory whose name has other bytes is still found,
// read and written, and an ordinary name is left as it is.
TEST(ProgramHome, AFolderWhoseNameIsNotUtf8IsReachable) {
    QTemporaryDir dir;
    const QByteArray raw = QFile::encodeName(dir.path()) + "/caf\xe9-\xff";
    ASSERT_EQ(::mkdir(raw.constData(), 0755), 0);
    const int fd = ::open((raw + "/setting.ini").constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const char settings[] = "[setup]\nlanguage=english\n";
    ASSERT_EQ(::write(fd, settings, sizeof settings - 1), ssize_t(sizeof settings - 1));
    ::close(fd);

    const QString home = ProgramHome::ReachablePath(raw);
    EXPECT_TRUE(QFileInfo(QDir(home).filePath("setting.ini")).isFile()) << home.toStdString();
    EXPECT_EQ(GetPrivateProfileString("setup", "language", "", QDir(home).filePath("setting.ini")),
              "english");
    ASSERT_TRUE(AtomicFile::WriteWhole(QDir(home).filePath("new.ini"), "[x]\n"));
    struct stat st {};
    EXPECT_EQ(::stat((raw + "/new.ini").constData(), &st), 0);

    EXPECT_EQ(ProgramHome::ReachablePath(QFile::encodeName(dir.path())), dir.path());
    const char* argv[] = {"quorvane", "--home", raw.constData(), "--demo"};
    const QStringList args = ProgramHome::Arguments(4, const_cast<char**>(argv));
    ASSERT_EQ(args.size(), 3);
    EXPECT_TRUE(QFileInfo(QDir(args[1]).filePath("setting.ini")).isFile());
    EXPECT_EQ(args[2], "--demo");
}
