#pragma once

#include "LogFileWriter.h"
#include "LogImage.h"
#include "LogRecordText.h"
#include "LogSink.h"
#include "device/RadioConnection.h"

#include <QString>
#include <array>
#include <functional>
#include <optional>
#include <vector>

class CPublicUsb;

// The log window's handshake: the connection's own, with the log area layout (0xA2 0x34) in
// bytes 76 to 139 and the log folder index and cluster table read into the image, which is
// reset first. The device stays open only on Ok. stop: as ConnectRequest's.
ConnectResult ConnectLogRadio(CPublicUsb& usb, LogImage& image, const QString& passwordSetting,
                              std::function<std::optional<QString>()> askPassword,
                              std::function<bool()> stop = {});

struct LogFolderRow {
    QString name; // the folder list row's text
    bool checked = true;
    // The index slot the row was listed from. A radio whose clock was reset can hold days of one
    // name, and each is read from its own slot; a row without one (listed from an opened log
    // file) reads the first slot of its name.
    std::optional<uint32_t> slot;
};

// A day whose cluster chain the read had to cut short: it came back to a cluster it had
// already read, or the records read reached what the log can hold. The records read up to there
// are kept.
struct LogDamagedChain {
    enum class Kind { Loop, OverCapacity };
    QString day;
    Kind kind;
};

enum class LogReadResult {
    Done,       // every ticked folder read; "IDS_PROMPT_READSUCC" shown; the host snapshots
    Stopped,    // the task state went idle: no message
    NoDeviceId, // no connection made: nothing read or written, no message
    ReadFailed, // the connection was ended and "IDS_PROMPT_READFAILED" shown; the host stops
};

// Reads the ticked folders of the connected radio's operation log into the record list (through
// the sink) and into the log file <appDir>/<device ID>-LOG/<device ID>.txt.
//
// A cluster's records lie one after another, so each cluster is read as the folder index is:
// one set-address command at the cluster's start, then 1024-byte blocks numbered 2, 3, ... (16
// records a transfer) as far as the day's count reaches. The record-by-record read (a
// set-address command, the 64 bytes with block number 2, the next record's address) is what
// the radio's firmware was first read with; it is used when block reads are turned off, and
// from the record where a block read failed on, for the rest of the read.
class LogReader {
  public:
    // The messages and record texts come from language.
    LogReader(CPublicUsb& usb, LogImage& image, LogSink& sink, const CLoadLanguage& language,
              std::function<bool()> stopRequested);

    // Off: every record is read on its own ("[oplog] blockread=0" in the settings).
    void SetBlockRead(bool on) { m_blockRead = on; }
    // Whether a block read failed and the read went on record by record.
    bool FellBackToRecords() const { return m_fellBack; }

    LogReadResult ReadLog(const QString& appDir, const std::vector<LogFolderRow>& folders);

    QString FilePath() const { return m_writer.Path(); }
    // Why the log file could not be saved; empty when it was saved.
    QString errorString() const { return m_fileError; }
    // A log file that was there but could not be used (not a regular file, unreadable, larger
    // than any log file) is moved aside and the read goes on with a new one: where it went and
    // why, or both empty.
    QString MovedTo() const { return m_movedTo; }
    QString MovedBecause() const { return m_movedBecause; }
    int FoldersRead() const { return m_daysRead; }
    uint64_t RecordsRead() const { return m_records; }
    // Records that were erased on the radio (every byte 0xFF): skipped, neither listed nor saved.
    uint64_t ErasedRecords() const { return m_erased; }
    const std::vector<LogDamagedChain>& DamagedChains() const { return m_damaged; }

    static QString LogDirectory(const QString& appDir, const QString& deviceId);
    static QString LogFilePath(const QString& appDir, const QString& deviceId);

  private:
    enum class Step { Ok, Stop, Fail };
    struct Written {
        QString name;
        QString key;        // its section name, as the file matches it
        int k = 0;          // its folder number in the file
        uint64_t count = 0; // records written under it
    };
    Step ReadFolder(uint32_t slot, const QString& deviceId, LogRecord::Cells& cells);
    Written& FolderInFile(const QString& name, const QString& key, uint64_t slotCount,
                          const QString& deviceId);
    Step CutFolder(Step step, const Written& folder, const QString& key, const QString& deviceId);
    void TakeRecord(std::span<const uint8_t> record, Written& folder, uint64_t number,
                    uint64_t& written, LogRecord::Cells& cells);
    // The 64 bytes of record j (at address) into m_logRecord, in the way the read is going;
    // addressSet says whether the radio's address already points where the read needs it.
    bool ReadRecord(uint32_t j, uint32_t address, bool& addressSet);
    // After a block read failed on a radio still plugged in: opens it again, checks that it is
    // the same radio with the same log layout, and goes on record by record.
    bool FallBackToRecords();
    LogReadResult Finish(LogReadResult result, const QString& deviceId);
    void LoadFile(const QString& path);
    void KeepUnreachedFolders(const QString& deviceId);
    QString Notes() const;
    void Flush();

    CPublicUsb& m_usb;
    LogImage& m_image;
    LogSink& m_sink;
    const CLoadLanguage& m_language;
    std::function<bool()> m_stop;
    LogFileWriter m_writer;
    LogTable m_batch;
    QString m_fileError;
    QString m_movedTo, m_movedBecause;
    int m_folders = 0; // folders listed in the file
    int m_daysRead = 0;
    uint64_t m_records = 0;
    uint64_t m_erased = 0;
    std::vector<LogDamagedChain> m_damaged;
    std::vector<Written> m_written;               // the folders of this read, in file order
    std::vector<LogFileWriter::Folder> m_earlier; // the folders the file listed before the read
    int m_dayNumber = 0, m_days = 0;              // progress: the ticked day being read
    bool m_blockRead = true;
    bool m_fellBack = false;
    std::array<uint8_t, 1024> m_block{}; // the 16 records of the last block read
};
