#pragma once

#include "LogTable.h"

#include <QString>
#include <array>

// Where the log read and the log file open hand their results: the window fills its fields and
// lists on its own thread, the CLI prints, tests collect. Rows come in batches, in list order.
class LogSink {
  public:
    virtual ~LogSink() = default;
    // The five information fields (model name, MCU version, serial number, device ID, local
    // radio ID); only the open sets them, a read keeps what the connection showed.
    virtual void ShowInformation(const std::array<QString, 5>& texts) { (void)texts; }
    virtual void ClearFolders() {}
    // A ticked folder row; incomplete: a stopped or failed read left only some of its records.
    virtual void AddFolder(const QString& name, bool incomplete) { (void)name, (void)incomplete; }
    virtual void ClearRecords() {}
    virtual void ReserveRecords(size_t count) { (void)count; }
    virtual void AppendRecords(LogTable rows) = 0;
    // How far a read has come: the day being read, its number among the ticked days (from 1),
    // the number of ticked days and the records read so far over all days. Called at every day
    // and every few records, from the reading thread.
    virtual void ReadProgress(const QString& day, int dayNumber, int days, uint64_t records) {
        (void)day, (void)dayNumber, (void)days, (void)records;
    }
    // A message box: the text of a language-file key (and a detail after it), with the error
    // icon or none.
    virtual void ShowMessage(const QString& key, const QString& detail, bool error) {
        (void)key, (void)detail, (void)error;
    }
};

// Rows reach the sink in batches of this many, so a full log is about a hundred posts.
#ifdef QUORVANE_FUZZ_LOG_GEOMETRY
// The fuzz build's log holds 1,728 records: batches in proportion, so each input does not
// reserve (and clear) room for 4,096 rows it will never list.
inline constexpr size_t kLogRowBatch = 64;
#else
inline constexpr size_t kLogRowBatch = 4096;
#endif
