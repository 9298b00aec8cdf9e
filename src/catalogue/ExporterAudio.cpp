// How the export finds and reads a recording's audio: the cluster chain is walked in the image's
// cluster table first, so the size of the file is known before a block is read (and a file
// already on disk can be taken as it is), then the planned blocks are read.
#include "Exporter.h"
#include "RecordingFile.h"
#include "device/Bytes.h"
#include "device/PublicUsb.h"
#include "device/RadioConnection.h"

#include <algorithm>

namespace {

constexpr uint32_t kBlock = 1024;
constexpr uint32_t kChainedCluster = 4096;

} // namespace

uint64_t Exporter::DataAreaBytes() const {
    return uint64_t(m_params.clusters) *
           (m_params.IsAreaScheme() ? m_params.ClusterBytes() : kChainedCluster);
}

Exporter::AudioPlan Exporter::PlanAudio() {
    AudioPlan plan;
    uint64_t length = m_image.GetHeaderLength();
    if (length > DataAreaBytes()) {
        plan.longerThanArea = true;
        length = DataAreaBytes();
    }
    if (m_params.IsAreaScheme())
        PlanAreaAudio(plan, length);
    else
        PlanChainedAudio(plan, length);
    // Recordings hold distinct bytes of the data area, so together they cannot hold more than
    // it; whatever a damaged catalogue claims beyond that is not read.
    if (plan.bytes > m_audioBudget) {
        plan.beyondTotal = true;
        uint64_t left = m_audioBudget;
        std::vector<AudioRun> kept;
        for (AudioRun run : plan.runs) {
            if (left == 0 && run.keep > 0)
                break;
            run.keep = std::min(run.keep, left);
            run.blocks = uint32_t((run.skip + run.keep + kBlock - 1) / kBlock);
            left -= run.keep;
            kept.push_back(run);
        }
        plan.runs = std::move(kept);
        plan.bytes = m_audioBudget;
    }
    return plan;
}

void Exporter::PlanAreaAudio(AudioPlan& plan, uint64_t length) const {
    const uint64_t clusterBytes = m_params.ClusterBytes();
    const uint64_t base = RadioInfo::kDataAreaBase;
    const uint64_t areaEnd = base + uint64_t(m_params.clusters) * clusterBytes;
    uint64_t cur = m_image.GetHeaderStart();
    uint64_t rem = length;
    std::vector<bool> visited(size_t(m_params.clusters) + 1);
    for (;;) {
        // A chain that leads outside the data area ends the recording.
        if (cur < base || cur >= areaEnd)
            return;
        const uint64_t c = (cur - base) / clusterBytes + 1;
        if (visited[c]) {
            plan.loops = true;
            return;
        }
        visited[c] = true;
        const uint64_t clusterStart = base + (c - 1) * clusterBytes;
        const uint64_t skip = cur % kBlock;
        const uint64_t blocksLeft = m_params.clusterKiB - (cur - clusterStart) / kBlock;
        const uint64_t available = blocksLeft * kBlock - skip;
        const uint64_t keep = std::min(rem, available);
        // Blocks are read up to the one that holds the last byte; a recording of no bytes still
        // reads its first block, as the radio expects a read after the address.
        const uint64_t blocks = std::max<uint64_t>(1, (skip + keep + kBlock - 1) / kBlock);
        plan.runs.push_back({uint32_t(cur - skip), uint32_t(blocks), uint32_t(skip), keep});
        plan.bytes += keep;
        rem -= keep;
        if (rem == 0)
            return;
        // cur is now the start of the next cluster in address order; its number is the table
        // entry holding the successor of the cluster just read.
        cur = clusterStart + clusterBytes;
        const uint64_t entry = (cur - base) / clusterBytes;
        if ((entry + 1) * m_params.entryWidth > m_image.m_clusterTable.size())
            return;
        const uint32_t m = TableEntry(entry);
        if (m == 0 || m > m_params.clusters)
            return; // end or free marker, or a broken chain: the recording ends here
        cur = base + uint64_t(m - 1) * clusterBytes;
    }
}

void Exporter::PlanChainedAudio(AudioPlan& plan, uint64_t length) const {
    uint32_t c = m_image.GetHeaderStart();
    if (c == 0 || c > m_params.clusters)
        return;
    uint64_t rem = length;
    std::vector<bool> visited(size_t(m_params.clusters) + 1);
    // The whole chain is read, also clusters linked after the recording's last byte, which add
    // nothing to the file.
    for (;;) {
        visited[c] = true;
        const uint32_t successor = TableEntry(c - 1);
        const uint64_t keep = std::min<uint64_t>(rem, kChainedCluster);
        plan.runs.push_back(
            {m_base + (c - 1) * kChainedCluster, kChainedCluster / kBlock, 0, keep});
        plan.bytes += keep;
        rem -= keep;
        if (successor == m_params.endMarker || successor == m_params.freeMarker || successor == 0 ||
            successor > m_params.clusters)
            return;
        if (visited[successor]) {
            plan.loops = true;
            return;
        }
        c = successor;
    }
}

Exporter::Step Exporter::ReadAudio(const AudioPlan& plan, RecordingFile& out) {
    std::array<uint8_t, kBlock> block;
    for (const AudioRun& run : plan.runs) {
        if (m_stop())
            return Step::Stop;
        if (!SetReadAddress(m_usb, run.address))
            return Step::ReadFailed;
        // The run's bytes are [skip, skip + keep) of the blocks read from its address.
        const uint64_t end = run.skip + run.keep;
        for (uint32_t b = 0; b < run.blocks; ++b) {
            if (m_stop())
                return Step::Stop;
            if (!m_usb.ReadBlock(block.data(), kBlock, uint16_t(2 + b)))
                return Step::ReadFailed;
            const uint64_t from = std::max<uint64_t>(uint64_t(b) * kBlock, run.skip);
            const uint64_t to = std::min<uint64_t>(uint64_t(b + 1) * kBlock, end);
            if (to > from && !out.Write(block.data() + (from - uint64_t(b) * kBlock), to - from))
                return Step::WriteFailed;
        }
    }
    return Step::Ok;
}
