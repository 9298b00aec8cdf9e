#include "LogReader.h"

#include "LogFileSyntax.h"

#include "app/LoadLanguage.h"
#include "app/SafeName.h"
#include "device/PublicUsb.h"
#include "device/RadioFailure.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <bitset>

using namespace LogLayout;

namespace {

// Progress is handed on after this many records (and at every day).
constexpr uint32_t kProgressEvery = 16;

bool IsErased(std::span<const uint8_t> record) {
    return std::all_of(record.begin(), record.end(), [](uint8_t b) { return b == 0xFF; });
}

// The failed transfer closed the device. Opened again, the radio must be the one the read began
// with: the same information items and the same log area layout.
bool ReopenLogRadio(CPublicUsb& usb, const LogImage& image) {
    usb.FindDevice();
    if (!usb.OpenDevice())
        return false;
    struct Item {
        uint8_t id;
        size_t offset;
        uint32_t length;
    };
    static constexpr Item kItems[] = {{0x01, 0, 32}, {0x02, 32, 4}, {0x03, 36, 24}};
    std::array<uint8_t, 64> answer;
    if (!SendRadioCommand(usb, RadioCommand::kStart[0], RadioCommand::kStart[1]))
        return false;
    auto same = [&](const uint8_t* expected, uint32_t length) {
        return std::equal(answer.begin(), answer.begin() + length, expected);
    };
    for (const Item& item : kItems) {
        if (!ReadInfoItem(usb, item.id, answer.data(), item.length))
            return false;
        if (!same(image.m_radioInfo.data() + item.offset, item.length)) {
            EndConnection(usb);
            return false;
        }
    }
    if (!SendRadioCommand(usb, RadioCommand::kAreaRead[0], RadioCommand::kAreaRead[1]) ||
        !ReadInfoItem(usb, RadioCommand::kLogArea, answer.data(), 64))
        return false;
    if (!same(image.m_radioInfo.data() + 76, 64)) {
        EndConnection(usb);
        return false;
    }
    return true;
}

} // namespace

ConnectResult ConnectLogRadio(CPublicUsb& usb, LogImage& image, const QString& passwordSetting,
                              std::function<std::optional<QString>()> askPassword,
                              std::function<bool()> stop) {
    image.ResetImage();
    return ConnectRadio(
        usb, image.m_radioInfo, image.m_logIndex, image.m_logClusterTable,
        {RadioCommand::kLogArea, passwordSetting, std::move(askPassword), std::move(stop)});
}

LogReader::LogReader(CPublicUsb& usb, LogImage& image, LogSink& sink, const CLoadLanguage& language,
                     std::function<bool()> stopRequested)
    : m_usb(usb), m_image(image), m_sink(sink), m_language(language),
      m_stop(std::move(stopRequested)) {}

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

void LogReader::LoadFile(const QString& path) {
    if (m_writer.Load(path))
        return;
    // A file that cannot be kept must not keep the radio's log from being read: it goes aside,
    // under a name that says when, and the read starts a new file.
    m_movedBecause = m_writer.errorString();
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
    QString aside = path + QStringLiteral(".unusable-") + stamp;
    for (int n = 2; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n)
        aside = path + QStringLiteral(".unusable-%1-%2").arg(stamp).arg(n);
    if (!QFile::rename(path, aside)) {
        m_fileError = m_movedBecause; // nothing is saved over it
        m_movedBecause.clear();
        return;
    }
    m_movedTo = aside;
    if (!m_writer.Load(path))
        m_fileError = m_writer.errorString();
}

void LogReader::KeepUnreachedFolders(const QString& deviceId) {
    uint64_t total = 0;
    for (const Written& w : m_written)
        total += w.count;
    QStringList listed;
    for (const Written& w : m_written)
        listed << w.key;
    for (const LogFileWriter::Folder& earlier : m_earlier) {
        const QString key = LogFileSyntax::SectionKey(LogFileSyntax::SafeSectionName(earlier.name));
        const bool reached = listed.contains(key);
        // The file reopens whole only while it lists no more records than a log holds.
        if (reached || earlier.count > kCapacity - total || m_folders >= int(kMaxFileFolders))
            continue;
        total += earlier.count;
        listed << key;
        m_writer.WriteFolder(deviceId, m_folders, earlier.name, earlier.count);
        if (earlier.incomplete)
            m_writer.MarkFolderIncomplete(deviceId, m_folders);
        ++m_folders;
    }
}

QString LogReader::Notes() const {
    QStringList notes;
    if (!m_movedTo.isEmpty())
        notes << m_language.GetString(QStringLiteral("IDS_PROMPT_LOGMOVED"))
                     .arg(m_movedBecause, m_movedTo);
    if (!m_damaged.empty())
        notes
            << m_language.GetString(QStringLiteral("IDS_PROMPT_LOGDAMAGED")).arg(m_damaged.size());
    if (m_erased > 0)
        notes << m_language.GetString(QStringLiteral("IDS_PROMPT_LOGERASED")).arg(m_erased);
    if (m_fellBack)
        notes << m_language.GetString(QStringLiteral("IDS_PROMPT_LOGRECORDBYRECORD"));
    return notes.join(u'\n');
}

LogReadResult LogReader::Finish(LogReadResult result, const QString& deviceId) {
    Flush();
    // A read that did not reach every day leaves the days of the earlier file it did not reach
    // listed, so stopping a re-read does not hide them.
    if (result == LogReadResult::Stopped || result == LogReadResult::ReadFailed)
        KeepUnreachedFolders(deviceId);
    // Whatever was read stays in the file, also after a stop or a failure.
    if (m_fileError.isEmpty() && !m_writer.Save())
        m_fileError = m_writer.errorString();
    const QString notes = Notes();
    if (result == LogReadResult::ReadFailed) {
        EndConnection(m_usb); // a failed transfer has closed the device already; harmless
        // A radio pulled out is worth saying: trying again will not help until it is back.
        QStringList detail;
        if (const QString note = RadioFailureNote(m_language, m_usb); !note.isEmpty())
            detail << note;
        if (!m_fileError.isEmpty())
            detail << m_language.GetString(QStringLiteral("IDS_PROMPT_LOGWRITEFAILED"))
                   << m_fileError;
        if (!notes.isEmpty())
            detail << notes;
        m_sink.ShowMessage(QStringLiteral("IDS_PROMPT_READFAILED"), detail.join(u'\n'), true);
    } else if (result == LogReadResult::Done) {
        // The records are all listed, but a log file that could not be written is not a
        // success to report.
        if (m_fileError.isEmpty())
            m_sink.ShowMessage(QStringLiteral("IDS_PROMPT_READSUCC"), notes, false);
        else
            m_sink.ShowMessage(QStringLiteral("IDS_PROMPT_LOGWRITEFAILED"),
                               m_fileError + (notes.isEmpty() ? QString() : u'\n' + notes), true);
    }
    return result;
}

bool LogReader::ReadRecord(uint32_t j, uint32_t address, bool& addressSet) {
    const uint32_t inCluster = j % kRecordsPerCluster;
    constexpr uint32_t kPerBlock = RadioCommand::kBlockSize / kRecordBytes;
    if (m_blockRead) {
        // Block numbers count from the cluster's start, where the address was set.
        if (!addressSet && !SetReadAddress(m_usb, address - inCluster * kRecordBytes))
            return false;
        addressSet = true;
        if (inCluster % kPerBlock == 0 &&
            !m_usb.ReadNextBlock(m_block.data(), RadioCommand::kBlockSize,
                                 uint16_t(2 + inCluster / kPerBlock))) {
            if (!FallBackToRecords())
                return false;
            addressSet = false;
        }
    }
    if (m_blockRead) {
        std::copy_n(m_block.begin() + (inCluster % kPerBlock) * kRecordBytes, kRecordBytes,
                    m_image.m_logRecord.begin());
        return true;
    }
    if (!addressSet && !SetReadAddress(m_usb, address))
        return false;
    addressSet = true;
    // The firmware expects the next record's address after each record.
    return m_usb.ReadBlock(m_image.m_logRecord.data(), kRecordBytes, 2) &&
           SetReadAddress(m_usb, address + kRecordBytes);
}

bool LogReader::FallBackToRecords() {
    // A radio pulled out is not a radio that reads records one at a time.
    if (m_usb.Library().DeviceDisconnected())
        return false;
    m_blockRead = false;
    m_fellBack = true;
    return ReopenLogRadio(m_usb, m_image);
}

LogReadResult LogReader::ReadLog(const QString& appDir, const std::vector<LogFolderRow>& folders) {
    const QString deviceId = m_image.GetDeviceId();
    if (deviceId.isEmpty())
        return LogReadResult::NoDeviceId;
    QDir().mkpath(LogDirectory(appDir, deviceId));
    LoadFile(LogFilePath(appDir, deviceId));
    m_earlier = m_writer.Folders(deviceId);
    m_writer.WriteRadioInfo(m_image.InformationTexts());

    m_sink.ClearRecords();
    m_batch.Reserve(kLogRowBatch);
    m_days = int(std::count_if(folders.begin(), folders.end(),
                               [](const LogFolderRow& row) { return row.checked; }));
    m_dayNumber = 0;
    LogRecord::Cells cells(LogRecord::Texts::FromLanguage(m_language));
    for (const LogFolderRow& row : folders) {
        if (m_stop())
            return Finish(LogReadResult::Stopped, deviceId);
        if (!row.checked)
            continue;
        ++m_dayNumber;
        // Without a log layout there is no cluster size to read with.
        if (!m_image.HasLogLayout())
            return Finish(LogReadResult::ReadFailed, deviceId);
        // A row from an opened log file may name a day this radio does not have.
        const std::optional<uint32_t> slot =
            row.slot && *row.slot < kSlots ? row.slot : m_image.FindSlot(row.name);
        if (!slot)
            continue;
        const Step step = ReadFolder(*slot, deviceId, cells);
        if (step == Step::Stop)
            return Finish(LogReadResult::Stopped, deviceId);
        if (step == Step::Fail)
            return Finish(LogReadResult::ReadFailed, deviceId);
        Flush();
        if (m_fileError.isEmpty() && !m_writer.SaveIfDue())
            m_fileError = m_writer.errorString();
    }
    return Finish(LogReadResult::Done, deviceId);
}

// Days of one name share one folder of the file: the records of a later slot follow those of
// the earlier ones, so the file's format holds them all and reopens with every record. Names are
// one folder when the file cannot tell their sections apart (key): without regard to case, and
// with the characters a section name cannot hold replaced.
LogReader::Written& LogReader::FolderInFile(const QString& name, const QString& key,
                                            uint64_t slotCount, const QString& deviceId) {
    auto same = std::find_if(m_written.begin(), m_written.end(),
                             [&](const Written& w) { return w.key == key; });
    if (same == m_written.end()) {
        m_written.push_back({name, key, m_folders, 0});
        m_writer.WriteFolder(deviceId, m_folders++, name, slotCount);
        return m_written.back();
    }
    m_writer.WriteFolderCount(deviceId, same->k, same->count + slotCount);
    m_writer.SelectFolder(same->name);
    return *same;
}

// A day the read did not finish lists the records the file holds for it (those read now, or more
// from an earlier read of the same day), and says it is incomplete.
LogReader::Step LogReader::CutFolder(Step step, const Written& folder, const QString& key,
                                     const QString& deviceId) {
    uint64_t held = folder.count;
    for (const LogFileWriter::Folder& earlier : m_earlier) {
        if (LogFileSyntax::SectionKey(LogFileSyntax::SafeSectionName(earlier.name)) == key)
            held = std::max(held, std::min<uint64_t>(earlier.count, kCapacity));
    }
    m_writer.WriteFolderCount(deviceId, folder.k, held);
    m_writer.MarkFolderIncomplete(deviceId, folder.k);
    return step;
}

// An erased record (every byte 0xFF) is counted and skipped; any other is listed and saved as
// record number of the folder in the file.
void LogReader::TakeRecord(std::span<const uint8_t> record, Written& folder, uint64_t number,
                           uint64_t& written, LogRecord::Cells& cells) {
    if (IsErased(record)) {
        ++m_erased;
        return;
    }
    ++m_records;
    cells.Decode(record);
    cells.AppendRow(m_batch, folder.name);
    m_writer.WriteRecordValues(uint32_t(number), cells.Values());
    ++written;
    ++folder.count;
}

LogReader::Step LogReader::ReadFolder(uint32_t slot, const QString& deviceId,
                                      LogRecord::Cells& cells) {
    const QString name = m_image.GetFolderName(slot);
    const uint32_t count = m_image.Slot(slot).RecordCount();
    uint32_t cluster = m_image.Slot(slot).FirstCluster();
    const QString key = LogFileSyntax::SectionKey(LogFileSyntax::SafeSectionName(name));
    // The count the slot gives, as far as a log can hold it, until the records are known; a read
    // that fails in the middle leaves it, so reopening shows what is missing.
    const uint64_t slotCount = std::min<uint64_t>(count, kCapacity);
    Written& folder = FolderInFile(name, key, slotCount, deviceId);
    const uint64_t base = folder.count;
    m_sink.ReadProgress(name, m_dayNumber, m_days, m_records);
    auto cut = [&](Step step) { return CutFolder(step, folder, key, deviceId); };
    auto clusterAddress = [](uint32_t c) {
        return int64_t(kDataStart) + (int64_t(c) - 1) * int64_t(kClusterBytes);
    };
    // Clusters are numbered 1 to 108 whatever else the addresses allow (only the full-size
    // geometry makes the two the same), and their addresses lie in the log area.
    auto inArea = [](int64_t a) { return a >= int64_t(kDataStart) && a <= int64_t(kDataLast); };
    auto valid = [](uint32_t c) { return c >= 1 && c <= kClusters; };
    int64_t address = clusterAddress(cluster);
    if (!valid(cluster) || !inArea(address))
        return cut(Step::Fail);
    std::bitset<kClusters + 1> visited;
    visited.set(cluster);
    const std::span<const uint8_t> record(m_image.m_logRecord.data(), kRecordBytes);
    uint64_t written = 0;
    ++m_daysRead;
    bool addressSet = false;
    for (uint32_t j = 0; j < count; ++j) {
        if (m_stop())
            return cut(Step::Stop);
        // No radio's log holds more records than its clusters, whatever its counts say.
        if (m_records + m_erased >= kCapacity) {
            m_damaged.push_back({name, LogDamagedChain::Kind::OverCapacity});
            break;
        }
        if (j > 0 && j % kRecordsPerCluster == 0) {
            const uint16_t next = m_image.GetSuccessor(cluster);
            if (next == kFreeEntry || next == kEndEntry)
                return cut(Step::Fail);
            address = clusterAddress(next);
            if (!valid(next) || !inArea(address))
                return cut(Step::Fail);
            // Going on would read the same records again, round and round.
            if (visited.test(next)) {
                m_damaged.push_back({name, LogDamagedChain::Kind::Loop});
                break;
            }
            visited.set(next);
            if (!SetReadAddress(m_usb, uint32_t(address)))
                return cut(Step::Fail);
            addressSet = true;
            cluster = next;
        }
        if (!ReadRecord(j, uint32_t(address), addressSet))
            return cut(Step::Fail);
        address += kRecordBytes;
        TakeRecord(record, folder, base + written, written, cells);
        if (m_batch.Size() >= kLogRowBatch)
            Flush();
        if (j % kProgressEvery == kProgressEvery - 1)
            m_sink.ReadProgress(name, m_dayNumber, m_days, m_records);
    }
    // The day's records are known now: the file lists those it holds.
    if (written != slotCount)
        m_writer.WriteFolderCount(deviceId, folder.k, folder.count);
    m_sink.ReadProgress(name, m_dayNumber, m_days, m_records);
    return Step::Ok;
}
