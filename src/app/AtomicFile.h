#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>
#include <QString>

// Writes a file whole or not at all. The bytes go to a temporary file beside the target; commit()
// writes out what is buffered, checks every write, syncs the data to the disk and renames the
// temporary file over the target. Until then, and whenever anything fails, the file that was
// there stays as it was and the temporary file is removed.
//
// Every file the program writes goes through this class. QSaveFile is not used: on some Qt
// releases its commit() reports success after a buffered write failed for a full disk.
//
// A target that is a symbolic link to a regular file is replaced where the link points, so a link
// the user made keeps working. A target that exists but is not a regular file (a directory, a
// device, a FIFO) is refused. A new file gets the mode 0666 less the umask (or the mode given to
// SetNewFileMode); a replaced file keeps its mode.
//
// errorString() is the system's own reason ("No space left on device"); pathErrorString() puts the
// target path in front of it, ready for a message.
class AtomicFile : public QIODevice {
  public:
    explicit AtomicFile(const QString& path);
    ~AtomicFile() override; // cancels a file that was not committed

    // Creates the temporary file. Only QIODevice::WriteOnly is taken; bytes are written as given.
    bool open(OpenMode mode = QIODevice::WriteOnly) override;
    // Writes out, syncs and renames. False when anything failed; the target is then untouched.
    bool commit();
    // Drops everything written; the target stays as it was. Safe to call more than once.
    void cancel();
    void close() override; // same as cancel(): closing without commit() keeps nothing

    QString fileName() const { return m_path; }
    // "path: reason", for messages. Empty when nothing failed.
    QString pathErrorString() const;
    // The bytes written so far.
    qint64 size() const override { return m_written; }
    bool isSequential() const override { return true; }

    // The mode of a file this creates (the umask still applies). Default 0666.
    void SetNewFileMode(unsigned mode) { m_newFileMode = mode; }

    // Writes bytes as the whole new content of path. On failure, error (when given) is
    // pathErrorString().
    static bool WriteWhole(const QString& path, QByteArrayView bytes, QString* error = nullptr);

  protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 length) override;

  private:
    bool Fail(int error);
    bool Fail(const QString& reason);
    bool Cancelled(int error); // fails with the reason and removes the temporary file
    bool WriteAll(const char* data, qint64 length);
    bool FlushBuffer();
    void RemoveTemporary();

    QString m_path;
    QByteArray m_target;    // the file replaced on commit, in the file system's encoding
    QByteArray m_temporary; // beside m_target
    QByteArray m_buffer;
    QString m_reason;
    int m_fd = -1;
    qint64 m_written = 0;
    unsigned m_newFileMode = 0666;
    bool m_failed = false;
};
