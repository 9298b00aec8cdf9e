#pragma once

#include "LogFileText.h"
#include "LogTable.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <array>
#include <vector>

// Looks keys up in an operation log file the way the platform's profile reader does (names
// without regard to case, the first of repeated sections or keys wins, missing gives the
// default, values cut to 259 characters), over the file's bytes read a section at a time: a
// full log's millions of keys are never turned into separate strings, nor is the file held
// whole besides the rows made of it.
class LogFileReader {
  public:
    // Reads the file whole: a regular file of at most LogLayout::kMaxFileBytes, so a FIFO, a
    // device or a huge file is refused without blocking or growing. False, with why in a few
    // words, when it cannot be read.
    bool Open(const QString& path, QString* problem = nullptr);
    // Whether it has the section every log file starts with.
    bool HasSection(const QString& section) const;
    bool IsEmpty() const;

    QString GetString(const QString& section, const QString& key) const;
    int GetInt(const QString& section, const QString& key) const; // 0 when missing

    // The thirteen record texts of every record of a folder section, by record number.
    class FolderRecords {
      public:
        // Texts of record j in column order, appended to a row of rows; an empty text for a
        // missing key.
        void AppendTexts(uint32_t j, LogTable& rows) const;

      private:
        friend class LogFileReader;
        QByteArray m_text; // the section's lines, which the values are views into
        std::array<std::vector<QByteArrayView>, LogTable::kRecordTexts> m_values;
    };
    // Reads the record keys of one section; numbers above limit are not kept (they would only
    // be asked for by a count that large). False, with errorString(), when the file could not be
    // read again or was changed since it was opened.
    bool Folder(const QString& section, uint32_t limit, FolderRecords& records) const;
    QString errorString() const { return m_text.errorString(); }

  private:
    struct Range {
        int64_t begin = 0, end = 0; // the lines after the header
    };
    const QHash<QByteArray, QByteArray>& Keys(const QString& section) const;

    LogFileText m_text;
    bool m_empty = true;
    QHash<QString, Range> m_sections; // lower-case name -> first section of that name
    mutable QHash<QString, QHash<QByteArray, QByteArray>> m_keys; // parsed on first use
};
