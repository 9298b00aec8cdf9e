#include "LogReader.h"

#include "app/LoadLanguage.h"
#include "catalogue/SafeName.h"
#include "device/PublicUsb.h"

#include <QDir>

using namespace LogLayout;

ConnectResult ConnectLogRadio(CPublicUsb& usb, LogImage& image, const QString& passwordSetting,
                              std::function<std::optional<QString>()> askPassword) {
    image.ResetImage();
    return ConnectRadio(usb, image.m_radioInfo, image.m_logIndex, image.m_logClusterTable,
                        {RadioCommand::kLogArea, passwordSetting, std::move(askPassword)});
}

LogReader::LogReader(CPublicUsb& usb, LogImage& image, LogSink& sink,
                     std::function<bool()> stopRequested)
    : m_usb(usb), m_image(image), m_sink(sink), m_stop(std::move(stopRequested)) {}

QString LogReader::LogDirectory(const QString& appDir, const QString& deviceId) {
    return QDir(appDir).filePath(SafePathComponent(deviceId) + QStringLiteral("-LOG"));
}

QString LogReader::LogFilePath(const QString& appDir, const QString& deviceId) {
    return QDir(LogDirectory(appDir, deviceId))
        .filePath(SafePathComponent(deviceId) + QStringLiteral(".txt"));
}

void LogReader::Flush() {
    if (m_batch.Empty())
        return;
    m_sink.AppendRecords(std::move(m_batch));
    m_batch = LogTable();
    m_batch.Reserve(kLogRowBatch);
}

LogReadResult LogReader::Finish(LogReadResult result) {
    Flush();
    // Whatever was read stays in the file, also after a stop or a failure.
    if (m_fileError.isEmpty() && !m_writer.Save())
        m_fileError = m_writer.ErrorText();
    if (result == LogReadResult::ReadFailed) {
        EndConnection(m_usb); // a failed transfer has closed the device already; harmless
        // A radio pulled out is worth saying: trying again will not help until it is back.
        m_sink.ShowMessage(QStringLiteral("IDS_PROMPT_READFAILED"),
                           m_usb.Library().DeviceDisconnected()
                               ? theLanguage.GetString(QStringLiteral("IDS_PROMPT_USBDISCONNECTED"))
                               : QString(),
                           true);
    } else if (result == LogReadResult::Done) {
        // The records are all listed, but a log file that could not be written is not a
        // success to report.
        if (m_fileError.isEmpty())
            m_sink.ShowMessage(QStringLiteral("IDS_PROMPT_READSUCC"), {}, false);
        else
            m_sink.ShowMessage(QStringLiteral("IDS_PROMPT_WRITEFAILED"), m_fileError, true);
    }
    return result;
}

LogReadResult LogReader::ReadLog(const QString& appDir, const std::vector<LogFolderRow>& folders) {
    const QString deviceId = m_image.GetDeviceId();
    if (deviceId.isEmpty())
        return LogReadResult::NoDeviceId;
    QDir().mkpath(LogDirectory(appDir, deviceId));
    if (!m_writer.Load(LogFilePath(appDir, deviceId)))
        m_fileError = m_writer.ErrorText();
    m_writer.WriteRadioInfo(m_image.InformationTexts());

    m_sink.ClearRecords();
    m_batch.Reserve(kLogRowBatch);
    const LogRecord::Texts texts = LogRecord::Texts::FromLanguage();
    for (const LogFolderRow& row : folders) {
        if (m_stop())
            return Finish(LogReadResult::Stopped);
        if (!row.checked)
            continue;
        // Without a log layout there is no cluster size to read with.
        if (!m_image.HasLogLayout())
            return Finish(LogReadResult::ReadFailed);
        // A row from an opened log file may name a day this radio does not have.
        const std::optional<uint32_t> slot = m_image.FindSlot(row.name);
        if (!slot)
            continue;
        const Step step = ReadFolder(*slot, deviceId, texts);
        if (step == Step::Stop)
            return Finish(LogReadResult::Stopped);
        if (step == Step::Fail)
            return Finish(LogReadResult::ReadFailed);
        Flush();
        if (m_fileError.isEmpty() && !m_writer.SaveIfDue())
            m_fileError = m_writer.ErrorText();
    }
    return Finish(LogReadResult::Done);
}

LogReader::Step LogReader::ReadFolder(uint32_t slot, const QString& deviceId,
                                      const LogRecord::Texts& texts) {
    const QString name = m_image.GetFolderName(slot);
    const uint32_t count = m_image.GetSlotRecordCount(slot);
    uint32_t cluster = m_image.GetSlotFirstCluster(slot);
    m_writer.WriteFolder(deviceId, m_folders++, name, count);

    auto clusterAddress = [](uint32_t c) {
        return int64_t(kDataStart) + (int64_t(c) - 1) * int64_t(kClusterBytes);
    };
    auto inArea = [](int64_t a) { return a >= int64_t(kDataStart) && a <= int64_t(kDataLast); };
    int64_t address = clusterAddress(cluster);
    if (!inArea(address))
        return Step::Fail;
    const std::span<const uint8_t> record(m_image.m_logRecord.data(), kRecordBytes);
    for (uint32_t j = 0; j < count; ++j) {
        if (m_stop())
            return Step::Stop;
        if (j > 0 && j % kRecordsPerCluster == 0) {
            const uint16_t next = m_image.GetSuccessor(cluster);
            if (next == kFreeEntry || next == kEndEntry)
                return Step::Fail;
            address = clusterAddress(next);
            if (!inArea(address) || !SetReadAddress(m_usb, uint32_t(address)))
                return Step::Fail;
            cluster = next;
        }
        if (j == 0 && !SetReadAddress(m_usb, uint32_t(address)))
            return Step::Fail;
        if (!m_usb.ReadBlock(m_image.m_logRecord.data(), kRecordBytes, 2))
            return Step::Fail;
        address += kRecordBytes;
        if (!SetReadAddress(m_usb, uint32_t(address)))
            return Step::Fail;
        const auto cells = LogRecord::RecordTexts(record, texts);
        AddRecordRow(m_batch, name, cells);
        m_writer.WriteRecord(j, cells);
        ++m_records;
        if (m_batch.Size() >= kLogRowBatch)
            Flush();
    }
    return Step::Ok;
}
