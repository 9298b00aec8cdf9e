#include "Exporter.h"

#include "Bytes.h"
#include "SafeName.h"
#include "WavPaths.h"
#include "device/RadioConnection.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <array>

namespace {

constexpr uint32_t kBlock = 1024;
constexpr uint32_t kChainedCluster = 4096;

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

Exporter::Step Exporter::WriteFailure(const QFileDevice& file) {
    m_error = QStringLiteral("%1: %2").arg(file.fileName(), file.errorString());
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
    const QString deviceId = m_image.GetDeviceId();
    if (deviceId.isEmpty())
        return ExportResult::NoDeviceId;
    const QString safeId = SafePathComponent(deviceId);
    m_exportDir = DataFolder(appDir, deviceId);
    if (!QDir().mkpath(m_exportDir)) {
        m_error = QStringLiteral("cannot create the directory %1").arg(m_exportDir);
        return ExportResult::WriteFailed;
    }
    m_image.m_strDataDir = m_exportDir;

    if (!DeleteFolderTree(WavFolder(appDir, deviceId), m_stop)) {
        EndConnection(m_usb);
        return ExportResult::StoppedEnded;
    }

    m_params = m_image.GetModelParameters();
    m_base = ReadU32(m_image.m_radioInfo, RadioInfo::kCatalogueBase);

    // The saved index marks the folders the operator left out; the image itself is unchanged.
    std::vector<uint8_t> index(m_image.m_folderIndex.begin(),
                               m_image.m_folderIndex.begin() + m_params.indexBytes);
    for (const ExportFolder& folder : folders) {
        if (!folder.checked && folder.slot < m_params.slotCount)
            WriteU32(std::span(index).subspan(size_t(folder.slot) * CatalogueImage::kSlotSize), 0,
                     CatalogueImage::kExcludedFolder);
    }
    const QString qvxPath = QDir(m_exportDir).filePath(safeId + QStringLiteral(".qvx"));
    if (!m_qvx.Create(qvxPath, m_image.m_radioInfo, index)) {
        m_error = QStringLiteral("%1: %2").arg(qvxPath, m_qvx.ErrorString());
        m_qvx.Close();
        return ExportResult::WriteFailed;
    }

    m_sink.ClearRecords();
    m_damaged.clear();
    Step step = Step::Ok;
    for (const ExportFolder& folder : folders) {
        if (m_stop()) {
            step = Step::Stop;
            break;
        }
        if (!folder.checked || folder.slot >= m_params.slotCount)
            continue; // a slot the model does not have holds nothing to save
        const uint32_t slot = folder.slot;
        const QString folderDir = RecordingFolder(m_exportDir, m_image.GetFolderName(slot));
        if (!QDir().mkpath(folderDir)) {
            m_error = QStringLiteral("cannot create the directory %1").arg(folderDir);
            step = Step::WriteFailed;
            break;
        }
        step = m_params.IsAreaScheme() ? ExportAreaFolder(slot, folderDir)
                                       : ExportChainedFolder(slot, folderDir);
        if (step != Step::Ok)
            break;
    }
    const bool closed = m_qvx.Close();
    switch (step) {
    case Step::Stop:
        return ExportResult::Stopped;
    case Step::ReadFailed:
        EndConnection(m_usb);
        return ExportResult::ReadFailed;
    case Step::WriteFailed:
        return ExportResult::WriteFailed;
    case Step::Ok:
        break;
    }
    if (!closed) {
        m_error = QStringLiteral("%1: %2").arg(qvxPath, m_qvx.ErrorString());
        return ExportResult::WriteFailed;
    }
    return ExportResult::Done;
}

Exporter::Step Exporter::ExportAreaFolder(uint32_t slot, const QString& folderDir) {
    const uint32_t k = m_image.GetSlotFirstCluster(slot);
    if (k == 0 || k > m_params.clusters)
        return Step::ReadFailed;
    const uint32_t catalogueBytes = m_params.catalogueKiB * 1024;
    if (!SetReadAddress(m_usb, uint32_t(m_base + uint64_t(k - 1) * catalogueBytes)))
        return Step::ReadFailed;
    std::vector<uint8_t> catalogue(catalogueBytes);
    if (const Step s = ReadBlocks(catalogue.data(), int(m_params.catalogueKiB)); s != Step::Ok)
        return s;
    const RecordDecoder decoder = m_image.Decoder();
    for (uint32_t h = 0; h < m_params.catalogueKiB * 16; ++h) {
        if (m_stop())
            return Step::Stop;
        std::copy_n(catalogue.begin() + size_t(h) * 64, 64, m_image.m_recordHeader.begin());
        if (decoder.GetTimeName(m_image.Header()).isEmpty())
            return Step::Ok;
        if (const Step s = SaveRecording(slot, folderDir, true); s != Step::Ok)
            return s;
    }
    return Step::Ok;
}

Exporter::Step Exporter::ExportChainedFolder(uint32_t slot, const QString& folderDir) {
    uint32_t k = m_image.GetSlotFirstCluster(slot);
    if (k == 0 || k > m_params.clusters)
        return Step::Ok;
    std::vector<uint8_t> cluster(kChainedCluster);
    std::vector<bool> visited(size_t(m_params.clusters) + 1);
    const RecordDecoder decoder = m_image.Decoder();
    for (;;) {
        if (m_stop())
            return Step::Stop;
        visited[k] = true;
        const uint32_t successor = TableEntry(k - 1);
        if (!SetReadAddress(m_usb, m_base + (k - 1) * kChainedCluster))
            return Step::ReadFailed;
        if (const Step s = ReadBlocks(cluster.data(), 4); s != Step::Ok)
            return s;
        for (uint32_t h = 0; h < 64; ++h) {
            if (m_stop())
                return Step::Stop;
            std::copy_n(cluster.begin() + size_t(h) * 64, 64, m_image.m_recordHeader.begin());
            if (decoder.GetTimeName(m_image.Header()).isEmpty())
                break;
            if (const Step s = SaveRecording(slot, folderDir, false); s != Step::Ok)
                return s;
        }
        if (successor == m_params.endMarker || successor == m_params.freeMarker || successor == 0 ||
            successor > m_params.clusters)
            return Step::Ok;
        if (visited[successor]) {
            // Walking on would save the same recordings again, round and round.
            m_damaged.push_back({folderDir, DamagedChain::Kind::FolderLoop});
            return Step::Ok;
        }
        k = successor;
    }
}

Exporter::Step Exporter::SaveRecording(uint32_t slot, const QString& folderDir, bool area) {
    const QString path = QDir(folderDir).filePath(SafePathComponent(m_image.GetTimeName()));
    // Until commit() the recording lives under a temporary name; an early return discards it.
    QSaveFile out(path);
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
    if (!m_qvx.AppendEntry(m_image.Slot(slot), m_image.Header())) {
        m_error = m_qvx.ErrorString();
        return Step::WriteFailed;
    }
    m_sink.RecordingSaved(path, uint64_t(size - 64));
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

Exporter::Step Exporter::ReadAreaAudio(QFileDevice& out) {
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

Exporter::Step Exporter::ReadChainedAudio(QFileDevice& out) {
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
