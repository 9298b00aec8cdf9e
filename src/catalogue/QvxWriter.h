#pragma once

#include "FolderSlot.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <span>

// Builds a .qvx catalogue file: the information block, the folder index, then one 96-byte entry
// per saved recording. The catalogue is gathered in memory and written whole by Close(), so a
// file on disk is always a complete catalogue: the one written before, until the new one is
// there in full.
inline constexpr size_t kEntryCopyOffset = 20;

class QvxWriter {
  public:
    // Starts the catalogue for path with the block and the first indexBytes of the index.
    bool Create(const QString& path, std::span<const uint8_t> radioInfo,
                std::span<const uint8_t> folderIndex);
    // Appends the entry for one recording: the folder slot's 18 name bytes, 14 bytes that are
    // zero but for the copy number, and the 64-byte header. The copy number (bytes 20 to 23,
    // little-endian) says which file of a time name the recording's is: 0 for the plain time
    // name, n from 2 for "<time name>-<n>". A reader that does not know it sees zero bytes
    // after the name, as before.
    bool AppendEntry(const FolderSlot& slot, std::span<const uint8_t> header, uint32_t copy = 0);
    // Replaces the file with the catalogue. On failure the earlier file stays as it was and
    // ErrorString() says why.
    bool Close();
    // Drops the catalogue; the file stays as it was.
    void Cancel();
    QString ErrorString() const { return m_error; }
    bool IsOpen() const { return m_open; }
    QString Path() const { return m_path; }
    const QByteArray& Bytes() const { return m_bytes; }
    uint64_t Entries() const { return m_entries; }

  private:
    QString m_path;
    QByteArray m_bytes;
    QString m_error;
    uint64_t m_entries = 0;
    bool m_open = false;
};
