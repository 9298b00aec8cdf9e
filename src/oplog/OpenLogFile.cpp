#include "OpenLogFile.h"

#include "LogFileReader.h"
#include "LogFileSyntax.h"
#include "LogImage.h"
#include "LogRecordText.h"

#include <QHash>
#include <algorithm>

namespace {

const QString kRadioInfo = QStringLiteral("RadioInfo");

// A folder as the device section lists it, with the rows it is to have.
struct ListedFolder {
    QString name, section;
    uint32_t count = 0;
    bool incomplete = false;
};

std::array<QString, 5> InformationTexts(const LogFileReader& file) {
    return {file.GetString(kRadioInfo, QStringLiteral("RadioName")),
            file.GetString(kRadioInfo, QStringLiteral("McuVersion")),
            file.GetString(kRadioInfo, QStringLiteral("SerialNumber")),
            file.GetString(kRadioInfo, QStringLiteral("DeviceId")),
            file.GetString(kRadioInfo, QStringLiteral("RadioId"))};
}

// The folders of the device section in order. Folders whose names lead to one section (written
// by earlier versions for names that differ only in case) are that section once, with the
// larger count.
std::vector<ListedFolder> ListedFolders(const LogFileReader& file, const QString& device) {
    // Counts come from the file, so a damaged or hand-made one could ask for billions of rows;
    // no read of a radio can produce more than the log holds.
    const int folders =
        std::min(file.GetInt(device, QStringLiteral("RootTotal")), int(LogLayout::kMaxFileFolders));
    std::vector<ListedFolder> listed;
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
    return listed;
}

// Cuts the counts, in folder order, to what the log can hold in all; returns that total.
uint64_t CapToCapacity(std::vector<ListedFolder>& listed) {
    uint64_t total = 0;
    for (ListedFolder& folder : listed) {
        folder.count = uint32_t(std::min<uint64_t>(folder.count, LogLayout::kCapacity - total));
        total += folder.count;
    }
    return total;
}

// Hands the rows of every listed folder to the sink, kLogRowBatch rows at a time.
LogOpenResult AppendFolderRows(const LogFileReader& file, const std::vector<ListedFolder>& listed,
                               LogSink& sink, const std::function<bool()>& stopRequested,
                               QString* problem) {
    LogTable batch;
    batch.Reserve(kLogRowBatch);
    for (const ListedFolder& folder : listed) {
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

} // namespace

LogOpenResult OpenLogFile(const QString& path, LogSink& sink,
                          const std::function<bool()>& stopRequested, QString* problem) {
    LogFileReader file;
    if (!file.Open(path, problem))
        return LogOpenResult::CannotOpen;
    // Listing any text file as a log of blank rows would hide that the wrong file was chosen.
    if (file.IsEmpty() || !file.HasSection(kRadioInfo)) {
        if (problem)
            *problem = file.IsEmpty() ? QStringLiteral("the file is empty")
                                      : QStringLiteral("it has no [RadioInfo] section");
        return LogOpenResult::NotALogFile;
    }
    const std::array<QString, 5> texts = InformationTexts(file);
    sink.ShowInformation(texts);
    sink.ClearFolders();
    sink.ClearRecords();

    std::vector<ListedFolder> listed =
        ListedFolders(file, LogFileSyntax::SafeSectionName(texts[3]));
    sink.ReserveRecords(size_t(CapToCapacity(listed)));
    return AppendFolderRows(file, listed, sink, stopRequested, problem);
}
