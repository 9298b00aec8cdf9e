#pragma once

#include "LogFileWriter.h"
#include "LogImage.h"
#include "LogRecordText.h"
#include "LogSink.h"
#include "device/RadioConnection.h"

#include <QString>
#include <functional>
#include <vector>

class CPublicUsb;

// The log window's handshake: the connection's own, with the log area layout (0xA2 0x34) in
// bytes 76 to 139 and the log folder index and cluster table read into the image, which is
// reset first. The device stays open only on Ok.
ConnectResult ConnectLogRadio(CPublicUsb& usb, LogImage& image, const QString& passwordSetting,
                              std::function<std::optional<QString>()> askPassword);

struct LogFolderRow {
    QString name; // the folder list row's text
    bool checked = true;
};

enum class LogReadResult {
    Done,       // every ticked folder read; "IDS_PROMPT_READSUCC" shown; the host snapshots
    Stopped,    // the task state went idle: no message
    NoDeviceId, // no connection made: nothing read or written, no message
    ReadFailed, // the connection was ended and "IDS_PROMPT_READFAILED" shown; the host stops
};

// Reads the ticked folders of the connected radio's operation log record by record into the
// record list (through the sink) and into the log file <appDir>/<device ID>-LOG/<device ID>.txt.
// For each record it sends the set-address command, uploads the 64 bytes with block number 2
// and sets the address of the next record, as the radio's firmware expects.
class LogReader {
  public:
    LogReader(CPublicUsb& usb, LogImage& image, LogSink& sink, std::function<bool()> stopRequested);

    LogReadResult ReadLog(const QString& appDir, const std::vector<LogFolderRow>& folders);

    QString FilePath() const { return m_writer.Path(); }
    // Why the log file could not be read or saved; empty when it was saved.
    QString FileError() const { return m_fileError; }
    int FoldersRead() const { return m_folders; }
    uint64_t RecordsRead() const { return m_records; }

    static QString LogDirectory(const QString& appDir, const QString& deviceId);
    static QString LogFilePath(const QString& appDir, const QString& deviceId);

  private:
    enum class Step { Ok, Stop, Fail };
    Step ReadFolder(uint32_t slot, const QString& deviceId, const LogRecord::Texts& texts);
    LogReadResult Finish(LogReadResult result);
    void Flush();

    CPublicUsb& m_usb;
    LogImage& m_image;
    LogSink& m_sink;
    std::function<bool()> m_stop;
    LogFileWriter m_writer;
    LogTable m_batch;
    QString m_fileError;
    int m_folders = 0;
    uint64_t m_records = 0;
};
