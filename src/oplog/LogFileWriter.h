#pragma once

#include "LogFileText.h"
#include "LogTable.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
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
//
// A full log is millions of record lines, so records are not kept as lines: each record's
// thirteen values are kept together, and Save() puts them in place (over the file's own line of
// a key, else after the section's lines) as it writes the file out.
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
    // The same with the values as the file holds them: UTF-8 made safe as SafeValue makes it.
    void WriteRecordValues(uint32_t j,
                           const std::array<QByteArrayView, LogTable::kRecordTexts>& values);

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
    // A line of a key other than a record key: one the file had (its start in m_text) or one
    // added to the section (its index in added).
    struct KeyLine {
        bool added = false;
        uint32_t at = 0;
        uint32_t length = 0; // of a line of the file, without its line break
    };
    // A line added after the section's own: a key line whose text is in the arena, or the keys
    // of record j (the words the file's own lines did not have).
    struct Added {
        bool record = false;
        Span text;
        uint32_t j = 0;
    };
    struct Section {
        // The section's lines from the file, header included: [begin, end) in m_text, the
        // blank lines at its end (which added lines go before) from blankFrom on. A section
        // the file did not have has its header as its first added line.
        uint32_t begin = 0, blankFrom = 0, end = 0;
        std::vector<Added> added;
        QByteArray arena;                // the text of added and replaced key lines
        QHash<QByteArray, KeyLine> keys; // lower-case key -> first line of it
        QHash<uint32_t, Span> replaced;  // the file's lines (by start) given a new text
        // Records: their number -> slot, the slot's thirteen values (each followed by '\n',
        // which no safe value holds), and at Save which of them a line of the file took.
        std::vector<int32_t> bySlot;       // by number, for numbers a log can hold
        QHash<uint32_t, int32_t> farSlots; // numbers beyond
        std::vector<size_t> slotValues;    // offset in values
        std::string values;
        std::vector<uint16_t> written;
    };

    // Load's steps. What the pass over the file's lines finds besides the sections.
    struct LoadedLines {
        int64_t lineFeeds = 0;
        bool blank = true; // no line with more than blanks
        bool crlf = false; // a line ends in CR LF
    };
    void ClearContent();
    bool Refuse(const QString& why); // false, with errorString(), and nothing kept
    // Finds the sections and the first line of each key other than a record key; false when
    // the file could not be read.
    bool IndexLines(LoadedLines& lines);
    static void IndexKeyLine(Section& s, QByteArrayView name, int64_t pos, qsizetype length);
    // False, with why, for a text the writer would not save over.
    bool AcceptsText(int64_t lineFeeds, QString& why) const;

    int SectionFor(const QString& name);
    QString Value(const QString& section, QByteArrayView key) const;
    QByteArray LineText(const Section& s, const KeyLine& line) const;
    void SetKey(int section, QByteArrayView key, const QByteArray& value);
    void AddLine(Section& s, std::initializer_list<QByteArrayView> text);
    int32_t* Slot(Section& s, uint32_t j, bool create);
    // Writes a section's lines to out, flushing through flush when out grows large; false when
    // the file's own lines could not be read again.
    template <typename Flush> bool WriteSection(Section& s, std::string& out, Flush&& flush);

    QString m_path;
    QString m_error;
    QByteArray m_newline = "\n";
    LogFileText m_text;              // the file as loaded, read again at each save
    std::vector<Section> m_sections; // [0]: the lines before the first section, if any
    QHash<QString, int> m_sectionIndex;
    int m_folderSection = -1;
    bool m_unreadable = false;
    uint64_t m_savedBytes = 0;
    uint64_t m_pendingBytes = 0;
};
