#include "DfuDevice.h"

#include "catalogue/RadioInfo.h"
#include "device/Bytes.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint8_t kDfuseSetAddress = 0x21;
constexpr uint8_t kDfuseErase = 0x41;
constexpr uint64_t kChainedCluster = 4096; // a cluster of the chained storage scheme

uint64_t RoundDown(uint64_t value, uint64_t step) {
    return value / step * step;
}

uint64_t RoundUp(uint64_t value, uint64_t step) {
    return (value + step - 1) / step * step;
}

} // namespace

DfuDevice::DfuDevice(SimulatedRadio& radio, bool runtime)
    : m_radio(radio), m_runtime(runtime), m_state(runtime ? appIDLE : dfuIDLE) {
    m_radio.Open(SimulatedRadio::kDevicePath, &m_handle);
    // The memory is what the radio's layouts declare (the index and table of both areas, the
    // data area of the model) and wherever the image holds bytes. Flash is erased and written in
    // whole sectors, so each piece takes every sector it touches; neighbours make one segment.
    const SimRadioImage& image = m_radio.Image();
    std::vector<std::pair<uint64_t, uint64_t>> pieces; // from, to (exclusive)
    for (const auto& [base, bytes] : image.regions)
        pieces.emplace_back(base, uint64_t(base) + bytes.size());
    auto declared = [&](uint32_t first, uint32_t last) {
        if (first != 0xFFFFFFFF && last != 0xFFFFFFFF && first <= last)
            pieces.emplace_back(first, uint64_t(last) + 1);
    };
    for (const auto* area : {&image.recordingArea, &image.logArea}) {
        declared(ReadU32(*area, 0), ReadU32(*area, 4));
        declared(ReadU32(*area, 8), ReadU32(*area, 12));
    }
    const std::array<uint8_t, 1024> info = image.InfoBlock();
    const RadioInfo::ModelParameters model = RadioInfo::GetModelParameters(info);
    const uint64_t dataBase =
        model.IsAreaScheme()
            ? RadioInfo::kDataAreaBase
            : ReadU32(image.recordingArea, RadioInfo::kCatalogueBase - RadioInfo::kIndexStart);
    const uint64_t dataBytes =
        uint64_t(model.clusters) * (model.IsAreaScheme() ? model.ClusterBytes() : kChainedCluster);
    if (dataBytes && dataBase != 0xFFFFFFFF)
        pieces.emplace_back(dataBase, dataBase + dataBytes);
    std::sort(pieces.begin(), pieces.end());
    for (const auto& [begin, end] : pieces) {
        const uint64_t from = RoundDown(begin, kSectorSize);
        const uint64_t to = std::min<uint64_t>(RoundUp(end, kSectorSize), 0x100000000ull);
        if (to <= from)
            continue;
        if (!m_segments.empty() && from <= m_segments.back().End()) {
            Segment& last = m_segments.back();
            last.size = std::max<uint64_t>(last.End(), to) - last.base;
        } else {
            m_segments.push_back({uint32_t(from), to - from});
        }
    }
}

std::string DfuDevice::MemoryLayout() const {
    std::string layout = "@Radio Memory ";
    char piece[48];
    for (const Segment& s : m_segments) {
        std::snprintf(piece, sizeof piece, "/0x%08X/%02u*%03uKg", s.base,
                      unsigned(s.size / kSectorSize), unsigned(kSectorSize / 1024));
        layout += piece;
    }
    return layout;
}

uint32_t DfuDevice::PollTimeoutMs() const {
    return m_radio.Image().behaviour.pollTimeoutMs;
}

bool DfuDevice::BusyTimeElapsed() const {
    return std::chrono::steady_clock::now() >= m_busyUntil;
}

void DfuDevice::DrainRadioStatus() {
    // The simulated radio's own busy counting belongs to its lenient answers; after an upload
    // the strict device is in dfuUPLOAD-IDLE whatever it says.
    DfuStatus status;
    for (int i = 0; i <= m_radio.Image().behaviour.busyPolls; ++i) {
        if (m_radio.Getstatus(&m_handle, &status) != DfuLibrary::kSuccess ||
            status.bState == DfuLibrary::kStateIdle)
            break;
    }
}

int DfuDevice::Stall(Status status) {
    ++m_stalls;
    if (m_runtime)
        return -1; // run-time mode has no error state: the request is refused, nothing more
    if (m_state == dfuDNBUSY && m_radio.Image().behaviour.neverIdle)
        return -1; // a device that never finishes answers nothing but its busy status
    m_state = dfuERROR;
    m_status = status;
    return -1;
}

void DfuDevice::Stalled() {
    Stall();
}

void DfuDevice::Reset() {
    if (m_state == appDETACH || m_state == dfuMANIFEST_WAIT_RESET)
        m_reenumerate = true;
}

void DfuDevice::Reenumerated() {
    m_reenumerate = false;
    m_runtime = false;
    m_state = dfuIDLE;
    m_status = OK;
    m_radio.Close(&m_handle);
    m_radio.Open(SimulatedRadio::kDevicePath, &m_handle);
}

int DfuDevice::Handle(uint8_t request, uint16_t value, uint8_t* data, uint16_t length) {
    if (m_reenumerate)
        return -1; // gone from the bus already
    if (m_runtime) {
        switch (request) {
        case DETACH:
            // bitWillDetach: the device leaves the bus by itself and comes back in DFU mode.
            m_state = appDETACH;
            m_reenumerate = true;
            return 0;
        case GETSTATUS:
            return GetStatus(data, length);
        case GETSTATE:
            if (length < 1)
                return Stall();
            data[0] = m_state;
            return 1;
        default:
            return Stall();
        }
    }
    // Time moves the device on by itself: a block finishes, a manifestation ends.
    if (m_state == dfuDNBUSY && BusyTimeElapsed() && !m_radio.Image().behaviour.neverIdle)
        m_state = dfuDNLOAD_SYNC;
    if (m_state == dfuMANIFEST && BusyTimeElapsed()) {
        m_state = dfuMANIFEST_WAIT_RESET;
        m_reenumerate = true;
        return -1;
    }
    switch (request) {
    case GETSTATUS:
        return GetStatus(data, length);
    case GETSTATE:
        if (length < 1 || m_state == dfuDNBUSY || m_state == dfuMANIFEST)
            return Stall();
        data[0] = m_state;
        return 1;
    case CLRSTATUS:
        if (m_state != dfuERROR)
            return Stall();
        ++m_recoveries;
        m_state = dfuIDLE;
        m_status = OK;
        return 0;
    case ABORT:
        if (m_state != dfuIDLE && m_state != dfuDNLOAD_SYNC && m_state != dfuDNLOAD_IDLE &&
            m_state != dfuMANIFEST_SYNC && m_state != dfuUPLOAD_IDLE)
            return Stall();
        m_state = dfuIDLE;
        return 0;
    case DNLOAD:
        if (m_state != dfuIDLE && m_state != dfuDNLOAD_IDLE)
            return Stall();
        return Download(value, data, length);
    case UPLOAD:
        if (m_state != dfuIDLE && m_state != dfuUPLOAD_IDLE)
            return Stall();
        return Upload(value, data, length);
    default: // DETACH in DFU mode, and anything unknown
        return Stall();
    }
}

int DfuDevice::GetStatus(uint8_t* data, uint16_t length) {
    if (length < 6)
        return Stall();
    if (m_state == dfuDNBUSY)
        return Stall(); // asked before the poll timeout it was given had passed
    uint32_t poll = 0;
    if (m_state == dfuDNLOAD_SYNC) {
        // The block is still being executed on the first status after it, and for as long as
        // the radio says it is busy.
        DfuStatus radio;
        const bool busy = m_radio.Getstatus(&m_handle, &radio) == DfuLibrary::kSuccess &&
                          radio.bState != DfuLibrary::kStateIdle;
        if (m_firstBusyReport || busy) {
            m_firstBusyReport = false;
            m_state = dfuDNBUSY;
            poll = PollTimeoutMs();
            m_busyUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(poll);
        } else if (m_pendingStatus != OK) {
            m_state = dfuERROR;
            m_status = m_pendingStatus;
            m_pendingStatus = OK;
        } else {
            m_state = dfuDNLOAD_IDLE;
        }
    } else if (m_state == dfuMANIFEST_SYNC) {
        m_state = dfuMANIFEST;
        poll = PollTimeoutMs();
        m_busyUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(poll);
    }
    const uint8_t record[6] = {
        m_status, uint8_t(poll), uint8_t(poll >> 8), uint8_t(poll >> 16), m_state, 0};
    std::memcpy(data, record, 6);
    return 6;
}

const DfuDevice::Segment* DfuDevice::SegmentAt(uint64_t address) const {
    for (const Segment& s : m_segments) {
        if (address >= s.base && address < s.End())
            return &s;
    }
    return nullptr;
}

void DfuDevice::Erase(uint32_t address, uint64_t size) {
    m_radio.Image().Fill(address, size_t(size), 0xFF);
}

void DfuDevice::Command(const uint8_t* data, uint16_t length) {
    if (data[0] == kDfuseErase && (length == 1 || length == 5)) {
        if (length == 1) { // mass erase
            for (const Segment& s : m_segments)
                Erase(s.base, s.size);
            return;
        }
        const uint32_t address = ReadU32(std::span(data, length), 1);
        if (!SegmentAt(address)) {
            m_pendingStatus = errADDRESS;
            return;
        }
        Erase(uint32_t(RoundDown(address, kSectorSize)), kSectorSize);
        return;
    }
    if (data[0] == kDfuseSetAddress && length == 5)
        m_pointer = ReadU32(std::span(data, length), 1);
    // Everything else is the radio's command table (the set-address command included, which the
    // radio's own reads of block 0 answers follow).
    if (m_radio.Dnload(&m_handle, data, length, 0) != DfuLibrary::kSuccess)
        m_pendingStatus = errTARGET;
}

int DfuDevice::Download(uint16_t block, const uint8_t* data, uint16_t length) {
    if (length == 0) {
        // The end of a download: leave DFU mode once it is manifested. Nothing to end in dfuIDLE.
        if (m_state != dfuDNLOAD_IDLE)
            return Stall();
        m_state = dfuMANIFEST_SYNC;
        return 0;
    }
    if (block == 1)
        return Stall();
    if (block == 0) {
        Command(data, length);
    } else {
        const uint64_t address = uint64_t(m_pointer) + uint64_t(block - 2) * kTransferSize;
        const Segment* s = SegmentAt(address);
        if (!s || address + length > s->End())
            m_pendingStatus = errADDRESS;
        else
            m_radio.Image().Write(uint32_t(address), data, length);
    }
    m_state = dfuDNLOAD_SYNC;
    m_firstBusyReport = true;
    return length;
}

int DfuDevice::Upload(uint16_t block, uint8_t* data, uint16_t length) {
    if (block == 1)
        return Stall();
    if (block == 0) {
        // The answer of the radio's last command.
        if (m_radio.Upload(&m_handle, data, length, 0) != DfuLibrary::kSuccess)
            return Stall(errTARGET);
        DrainRadioStatus();
        m_state = dfuUPLOAD_IDLE;
        return length;
    }
    // DfuSe counts blocks in wTransferSize, whatever this one's length (a host's short last
    // request of a length it was asked for); the radio's own reads are all of that size.
    const uint64_t address = uint64_t(m_pointer) + uint64_t(block - 2) * kTransferSize;
    const Segment* s = SegmentAt(address);
    if (!s) {
        // Right after the last byte of a segment the upload ends with an empty frame; anywhere
        // else outside the memory the address is refused.
        const bool atEnd = std::any_of(m_segments.begin(), m_segments.end(),
                                       [&](const Segment& seg) { return seg.End() == address; });
        if (!atEnd)
            return Stall(errADDRESS);
        m_state = dfuIDLE;
        return 0;
    }
    const uint64_t available = s->End() - address;
    if (available >= length && length == kTransferSize) {
        // Through the radio, whose faults (a read that fails at an address) apply.
        if (m_radio.Upload(&m_handle, data, length, block) != DfuLibrary::kSuccess)
            return Stall(errTARGET);
        DrainRadioStatus();
        m_state = dfuUPLOAD_IDLE;
        return length;
    }
    if (available >= length) {
        m_radio.Image().Read(uint32_t(address), data, length);
        m_state = dfuUPLOAD_IDLE;
        return length;
    }
    // A short frame at the segment's end, which ends the upload.
    m_radio.Image().Read(uint32_t(address), data, size_t(available));
    m_state = dfuIDLE;
    return int(available);
}
