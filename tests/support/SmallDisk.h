#pragma once

#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

// A tmpfs of a few pages mounted for one test, to see what the program does when the disk fills
// up. Mounting needs root (the suite runs as root); Mounted() says whether it worked and Why()
// why not.
class SmallDisk {
  public:
    explicit SmallDisk(int kib = 64);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool Mounted() const { return m_mounted; }
    QString Why() const { return m_why; }
    QString Path() const { return m_dir.path(); }
    QString File(const QString& name) const { return m_dir.filePath(name); }
    // Makes the file system read-only, as a write-protected card or a read-only share is.
    bool MakeReadOnly();
    // Fills the disk with a file of that name until no byte is left.
    void Fill(const QString& name = QStringLiteral("filler")) const;

  private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
    QString m_why;
};

// Skips the test where the file system cannot be mounted for want of root; as root a failed
// mount fails the test.
#define SMALL_DISK_OR_SKIP(disk)                                                                   \
    do {                                                                                           \
        if (!(disk).Mounted()) {                                                                   \
            if (::geteuid() != 0)                                                                  \
                GTEST_SKIP() << "mounting a tmpfs needs root";                                     \
            FAIL() << "cannot mount a tmpfs: " << (disk).Why().toStdString();                      \
        }                                                                                          \
    } while (false)
