#pragma once

#include <QFile>
#include <QString>
#include <cstdint>
#include <span>

// Writes a .qvx catalogue file: the information block, the folder index, then one 96-byte entry
// per saved recording. Entries are appended as recordings are saved, so an interrupted export
// leaves a readable file with the entries written so far.
class QvxWriter {
  public:
    // Creates (replacing) the file and writes the block and the first indexBytes of the index.
    bool Create(const QString& path, std::span<const uint8_t> radioInfo,
                std::span<const uint8_t> folderIndex);
    // Appends the entry for one recording: the folder slot's 18 name bytes, 14 zero bytes and
    // the 64-byte header.
    bool AppendEntry(std::span<const uint8_t> slot, std::span<const uint8_t> header);
    bool Close();
    QString ErrorString() const { return m_file.errorString(); }
    bool IsOpen() const { return m_file.isOpen(); }

  private:
    QFile m_file;
};
