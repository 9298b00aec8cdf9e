#pragma once

#include "LogTable.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

// Writes the operation log file: section "RadioInfo" with the five information texts, the
// device section with "RootTotal", "RootTotal%d" and "RootName%d", and one section per folder
// with the thirteen record keys of each record.
//
// Each write keeps the platform profile writer's meaning: it replaces the value of an existing
// key in place, otherwise appends the key to its section (creating the section at the end of
// the file), and keeps every other line. The writes collect in memory and reach the disk by
// Save(), which replaces the file at once (a temporary file renamed over it), so the file on
// disk always holds a whole number of folders.
class LogFileWriter {
  public:
    using RecordTexts = std::array<QString, LogTable::kRecordTexts>;

    // Loads the file's current content; a missing or blank file starts empty. False, with
    // errorString(), when the file exists but cannot be read, is not a regular file, is larger
    // than any log file (LogLayout::kMaxFileBytes, kMaxFileLines), or is one that opening a log
    // file refuses (no [RadioInfo] section) or would read otherwise once saved (its text starts
    // with a byte-order mark's bytes after the marks read drops); nothing is saved over it then.
    // What it loads costs memory in proportion to the file, whatever its keys' numbers.
    bool Load(const QString& path);

    void WriteRadioInfo(const std::array<QString, 5>& texts);
    // The folder keys of folder k in the device section; the following records go to the
    // folder's section.
    void WriteFolder(const QString& deviceId, int k, const QString& folderName,
                     uint64_t recordCount);
    // Replaces the count of folder k ("RootTotal%d") once its records are known.
    void WriteFolderCount(const QString& deviceId, int k, uint64_t recordCount);
    // Folder k holds only the records a stopped or failed read reached ("RootIncomplete%d=1",
    // which WriteFolder turns back to 0 when the folder is written again).
    void MarkFolderIncomplete(const QString& deviceId, int k);
    // The following records go to the section of this folder, written before.
    void SelectFolder(const QString& folderName);
    void WriteRecord(uint32_t j, const RecordTexts& texts);

    // The folders the device section lists now ("RootName%d" and "RootTotal%d" up to
    // "RootTotal"), at most LogLayout::kMaxFileFolders of them.
    struct Folder {
        QString name;
        uint64_t count = 0;
        bool incomplete = false;
    };
    std::vector<Folder> Folders(const QString& deviceId) const;

    bool Save();
    // At the end of a folder: saves when what was written since the last save is at least as
    // large as what was saved, so a read writes the file about twice over in all rather than
    // once per folder (quadratic in a full log's 108 folders).
    bool SaveIfDue();

    QString Path() const { return m_path; }
    QString errorString() const { return m_error; }

  private:
    struct Span {
        uint32_t offset = 0;
        uint32_t length = 0;
    };
    struct Section {
        QByteArray arena;            // the text of every line, old versions of replaced lines too
        std::vector<Span> lines;     // in file order; line 0 is the "[name]" header
        int trailingBlank = 0;       // blank lines at the end, which new keys go before
        QHash<QByteArray, int> keys; // lower-case key -> line, for keys other than record keys
        std::array<std::vector<int32_t>, LogTable::kRecordTexts> records; // line by number
        int hashedRecords = 0; // record keys found through `keys` (numbers the tables do not hold)
        size_t garbage = 0;
    };

    int SectionFor(const QString& name);
    QString Value(const QString& section, QByteArrayView key) const;
    // Whether record j of a section is found through the per-word tables: a number no larger
    // than a log holds and than the lines the section has, so that the tables grow with the file
    // and not with the numbers in it.
    static bool InTable(const Section& s, uint32_t j);
    void IndexLine(Section& s, int line, QByteArrayView key);
    void SetKey(int section, QByteArrayView key, const QByteArray& value);
    void SetRecordKey(int section, int word, uint32_t j, const QString& value);
    int& RecordLine(Section& s, int word, uint32_t j);
    void Replace(Section& s, int line, QByteArrayView value);
    // A new line made of the parts, before the section's trailing blank lines.
    void Insert(Section& s, std::initializer_list<QByteArrayView> text, int word, uint32_t j,
                QByteArrayView lowerKey);
    static void Compact(Section& s);

    QString m_path;
    QString m_error;
    QByteArray m_newline = "\n";
    std::vector<Section> m_sections; // [0]: the lines before the first section, if any
    QHash<QString, int> m_sectionIndex;
    int m_folderSection = -1;
    bool m_unreadable = false;
    uint64_t m_savedBytes = 0;
    uint64_t m_pendingBytes = 0;
};
