#include "app/AtomicFile.h"
#include "support/SmallDisk.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

QStringList Entries(const QString& dir) {
    return QDir(dir).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

void Put(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

mode_t ModeOf(const QString& path) {
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

} // namespace

TEST(AtomicFile, ReplacesTheFileOnlyOnCommitAndKeepsItsMode) {
    QTemporaryDir dir;
    const QString path = dir.filePath("a.ini");
    Put(path, "old");
    ::chmod(QFile::encodeName(path).constData(), 0640);
    {
        AtomicFile file(path);
        ASSERT_TRUE(file.open());
        ASSERT_EQ(file.write("new content"), 11);
        EXPECT_EQ(ReadAll(path), "old"); // nothing reaches the target before commit
        EXPECT_EQ(file.size(), 11);
        ASSERT_TRUE(file.commit()) << file.pathErrorString().toStdString();
    }
    EXPECT_EQ(ReadAll(path), "new content");
    EXPECT_EQ(ModeOf(path), 0640u);
    EXPECT_EQ(Entries(dir.path()), QStringList{"a.ini"});

    // Dropped without commit: the file stays and no temporary file is left.
    {
        AtomicFile file(path);
        ASSERT_TRUE(file.open());
        file.write(QByteArray(200000, 'x'));
    }
    EXPECT_EQ(ReadAll(path), "new content");
    EXPECT_EQ(Entries(dir.path()), QStringList{"a.ini"});
}

TEST(AtomicFile, FullDiskKeepsTheFileThatWasThereAndGivesTheSystemsReason) {
    SmallDisk disk(64);
    SMALL_DISK_OR_SKIP(disk);
    const QString path = disk.File("log.ini");
    Put(path, QByteArray(7848, 'g'));
    // Small writes stay in the buffer: the failure must still surface at commit.
    for (const qint64 chunk : {qint64(100), qint64(300000)}) {
        AtomicFile file(path);
        ASSERT_TRUE(file.open());
        bool written = true;
        for (int i = 0; i < 1000 && written; ++i)
            written = file.write(QByteArray(chunk, 'n')) == chunk;
        EXPECT_FALSE(file.commit());
        EXPECT_EQ(file.errorString(), "No space left on device");
        EXPECT_EQ(file.pathErrorString(), path + ": No space left on device");
        EXPECT_EQ(ReadAll(path), QByteArray(7848, 'g'));
        EXPECT_EQ(Entries(disk.Path()), QStringList{"log.ini"}) << "chunk " << chunk;
    }
    QString error;
    EXPECT_FALSE(AtomicFile::WriteWhole(path, QByteArray(1 << 20, 'w'), &error));
    EXPECT_EQ(error, path + ": No space left on device");
    EXPECT_EQ(ReadAll(path), QByteArray(7848, 'g'));
    EXPECT_EQ(Entries(disk.Path()), QStringList{"log.ini"});
}

TEST(AtomicFile, RefusesTargetsThatAreNotRegularFilesAndFollowsLinksToOnes) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
    for (const QString& target : {fifo, dir.filePath("sub")}) {
        QString error;
        EXPECT_FALSE(AtomicFile::WriteWhole(target, "x", &error));
        EXPECT_EQ(error, target + ": not a regular file");
    }
    EXPECT_EQ(Entries(dir.path()), (QStringList{"fifo", "sub"}));

    // A link the user made to a file keeps working: the file it points to is replaced.
    Put(dir.filePath("sub/real.ini"), "old");
    const QString link = dir.filePath("link.ini");
    ASSERT_TRUE(QFile::link(dir.filePath("sub/real.ini"), link));
    ASSERT_TRUE(AtomicFile::WriteWhole(link, "new"));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(ReadAll(dir.filePath("sub/real.ini")), "new");
    EXPECT_EQ(Entries(dir.filePath("sub")), QStringList{"real.ini"});
}

TEST(AtomicFile, AMissingFolderIsReportedAndNewFilesFollowTheRequestedMode) {
    QTemporaryDir dir;
    QString error;
    EXPECT_FALSE(AtomicFile::WriteWhole(dir.filePath("no/such.ini"), "x", &error));
    EXPECT_EQ(error, dir.filePath("no/such.ini") + ": No such file or directory");

    AtomicFile file(dir.filePath("private"));
    file.SetNewFileMode(0600);
    ASSERT_TRUE(file.open());
    file.write("secret");
    ASSERT_TRUE(file.commit());
    EXPECT_EQ(ModeOf(dir.filePath("private")), 0600u);
    EXPECT_FALSE(file.commit()); // once only
}
