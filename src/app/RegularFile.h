#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

// Reads a whole file that must be a regular file of at most maxBytes. FIFOs, devices, sockets
// and directories are refused without blocking on them, and a file that grows while it is read
// never yields more than maxBytes. On failure, problem (when given) says why in a few words
// ("no such file", "not a regular file", "larger than 1048576 bytes", ...).
bool ReadRegularFile(const QString& path, int64_t maxBytes, QByteArray& bytes,
                     QString* problem = nullptr);

// The first part of ReadRegularFile: the file opened for reading (a descriptor the caller
// closes) and its size, or -1 with why, for a reader that takes it a piece at a time.
int OpenRegularFile(const QString& path, int64_t maxBytes, int64_t& size,
                    QString* problem = nullptr);

// The identity of a file's current content as far as its metadata tells: device, inode, size and
// change times to the nanosecond. Two reads with equal stamps saw the same file.
struct FileStamp {
    uint64_t device = 0, inode = 0;
    int64_t size = -1, modifiedNs = 0, changedNs = 0;
    bool exists = false;

    static FileStamp Of(const QString& path);
    bool operator==(const FileStamp&) const = default;
};
