#include "RecordingCount.h"

#include "CatalogueImage.h"
#include "device/Bytes.h"
#include "device/RadioConnection.h"

#include <vector>

namespace {

constexpr uint32_t kChainedCluster = 4096;

// Headers up to the first empty one, which ends a catalogue (or a catalogue cluster).
uint64_t CountHeaders(const RecordDecoder& decoder, const std::vector<uint8_t>& catalogue) {
    uint64_t n = 0;
    for (size_t at = 0; at + 64 <= catalogue.size(); at += 64) {
        if (decoder.GetTimeName(std::span(catalogue).subspan(at, 64)).isEmpty())
            break;
        ++n;
    }
    return n;
}

bool ReadFrom(CPublicUsb& usb, uint64_t address, std::vector<uint8_t>& out) {
    if (address > 0xFFFFFFFFu || !SetReadAddress(usb, uint32_t(address)))
        return false;
    for (size_t b = 0; b * RadioCommand::kBlockSize < out.size(); ++b) {
        if (!usb.ReadBlock(out.data() + b * RadioCommand::kBlockSize, RadioCommand::kBlockSize,
                           uint16_t(2 + b)))
            return false;
    }
    return true;
}

} // namespace

bool CountRecordings(CPublicUsb& usb, const CatalogueImage& image, RecordingCount& count) {
    count = {};
    const RadioInfo::ModelParameters p = image.GetModelParameters();
    const uint64_t base = ReadU32(image.m_radioInfo, RadioInfo::kCatalogueBase);
    const RecordDecoder decoder = image.Decoder();
    auto successorOf = [&](uint32_t cluster) -> uint32_t {
        const size_t at = size_t(cluster - 1) * p.entryWidth;
        if (at + p.entryWidth > image.m_clusterTable.size())
            return 0;
        return p.entryWidth == 4 ? ReadU32(image.m_clusterTable, at)
                                 : ReadU16(image.m_clusterTable, at);
    };
    for (uint32_t slot : image.FolderListSlots()) {
        ++count.folders;
        const uint32_t first = image.Slot(slot).FirstCluster();
        if (p.IsAreaScheme()) {
            std::vector<uint8_t> catalogue(size_t(p.catalogueKiB) * 1024);
            if (!ReadFrom(usb, base + uint64_t(first - 1) * catalogue.size(), catalogue)) {
                EndConnection(usb);
                return false;
            }
            count.recordings += CountHeaders(decoder, catalogue);
            continue;
        }
        // A chained catalogue: each cluster holds up to 64 headers; the chain ends at a marker,
        // an out-of-range successor, or a cluster it has already visited.
        std::vector<uint8_t> cluster(kChainedCluster);
        std::vector<bool> visited(size_t(p.clusters) + 1, false);
        for (uint32_t k = first; k >= 1 && k <= p.clusters && !visited[k]; k = successorOf(k)) {
            visited[k] = true;
            if (!ReadFrom(usb, base + uint64_t(k - 1) * kChainedCluster, cluster)) {
                EndConnection(usb);
                return false;
            }
            count.recordings += CountHeaders(decoder, cluster);
        }
    }
    return true;
}
