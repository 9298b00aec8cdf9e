#include "OpenLogFile.h"

#include "LogFileReader.h"
#include "LogFileSyntax.h"
#include "LogImage.h"
#include "LogRecordText.h"

#include <QHash>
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
    // Folders whose names lead to one section (written by earlier versions for names that
    // differ only in case) are that section once, with the larger count.
    struct Listed {
        QString name, section;
        uint32_t count = 0;
        bool incomplete = false;
    };
    std::vector<Listed> listed;
    QHash<QString, size_t> bySection;
    for (int k = 0; k < folders; ++k) {
        const QString name = file.GetString(device, QStringLiteral("RootName%1").arg(k));
        const QString section = LogFileSyntax::SectionKey(LogFileSyntax::SafeSectionName(name));
        const uint32_t wanted =
            uint32_t(std::max(0, file.GetInt(device, QStringLiteral("RootTotal%1").arg(k))));
        const bool incomplete = file.GetInt(device, QStringLiteral("RootIncomplete%1").arg(k)) != 0;
        if (const auto it = bySection.constFind(section); it != bySection.constEnd()) {
            listed[*it].count = std::max(listed[*it].count, wanted);
            listed[*it].incomplete = listed[*it].incomplete || incomplete;
            continue;
        }
        bySection.insert(section, listed.size());
        listed.push_back({name, LogFileSyntax::SafeSectionName(name), wanted, incomplete});
    }
    uint64_t total = 0;
    for (Listed& folder : listed) {
        folder.count = uint32_t(std::min<uint64_t>(folder.count, LogLayout::kCapacity - total));
        total += folder.count;
    }
    sink.ReserveRecords(size_t(total));

    LogTable batch;
    batch.Reserve(kLogRowBatch);
    for (const Listed& folder : listed) {
        if (stopRequested && stopRequested())
            return LogOpenResult::Stopped;
        sink.AddFolder(folder.name, folder.incomplete);
        LogFileReader::FolderRecords records;
        if (!file.Folder(folder.section, folder.count, records)) {
            if (problem)
                *problem = file.errorString();
            return LogOpenResult::CannotOpen;
        }
        for (uint32_t j = 0; j < folder.count; ++j) {
            batch.AppendCell(folder.name);
            records.AppendTexts(j, batch);
            if (batch.Size() >= kLogRowBatch) {
                sink.AppendRecords(std::move(batch));
                batch = LogTable();
                batch.Reserve(kLogRowBatch);
            }
        }
    }
    if (!batch.Empty())
        sink.AppendRecords(std::move(batch));
    return LogOpenResult::Done;
}
