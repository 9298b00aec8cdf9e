#include "OpenLogFile.h"

#include "LogFileReader.h"
#include "LogFileSyntax.h"
#include "LogImage.h"
#include "LogRecordText.h"

#include <algorithm>

LogOpenResult OpenLogFile(const QString& path, LogSink& sink,
                          const std::function<bool()>& stopRequested, QString* problem) {
    LogFileReader file;
    if (!file.Open(path, problem))
        return LogOpenResult::CannotOpen;
    const QString info = QStringLiteral("RadioInfo");
    // Listing any text file as a log of blank rows would hide that the wrong file was chosen.
    if (file.IsEmpty() || !file.HasSection(info)) {
        if (problem)
            *problem = file.IsEmpty() ? QStringLiteral("the file is empty")
                                      : QStringLiteral("it has no [RadioInfo] section");
        return LogOpenResult::NotALogFile;
    }
    const std::array<QString, 5> texts = {file.GetString(info, QStringLiteral("RadioName")),
                                          file.GetString(info, QStringLiteral("McuVersion")),
                                          file.GetString(info, QStringLiteral("SerialNumber")),
                                          file.GetString(info, QStringLiteral("DeviceId")),
                                          file.GetString(info, QStringLiteral("RadioId"))};
    sink.ShowInformation(texts);
    sink.ClearFolders();
    sink.ClearRecords();

    const QString device = LogFileSyntax::SafeSectionName(texts[3]);
    // Counts come from the file, so a damaged or hand-made one could ask for billions of rows;
    // no read of a radio can produce more than the log holds.
    const int folders =
        std::min(file.GetInt(device, QStringLiteral("RootTotal")), int(LogLayout::kMaxFileFolders));
    std::vector<uint32_t> counts;
    uint64_t total = 0;
    for (int k = 0; k < folders; ++k) {
        const uint64_t wanted = uint64_t(file.GetInt(device, QStringLiteral("RootTotal%1").arg(k)));
        const uint32_t count = uint32_t(std::min(wanted, LogLayout::kCapacity - total));
        counts.push_back(count);
        total += count;
    }
    sink.ReserveRecords(size_t(total));

    LogTable batch;
    std::array<QString, LogTable::kRecordTexts> cells;
    for (int k = 0; k < folders; ++k) {
        if (stopRequested && stopRequested())
            return LogOpenResult::Stopped;
        const QString name = file.GetString(device, QStringLiteral("RootName%1").arg(k));
        sink.AddFolder(name);
        const uint32_t count = counts[size_t(k)];
        const LogFileReader::FolderRecords records =
            file.Folder(LogFileSyntax::SafeSectionName(name), count);
        for (uint32_t j = 0; j < count; ++j) {
            records.Texts(j, cells);
            AddRecordRow(batch, name, cells);
            if (batch.Size() >= kLogRowBatch) {
                sink.AppendRecords(std::move(batch));
                batch = LogTable();
            }
        }
    }
    if (!batch.Empty())
        sink.AppendRecords(std::move(batch));
    return LogOpenResult::Done;
}
