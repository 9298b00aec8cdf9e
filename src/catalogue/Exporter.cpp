#include "Exporter.h"

#include "ExportManifest.h"
#include "RecordingFile.h"
#include "WavPaths.h"
#include "app/RegularFile.h"
#include "app/SafeName.h"
#include "device/Bytes.h"
#include "device/RadioConnection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

constexpr uint32_t kBlock = 1024;
constexpr uint32_t kChainedCluster = 4096;

// The export's hold on the device folder of one radio, released when it ends. A lock taken
// with flock() goes with the process, so a crashed export never blocks the next one.
class ExportLock {
  public:
    explicit ExportLock(const QString& dir) {
        const QByteArray path =
            QFile::encodeName(QDir(dir).filePath(QStringLiteral(".export.lock")));
        m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (m_fd < 0) {
            m_error = errno;
            return;
        }
        if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            m_error = errno;
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~ExportLock() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    ExportLock(const ExportLock&) = delete;
    ExportLock& operator=(const ExportLock&) = delete;
    bool Held() const { return m_fd >= 0; }
    bool HeldByAnother() const { return m_error == EWOULDBLOCK; }
    int errorNumber() const { return m_error; }

  private:
    int m_fd = -1;
    int m_error = 0;
};

} // namespace

Exporter::Exporter(CPublicUsb& usb, CatalogueImage& image, ExportSink& sink,
                   std::function<bool()> stopRequested)
    : m_usb(usb), m_image(image), m_sink(sink), m_stop(std::move(stopRequested)) {}

Exporter::~Exporter() = default;

bool Exporter::DeleteFolderTree(const QString& path, const std::function<bool()>& stopRequested) {
    QDir dir(path);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (stopRequested && stopRequested())
            return false;
        if (entry.isSymLink()) {
            // The link itself goes; whatever it points to is left alone.
            QFile::remove(entry.absoluteFilePath());
        } else if (entry.isDir()) {
            DeleteFolderTree(entry.absoluteFilePath(), stopRequested);
        } else {
            QFile file(entry.absoluteFilePath());
            file.setPermissions(file.permissions() | QFileDevice::WriteOwner);
            file.remove();
        }
    }
    QFileInfo(path).dir().rmdir(QFileInfo(path).fileName());
    return true;
}

uint32_t Exporter::TableEntry(uint64_t entry) const {
    const uint64_t at = entry * m_params.entryWidth;
    if (at + m_params.entryWidth > m_image.m_clusterTable.size())
        return 0;
    if (m_params.entryWidth == 4)
        return ReadU32(m_image.m_clusterTable, size_t(at));
    return ReadU16(m_image.m_clusterTable, size_t(at));
}

Exporter::Step Exporter::ReadBlocks(uint8_t* buffer, int count) {
    for (int b = 0; b < count; ++b) {
        if (m_stop())
            return Step::Stop;
        if (!m_usb.ReadBlock(buffer + size_t(b) * kBlock, kBlock, uint16_t(2 + b)))
            return Step::ReadFailed;
    }
    return Step::Ok;
}

ExportResult Exporter::ExportRecordings(const QString& appDir,
                                        const std::vector<ExportFolder>& folders,
                                        const ExportOptions& options) {
    m_options = options;
    m_report = {};
    m_progress = {};
    m_error.clear();
    m_manifest.clear();
    m_taken.clear();
    m_changed.clear();
    m_appDir = appDir;
    return Finish(Run(appDir, folders));
}

ExportResult Exporter::Finish(ExportResult result) {
    m_catalogues.clear();
    m_report.listed = m_progress.recordings;
    switch (result) {
    case ExportResult::Done:
        m_report.outcome = ExportOutcome::Complete;
        break;
    case ExportResult::Stopped:
    case ExportResult::StoppedEnded:
        m_report.outcome = ExportOutcome::Stopped;
        break;
    default:
        m_report.outcome = ExportOutcome::Failed;
        break;
    }
    return result;
}

ExportResult Exporter::Run(const QString& appDir, const std::vector<ExportFolder>& folders) {
    const QString deviceId = m_image.GetDeviceId();
    m_report.deviceId = deviceId;
    if (deviceId.isEmpty())
        return ExportResult::NoDeviceId;
    m_params = m_image.GetModelParameters();
    std::vector<uint32_t> ticked;
    for (const ExportFolder& folder : folders) {
        // A slot the model does not have holds nothing to save.
        if (folder.checked && folder.slot < m_params.slotCount)
            ticked.push_back(folder.slot);
    }
    // An export of nothing would replace the catalogue with an empty one.
    if (ticked.empty())
        return ExportResult::NothingChecked;

    m_safeId = SafePathComponent(deviceId);
    m_report.exportDir = DataFolder(appDir, deviceId);
    const QString& exportDir = m_report.exportDir;
    if (!QDir().mkpath(exportDir)) {
        m_error = QStringLiteral("cannot create the directory %1").arg(exportDir);
        return ExportResult::WriteFailed;
    }
    const ExportLock lock(exportDir);
    if (lock.HeldByAnother())
        return ExportResult::AlreadyRunning;
    if (!lock.Held()) {
        m_error = QStringLiteral("%1: %2").arg(exportDir, qt_error_string(lock.errorNumber()));
        return ExportResult::WriteFailed;
    }
    m_image.m_strDataDir = exportDir;
    // Only this export writes here now, so every temporary file of our naming is a leftover.
    RemoveStaleTemporaries();

    m_base = ReadU32(m_image.m_radioInfo, RadioInfo::kCatalogueBase);
    m_progress.days = ticked.size();
    // The ticked folders' catalogues are read first, so the export knows how many recordings it
    // is to save before it saves the first.
    if (const Step s = ReadCatalogues(ticked); s != Step::Ok) {
        if (s == Step::ReadFailed) {
            EndConnection(m_usb);
            return ExportResult::ReadFailed;
        }
        return ExportResult::Stopped;
    }

    CreateCatalogue(folders);
    m_sink.ClearRecords();
    return EndExport(SaveFolders(ticked));
}

// The new catalogue, gathered in memory until the export ends. Its index marks the folders the
// operator left out; the image itself is unchanged.
void Exporter::CreateCatalogue(const std::vector<ExportFolder>& folders) {
    const QString& exportDir = m_report.exportDir;
    std::vector<uint8_t> index(m_image.m_folderIndex.begin(),
                               m_image.m_folderIndex.begin() + m_params.indexBytes);
    for (const ExportFolder& folder : folders) {
        if (!folder.checked && folder.slot < m_params.slotCount)
            WriteU32(std::span(index).subspan(size_t(folder.slot) * FolderSlot::kSize),
                     FolderSlot::kFirstClusterAt, CatalogueImage::kExcludedFolder);
    }
    m_report.cataloguePath = QDir(exportDir).filePath(m_safeId + QStringLiteral(".qvx"));
    m_manifest = ReadExportManifest(ManifestPath(exportDir, m_safeId));
    m_qvx.Create(m_report.cataloguePath, m_image.m_radioInfo, index);
    m_audioBudget = DataAreaBytes();
}

Exporter::Step Exporter::SaveFolders(const std::vector<uint32_t>& ticked) {
    for (size_t i = 0; i < ticked.size(); ++i) {
        if (m_stop())
            return Step::Stop;
        const uint32_t slot = ticked[i];
        ++m_progress.day;
        m_sink.Progress(m_progress);
        const QString folderDir = RecordingFolder(m_report.exportDir, m_image.GetFolderName(slot));
        if (!QDir().mkpath(folderDir)) {
            m_error = QStringLiteral("cannot create the directory %1").arg(folderDir);
            return Step::WriteFailed;
        }
        if (const Step step = SaveFolder(slot, m_catalogues[i], folderDir); step != Step::Ok)
            return step;
    }
    return Step::Ok;
}

// Commits the catalogue or keeps the earlier one, as far as the export came.
ExportResult Exporter::EndExport(Step step) {
    switch (step) {
    case Step::Stop: {
        // What was saved stays openable; with nothing saved, the earlier catalogue stays.
        const bool committed = m_progress.saved > 0 && CommitCatalogue();
        if (m_progress.saved == 0)
            m_qvx.Cancel();
        ClearWavFiles(committed);
        if (m_progress.saved > 0 && !committed)
            return ExportResult::WriteFailed;
        return ExportResult::Stopped;
    }
    case Step::ReadFailed:
        EndFailedCatalogue();
        ClearWavFiles(false);
        EndConnection(m_usb);
        return ExportResult::ReadFailed;
    case Step::WriteFailed:
        EndFailedCatalogue();
        ClearWavFiles(false);
        return ExportResult::WriteFailed;
    case Step::Ok:
        break;
    }
    const bool committed = CommitCatalogue();
    ClearWavFiles(committed);
    return committed ? ExportResult::Done : ExportResult::WriteFailed;
}

Exporter::Step Exporter::ReadCatalogues(const std::vector<uint32_t>& ticked) {
    m_catalogues.assign(ticked.size(), {});
    for (size_t i = 0; i < ticked.size(); ++i) {
        if (m_stop())
            return Step::Stop;
        const Step s = m_params.IsAreaScheme() ? ReadAreaCatalogue(ticked[i], m_catalogues[i])
                                               : ReadChainedCatalogue(ticked[i], m_catalogues[i]);
        if (s != Step::Ok)
            return s;
        m_progress.recordings += m_catalogues[i].headers.size();
    }
    return Step::Ok;
}

void Exporter::TakeHeaders(std::span<const uint8_t> piece, FolderCatalogue& catalogue) const {
    const RecordDecoder decoder = m_image.Decoder();
    for (size_t at = 0; at + 64 <= piece.size(); at += 64) {
        const auto header = piece.subspan(at, 64);
        if (decoder.GetTimeName(header).isEmpty())
            return; // an empty header ends a catalogue, or a catalogue cluster
        std::copy(header.begin(), header.end(), catalogue.headers.emplace_back().begin());
    }
}

Exporter::Step Exporter::ReadAreaCatalogue(uint32_t slot, FolderCatalogue& catalogue) {
    const uint32_t k = m_image.Slot(slot).FirstCluster();
    if (k == 0 || k > m_params.clusters)
        return Step::ReadFailed;
    const uint32_t catalogueBytes = m_params.catalogueKiB * 1024;
    if (!SetReadAddress(m_usb, uint32_t(m_base + uint64_t(k - 1) * catalogueBytes)))
        return Step::ReadFailed;
    std::vector<uint8_t> bytes(catalogueBytes);
    if (const Step s = ReadBlocks(bytes.data(), int(m_params.catalogueKiB)); s != Step::Ok)
        return s;
    TakeHeaders(bytes, catalogue);
    return Step::Ok;
}

Exporter::Step Exporter::ReadChainedCatalogue(uint32_t slot, FolderCatalogue& catalogue) {
    uint32_t k = m_image.Slot(slot).FirstCluster();
    if (k == 0 || k > m_params.clusters)
        return Step::Ok;
    std::vector<uint8_t> cluster(kChainedCluster);
    std::vector<bool> visited(size_t(m_params.clusters) + 1);
    for (;;) {
        if (m_stop())
            return Step::Stop;
        visited[k] = true;
        const uint32_t successor = TableEntry(k - 1);
        if (!SetReadAddress(m_usb, m_base + (k - 1) * kChainedCluster))
            return Step::ReadFailed;
        if (const Step s = ReadBlocks(cluster.data(), 4); s != Step::Ok)
            return s;
        TakeHeaders(cluster, catalogue);
        if (successor == m_params.endMarker || successor == m_params.freeMarker || successor == 0 ||
            successor > m_params.clusters)
            return Step::Ok;
        if (visited[successor]) {
            // Walking on would list the same recordings again, round and round.
            catalogue.loops = true;
            return Step::Ok;
        }
        k = successor;
    }
}

Exporter::Step Exporter::SaveFolder(uint32_t slot, const FolderCatalogue& catalogue,
                                    const QString& folderDir) {
    for (const auto& header : catalogue.headers) {
        if (m_stop())
            return Step::Stop;
        std::copy(header.begin(), header.end(), m_image.m_recordHeader.begin());
        if (const Step s = SaveRecording(slot, folderDir); s != Step::Ok)
            return s;
    }
    if (catalogue.loops)
        m_report.damaged.push_back({folderDir, DamagedChain::Kind::FolderLoop});
    return Step::Ok;
}

Exporter::Step Exporter::SaveRecording(uint32_t slot, const QString& folderDir) {
    ExportedRecording rec;
    rec.slot = slot;
    rec.folder = m_image.GetFolderName(slot);
    rec.timeName = m_image.GetTimeName();
    std::copy_n(m_image.m_recordHeader.begin(), 64, rec.header.begin());
    const AudioPlan plan = PlanAudio();
    uint32_t copy = 0;
    if (!FileNameFor(folderDir, rec.timeName, copy, rec.path))
        return Step::WriteFailed;
    rec.fileName = QFileInfo(rec.path).fileName();
    const QString inExport = SafePathComponent(rec.folder) + QLatin1Char('/') + rec.fileName;
    rec.relativePath = m_safeId + QLatin1Char('/') + inExport;

    if (plan.longerThanArea)
        m_report.damaged.push_back({rec.path, DamagedChain::Kind::LongerThanDataArea});
    if (plan.beyondTotal)
        m_report.damaged.push_back({rec.path, DamagedChain::Kind::TotalBeyondDataArea});
    if (plan.loops)
        m_report.damaged.push_back({rec.path, DamagedChain::Kind::RecordingLoop});
    m_audioBudget -= std::min(m_audioBudget, plan.bytes);

    if (m_options.incremental && ReuseFromDisk(rec, plan)) {
        rec.fromRadio = false;
        ++m_report.fromDisk;
        ++m_progress.reused;
    } else {
        // Until Commit() the recording lives under a temporary name; an early return discards
        // it, and a recording already there from an earlier export stays whole.
        RecordingFile out(rec.path);
        if (!out.Open() || !out.Write(rec.header.data(), 64)) {
            m_error = out.pathErrorString();
            return Step::WriteFailed;
        }
        if (const Step s = ReadAudio(plan, out); s != Step::Ok) {
            if (s == Step::WriteFailed)
                m_error = out.pathErrorString();
            return s;
        }
        if (!out.Commit()) {
            m_error = out.pathErrorString();
            return Step::WriteFailed;
        }
        rec.size = out.Size();
        rec.sha256 = out.Sha256();
        if (!out.Unchanged())
            m_changed.insert(inExport);
        ++m_report.fromRadio;
        m_report.audioBytesFromRadio += rec.size - 64;
        m_sink.RecordingSaved(rec.path, rec.size - 64);
    }

    m_sink.AddRecord(rec.folder, m_image.Header(), rec.fileName);
    m_qvx.AppendEntry(m_image.Slot(slot), m_image.Header(), copy);
    m_sink.RecordingExported(rec);
    m_report.recordings.push_back(std::move(rec));
    ++m_progress.saved;
    m_progress.recordings = std::max(m_progress.recordings, m_progress.saved);
    m_sink.Progress(m_progress);
    return Step::Ok;
}

bool Exporter::ReuseFromDisk(ExportedRecording& rec, const AudioPlan& plan) const {
    const auto listed = m_manifest.constFind(rec.relativePath.mid(m_safeId.size() + 1));
    if (listed == m_manifest.constEnd())
        return false;
    // The header was compared when the name was chosen; the size and the hash say the rest.
    const QFileInfo info(rec.path);
    if (!info.isFile() || info.isSymLink() || uint64_t(info.size()) != 64 + plan.bytes)
        return false;
    uint64_t size = 0;
    const QByteArray hash = HashRegularFile(rec.path, &size);
    if (hash.isEmpty() || hash != *listed || size != 64 + plan.bytes)
        return false;
    rec.size = size;
    rec.sha256 = hash;
    return true;
}
