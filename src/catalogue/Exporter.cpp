#include "Exporter.h"

#include "SafeName.h"
#include "WavPaths.h"
#include "app/AtomicFile.h"
#include "app/RegularFile.h"
#include "device/Bytes.h"
#include "device/RadioConnection.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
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
// Far beyond any catalogue a radio can fill (its index and 96 bytes for each of a few hundred
// thousand recordings), so a larger file there is not one to compare or keep.
constexpr int64_t kMaxCatalogueBytes = int64_t(256) << 20;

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
    if (m_params.entryWidth == 4)
        return ReadU32(m_image.m_clusterTable, size_t(at));
    return ReadU16(m_image.m_clusterTable, size_t(at));
}

Exporter::Step Exporter::WriteFailure(const AtomicFile& file) {
    m_error = file.pathErrorString();
    return Step::WriteFailed;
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
                                        const std::vector<ExportFolder>& folders) {
    m_keptCatalogue.clear();
    m_progress = {};
    const QString deviceId = m_image.GetDeviceId();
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

    const QString safeId = SafePathComponent(deviceId);
    m_exportDir = DataFolder(appDir, deviceId);
    if (!QDir().mkpath(m_exportDir)) {
        m_error = QStringLiteral("cannot create the directory %1").arg(m_exportDir);
        return ExportResult::WriteFailed;
    }
    const ExportLock lock(m_exportDir);
    if (lock.HeldByAnother())
        return ExportResult::AlreadyRunning;
    if (!lock.Held()) {
        m_error = QStringLiteral("%1: %2").arg(m_exportDir, qt_error_string(lock.errorNumber()));
        return ExportResult::WriteFailed;
    }
    m_image.m_strDataDir = m_exportDir;

    if (!DeleteFolderTree(WavFolder(appDir, deviceId), m_stop)) {
        EndConnection(m_usb);
        return ExportResult::StoppedEnded;
    }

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

    // The saved index marks the folders the operator left out; the image itself is unchanged.
    std::vector<uint8_t> index(m_image.m_folderIndex.begin(),
                               m_image.m_folderIndex.begin() + m_params.indexBytes);
    for (const ExportFolder& folder : folders) {
        if (!folder.checked && folder.slot < m_params.slotCount)
            WriteU32(std::span(index).subspan(size_t(folder.slot) * FolderSlot::kSize),
                     FolderSlot::kFirstClusterAt, CatalogueImage::kExcludedFolder);
    }
    m_cataloguePath = QDir(m_exportDir).filePath(safeId + QStringLiteral(".qvx"));
    m_qvx.Create(m_cataloguePath, m_image.m_radioInfo, index);

    m_sink.ClearRecords();
    m_damaged.clear();
    Step step = Step::Ok;
    for (size_t i = 0; i < ticked.size(); ++i) {
        if (m_stop()) {
            step = Step::Stop;
            break;
        }
        const uint32_t slot = ticked[i];
        ++m_progress.day;
        m_sink.Progress(m_progress);
        const QString folderDir = RecordingFolder(m_exportDir, m_image.GetFolderName(slot));
        if (!QDir().mkpath(folderDir)) {
            m_error = QStringLiteral("cannot create the directory %1").arg(folderDir);
            step = Step::WriteFailed;
            break;
        }
        step = SaveFolder(slot, m_catalogues[i], folderDir);
        if (step != Step::Ok)
            break;
    }
    m_catalogues.clear();
    switch (step) {
    case Step::Stop:
        // What was saved stays openable; with nothing saved, the earlier catalogue stays.
        if (m_progress.saved == 0) {
            m_qvx.Cancel();
        } else if (!CommitCatalogue()) {
            return ExportResult::WriteFailed;
        }
        return ExportResult::Stopped;
    case Step::ReadFailed:
        EndFailedCatalogue();
        EndConnection(m_usb);
        return ExportResult::ReadFailed;
    case Step::WriteFailed:
        EndFailedCatalogue();
        return ExportResult::WriteFailed;
    case Step::Ok:
        break;
    }
    return CommitCatalogue() ? ExportResult::Done : ExportResult::WriteFailed;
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

void Exporter::EndFailedCatalogue() {
    // A catalogue already there stays as it was; without one, the recordings saved before the
    // failure are listed so they can be opened. A failure to write that is not reported over
    // the failure that ended the export.
    if (m_progress.saved > 0 && !QFileInfo::exists(m_cataloguePath) &&
        !QFileInfo(m_cataloguePath).isSymLink())
        m_qvx.Close();
    else
        m_qvx.Cancel();
}

bool Exporter::CommitCatalogue() {
    // The catalogue being replaced may list recordings the new one does not (folders left out
    // this time, or erased from the radio since): it is kept under the time it was written.
    QByteArray earlier;
    QString problem;
    const bool hadEarlier = QFileInfo::exists(m_cataloguePath);
    if (hadEarlier && !ReadRegularFile(m_cataloguePath, kMaxCatalogueBytes, earlier, &problem)) {
        m_error = QStringLiteral("%1: %2").arg(m_cataloguePath, problem);
        m_qvx.Cancel();
        return false;
    }
    if (hadEarlier && earlier != m_qvx.Bytes()) {
        const QFileInfo info(m_cataloguePath);
        const QString stem = info.completeBaseName() + QLatin1Char('-') +
                             info.lastModified().toString(QStringLiteral("yyyyMMdd-hhmmss"));
        QString kept = info.dir().filePath(stem + QStringLiteral(".qvx"));
        for (int n = 2; QFileInfo::exists(kept) || QFileInfo(kept).isSymLink(); ++n)
            kept = info.dir().filePath(QStringLiteral("%1-%2.qvx").arg(stem).arg(n));
        if (!AtomicFile::WriteWhole(kept, earlier, &m_error)) {
            m_qvx.Cancel();
            return false;
        }
        m_keptCatalogue = kept;
    }
    if (!m_qvx.Close()) {
        m_error = QStringLiteral("%1: %2").arg(m_cataloguePath, m_qvx.ErrorString());
        if (!m_keptCatalogue.isEmpty()) {
            QFile::remove(m_keptCatalogue); // the earlier catalogue is still in its place
            m_keptCatalogue.clear();
        }
        return false;
    }
    return true;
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
        if (const Step s = SaveRecording(slot, folderDir, m_params.IsAreaScheme()); s != Step::Ok)
            return s;
    }
    if (catalogue.loops)
        m_damaged.push_back({folderDir, DamagedChain::Kind::FolderLoop});
    return Step::Ok;
}

Exporter::Step Exporter::SaveRecording(uint32_t slot, const QString& folderDir, bool area) {
    const QString path = QDir(folderDir).filePath(SafePathComponent(m_image.GetTimeName()));
    // Until commit() the recording lives under a temporary name; an early return discards it,
    // and a recording already there from an earlier export stays whole.
    AtomicFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return WriteFailure(out);
    if (out.write(reinterpret_cast<const char*>(m_image.m_recordHeader.data()), 64) != 64)
        return WriteFailure(out);
    const Step step = area ? ReadAreaAudio(out) : ReadChainedAudio(out);
    if (step != Step::Ok)
        return step;
    const qint64 size = out.size();
    if (!out.commit())
        return WriteFailure(out);

    m_sink.AddRecord(m_image.GetFolderName(slot), m_image.Header());
    m_qvx.AppendEntry(m_image.Slot(slot), m_image.Header());
    m_sink.RecordingSaved(path, uint64_t(size - 64));
    ++m_progress.saved;
    m_progress.recordings = std::max(m_progress.recordings, m_progress.saved);
    m_sink.Progress(m_progress);
    return Step::Ok;
}

uint64_t Exporter::CappedLength(const QString& path) {
    const uint64_t length = m_image.GetHeaderLength();
    const uint64_t dataArea = uint64_t(m_params.clusters) *
                              (m_params.IsAreaScheme() ? m_params.ClusterBytes() : kChainedCluster);
    if (length <= dataArea)
        return length;
    m_damaged.push_back({path, DamagedChain::Kind::LongerThanDataArea});
    return dataArea;
}

Exporter::Step Exporter::ReadAreaAudio(AtomicFile& out) {
    const uint64_t clusterBytes = m_params.ClusterBytes();
    const uint64_t base = RadioInfo::kDataAreaBase;
    const uint64_t areaEnd = base + uint64_t(m_params.clusters) * clusterBytes;
    uint64_t cur = m_image.GetHeaderStart();
    uint64_t rem = CappedLength(out.fileName());
    std::vector<bool> visited(size_t(m_params.clusters) + 1);
    std::array<uint8_t, kBlock> block;
    for (;;) {
        if (m_stop())
            return Step::Stop;
        // A chain that leads outside the data area ends the recording.
        if (cur < base || cur >= areaEnd)
            return Step::Ok;
        const uint64_t c = (cur - base) / clusterBytes + 1;
        if (visited[c]) {
            m_damaged.push_back({out.fileName(), DamagedChain::Kind::RecordingLoop});
            return Step::Ok;
        }
        visited[c] = true;
        if (!SetReadAddress(m_usb, uint32_t(cur & ~uint64_t(kBlock - 1))))
            return Step::ReadFailed;
        const uint64_t clusterStart = base + (c - 1) * clusterBytes;
        const uint64_t blocksLeft = m_params.clusterKiB - (cur - clusterStart) / kBlock;
        for (uint64_t b = 0; b < blocksLeft; ++b) {
            if (m_stop())
                return Step::Stop;
            if (!m_usb.ReadBlock(block.data(), kBlock, uint16_t(2 + b)))
                return Step::ReadFailed;
            const uint64_t offset = cur % kBlock;
            const uint64_t n = kBlock - offset;
            if (rem <= n) {
                if (out.write(reinterpret_cast<const char*>(block.data() + offset), qint64(rem)) !=
                    qint64(rem))
                    return WriteFailure(out);
                return Step::Ok;
            }
            if (out.write(reinterpret_cast<const char*>(block.data() + offset), qint64(n)) !=
                qint64(n))
                return WriteFailure(out);
            cur += n;
            rem -= n;
        }
        // cur is now the start of the next cluster in address order; its number is the table
        // entry holding the successor of the cluster just read.
        const uint64_t entry = (cur - base) / clusterBytes;
        if ((entry + 1) * m_params.entryWidth > m_image.m_clusterTable.size())
            return Step::Ok;
        const uint32_t m = TableEntry(entry);
        if (m == 0 || m > m_params.clusters)
            return Step::Ok; // end or free marker, or a broken chain: the recording ends here
        cur = base + uint64_t(m - 1) * clusterBytes;
    }
}

Exporter::Step Exporter::ReadChainedAudio(AtomicFile& out) {
    uint32_t c = m_image.GetHeaderStart();
    if (c == 0 || c > m_params.clusters)
        return Step::Ok;
    int64_t rem = int64_t(CappedLength(out.fileName()));
    std::vector<uint8_t> cluster(kChainedCluster);
    std::vector<bool> visited(size_t(m_params.clusters) + 1);
    for (;;) {
        if (m_stop())
            return Step::Stop;
        visited[c] = true;
        const uint32_t successor = TableEntry(c - 1);
        if (!SetReadAddress(m_usb, m_base + (c - 1) * kChainedCluster))
            return Step::ReadFailed;
        if (const Step s = ReadBlocks(cluster.data(), 4); s != Step::Ok)
            return s;
        rem -= kChainedCluster;
        const int64_t n = rem >= 0 ? int64_t(kChainedCluster) : int64_t(kChainedCluster) + rem;
        if (n > 0 && out.write(reinterpret_cast<const char*>(cluster.data()), n) != n)
            return WriteFailure(out);
        if (successor == m_params.endMarker || successor == m_params.freeMarker || successor == 0 ||
            successor > m_params.clusters)
            return Step::Ok;
        if (visited[successor]) {
            m_damaged.push_back({out.fileName(), DamagedChain::Kind::RecordingLoop});
            return Step::Ok;
        }
        c = successor;
    }
}
