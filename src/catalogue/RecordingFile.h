#pragma once

#include "Sha256.h"
#include "app/AtomicFile.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdint>

// One recording file as the export writes it: whole or not at all (AtomicFile), hashed with
// SHA-256 while its bytes arrive, and compared with the file already there, so that a file
// rewritten byte for byte the same stays as it was (its time and the WAV made from it with it).
class RecordingFile {
  public:
    explicit RecordingFile(const QString& path);

    bool Open();
    bool Write(const uint8_t* data, uint64_t length);
    // Puts the file in place. Unchanged() then says whether the file there already held exactly
    // these bytes (and was left alone).
    bool Commit();
    bool Unchanged() const { return m_unchanged; }
    QByteArray Sha256() const { return m_sha256; }
    uint64_t Size() const { return m_size; }
    QString pathErrorString() const { return m_file.pathErrorString(); }
    QString Path() const { return m_path; }

  private:
    void Compare(const uint8_t* data, uint64_t length);

    QString m_path;
    AtomicFile m_file;
    ::Sha256 m_hash;  // the class, not the accessor above
    QFile m_existing; // open while every byte so far matched it
    QByteArray m_compareBuffer;
    QByteArray m_sha256;
    uint64_t m_size = 0;
    bool m_unchanged = false;
};

// SHA-256 of a regular file's bytes (links are not followed); empty when it cannot be read.
QByteArray HashRegularFile(const QString& path, uint64_t* size = nullptr);
