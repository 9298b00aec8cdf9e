#include "SimulatedRadio.h"

#include "device/Bytes.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <thread>

SimulatedRadio::SimulatedRadio(SimRadioImage image) : m_image(std::move(image)) {}

uint32_t SimulatedRadio::Record(DfuCall call, uint32_t result) {
    call.result = result;
    m_calls.push_back(call);
    return result;
}

std::vector<std::string> SimulatedRadio::EnumerateDevices(int pass) {
    std::lock_guard lock(m_mutex);
    DfuCall call(DfuCall::Kind::Enumerate);
    call.hasResult = false;
    m_calls.push_back(call);
    // The simulated radio shows up in the second pass, as a device in DFU mode does.
    if (pass == 1)
        return {kDevicePath};
    return {};
}

uint32_t SimulatedRadio::Open(const char* path, Handle* handle) {
    std::lock_guard lock(m_mutex);
    const DfuCall call(DfuCall::Kind::Open);
    ++m_counters.opens;
    if (!path || std::strcmp(path, kDevicePath) != 0 || m_image.behaviour.failOpen)
        return Record(call, kFailure);
    m_open = true;
    m_handleId = m_nextHandle++;
    *handle = reinterpret_cast<Handle>(m_handleId);
    m_state = kStateIdle;
    m_busyLeft = 0;
    return Record(call, kSuccess);
}

bool SimulatedRadio::Overlaps() {
    if (m_transferOwner == std::thread::id() || m_transferOwner == std::this_thread::get_id())
        return false;
    ++m_counters.overlaps;
    return true;
}

bool SimulatedRadio::Valid(Handle* handle) const {
    return handle && m_open && reinterpret_cast<uintptr_t>(*handle) == m_handleId;
}

uint32_t SimulatedRadio::SelectCurrentConfiguration(Handle* handle, int configIndex,
                                                    int interfaceIndex, int alternateSetting) {
    std::lock_guard lock(m_mutex);
    return Record(DfuCall(DfuCall::Kind::SelectConfiguration),
                  Valid(handle) && configIndex == 0 && interfaceIndex == 0 && alternateSetting == 1
                      ? kSuccess
                      : kFailure);
}

bool SimulatedRadio::NextTransferFails() {
    ++m_transfers;
    if (m_image.behaviour.transferDelayUs)
        std::this_thread::sleep_for(std::chrono::microseconds(m_image.behaviour.transferDelayUs));
    return m_image.behaviour.failTransfer > 0 &&
           m_transfers == uint64_t(m_image.behaviour.failTransfer);
}

void SimulatedRadio::AfterTransfer() {
    m_busyLeft = m_image.behaviour.busyPolls;
    m_state = (m_busyLeft > 0 || m_image.behaviour.neverIdle) ? kStateDnBusy : kStateIdle;
}

void SimulatedRadio::SetAnswer(const uint8_t* data, size_t count) {
    m_answer.assign(data, data + count);
}

void SimulatedRadio::Execute(const uint8_t* data, uint32_t count) {
    if (count == 0)
        return;
    const uint8_t op = data[0];
    if (op == 0x21 && count >= 5) { // DfuSe set address pointer
        m_address = ReadU32(std::span(data, count), 1);
        ++m_counters.setAddress;
        return;
    }
    if (op == 0xD8 && count >= 3) { // a block of coded voice
        const uint32_t length = uint32_t(data[1]) | (uint32_t(data[2]) << 8);
        const uint32_t n = std::min(length, count - 3);
        m_audio.emplace_back(data + 3, data + 3 + n);
        m_pending += n;
        if (m_playState != 2)
            m_playState = 1; // a paused radio queues what it gets and stays paused
        return;
    }
    if (count < 2)
        return;
    const uint8_t arg = data[1];
    if (op == 0xA2)
        AnswerInformation(arg);
    else if (op == 0x91)
        Control(arg);
}

// An information request: the item's bytes become the next upload's answer.
void SimulatedRadio::AnswerInformation(uint8_t item) {
    switch (item) {
    case 0x01:
        SetAnswer(m_image.item1.data(), 32);
        break;
    case 0x02:
        SetAnswer(m_image.item2.data(), 4);
        break;
    case 0x03:
        SetAnswer(m_image.item3.data(), 24);
        break;
    case 0x07:
        SetAnswer(m_image.item7.data(), 16);
        break;
    case 0x41:
        SetAnswer(m_image.password.data(), 4);
        break;
    case 0x33:
        SetAnswer(m_image.recordingArea.data(), 64);
        break;
    case 0x34:
        SetAnswer(m_image.logArea.data(), 64);
        break;
    case 0x40:
        AnswerPlayStatus();
        break;
    default:
        m_answer.assign(64, 0xFF);
    }
}

void SimulatedRadio::AnswerPlayStatus() {
    uint8_t readiness = 1;
    if (m_image.behaviour.analog)
        readiness = 2;
    else if (m_readinessIndex < m_image.behaviour.readiness.size())
        readiness = m_image.behaviour.readiness[m_readinessIndex++];
    const uint8_t status[6] = {readiness,
                               m_playState,
                               uint8_t(std::min<uint32_t>(m_pending, 0xFFFF) >> 8),
                               uint8_t(std::min<uint32_t>(m_pending, 0xFFFF)),
                               0,
                               0};
    SetAnswer(status, 6);
    // The radio plays some of what it holds between two questions.
    if (m_playState == 1)
        m_pending -= std::min(m_pending, m_image.behaviour.pendingDrain);
}

// The play and erase controls (command 0x91).
void SimulatedRadio::Control(uint8_t arg) {
    switch (arg) {
    case 0x50: // erase all recordings
        EraseRecordings();
        break;
    case 0x40: // an announced recording plays once its audio arrives
        break;
    case 0x41:
        m_playState = 1;
        break;
    case 0x42:
        m_playState = 0;
        m_pending = 0;
        break;
    case 0x43:
        m_playState = 2;
        break;
    default: // start, end, precedes-area-read: nothing to do
        break;
    }
}

void SimulatedRadio::EraseRecordings() {
    // Every folder slot and every cluster chain of the recording area go blank; the operation
    // log has its own index and table and is left alone.
    const auto& a = m_image.recordingArea;
    const uint32_t indexStart = ReadU32(a, 0), indexEnd = ReadU32(a, 4);
    const uint32_t tableStart = ReadU32(a, 8), tableEnd = ReadU32(a, 12);
    const int keep = m_image.behaviour.eraseKeepsSlot;
    std::array<uint8_t, 32> kept;
    const uint64_t keptAt = uint64_t(indexStart) + uint64_t(std::max(keep, 0)) * kept.size();
    const bool keeping = keep >= 0 && keptAt + kept.size() <= 0x100000000ull;
    if (keeping)
        m_image.Read(uint32_t(keptAt), kept.data(), kept.size());
    if (indexEnd >= indexStart && indexEnd - indexStart < (1u << 24))
        m_image.Fill(indexStart, indexEnd - indexStart + 1, 0xFF);
    if (tableEnd >= tableStart && tableEnd - tableStart < (1u << 24))
        m_image.Fill(tableStart, tableEnd - tableStart + 1, 0xFF);
    if (keeping)
        m_image.Write(uint32_t(keptAt), kept.data(), kept.size());
}

uint32_t SimulatedRadio::Dnload(Handle* handle, const uint8_t* buffer, uint32_t count,
                                uint16_t blockNumber) {
    std::lock_guard lock(m_mutex);
    const DfuCall call(DfuCall::Kind::Download, blockNumber, count);
    if (!Valid(handle) || !buffer || Overlaps())
        return Record(call, kFailure);
    m_transferOwner = std::this_thread::get_id();
    ++m_counters.downloads;
    if (NextTransferFails()) {
        m_state = kStateError;
        return Record(call, kFailure);
    }
    m_commands.emplace_back(buffer, buffer + count);
    if (blockNumber == 0)
        Execute(buffer, count);
    AfterTransfer();
    return Record(call, kSuccess);
}

uint32_t SimulatedRadio::Upload(Handle* handle, uint8_t* buffer, uint32_t count,
                                uint16_t blockNumber) {
    std::lock_guard lock(m_mutex);
    const DfuCall call(DfuCall::Kind::Upload, blockNumber, count);
    if (!Valid(handle) || !buffer || Overlaps())
        return Record(call, kFailure);
    m_transferOwner = std::this_thread::get_id();
    ++m_counters.uploads;
    if (NextTransferFails()) {
        m_state = kStateError;
        return Record(call, kFailure);
    }
    if (blockNumber == 0) {
        std::memset(buffer, 0xFF, count);
        std::memcpy(buffer, m_answer.data(), std::min<size_t>(count, m_answer.size()));
    } else if (blockNumber >= 2) {
        const uint64_t address = uint64_t(m_address) + uint64_t(blockNumber - 2) * count;
        const uint32_t bad = m_image.behaviour.failReadAddress;
        const bool logBlock = m_image.behaviour.failLogBlocks && count > 64 &&
                              address >= 0x2E500000ull && address <= 0x2FFFFFFFull;
        if ((bad != 0 && bad >= address && bad - address < count) || logBlock) {
            m_state = kStateError;
            return Record(call, kFailure);
        }
        if (address > 0xFFFFFFFFull)
            std::memset(buffer, 0xFF, count);
        else
            m_image.Read(uint32_t(address), buffer, count);
    } else {
        m_state = kStateError;
        return Record(call, kFailure);
    }
    AfterTransfer();
    return Record(call, kSuccess);
}

uint32_t SimulatedRadio::Getstatus(Handle* handle, DfuStatus* status) {
    std::lock_guard lock(m_mutex);
    DfuCall call(DfuCall::Kind::GetStatus);
    if (!Valid(handle) || !status || Overlaps()) {
        call.hasStatus = status != nullptr;
        if (status)
            call.status = *status;
        return Record(call, kFailure);
    }
    ++m_counters.statusRequests;
    status->bStatus = m_state == kStateError ? 0x0E : 0x00;
    const uint32_t t = m_image.behaviour.pollTimeoutMs;
    status->bwPollTimeout[0] = uint8_t(t);
    status->bwPollTimeout[1] = uint8_t(t >> 8);
    status->bwPollTimeout[2] = uint8_t(t >> 16);
    status->bState = m_state;
    status->iString = 0;
    if (m_state == kStateDnBusy && !m_image.behaviour.neverIdle && --m_busyLeft <= 0)
        m_state = kStateIdle; // the next status shows the device idle again
    if (status->bState == kStateIdle)
        m_transferOwner = {};
    call.hasStatus = true;
    call.status = *status;
    return Record(call, kSuccess);
}

uint32_t SimulatedRadio::Clrstatus(Handle* handle) {
    std::lock_guard lock(m_mutex);
    const DfuCall call(DfuCall::Kind::ClearStatus);
    if (!Valid(handle))
        return Record(call, kFailure);
    ++m_counters.clears;
    if (m_state == kStateError)
        m_state = kStateIdle;
    return Record(call, kSuccess);
}

uint32_t SimulatedRadio::Abort(Handle* handle) {
    std::lock_guard lock(m_mutex);
    const DfuCall call(DfuCall::Kind::Abort);
    ++m_counters.aborts;
    if (!Valid(handle))
        return Record(call, kFailure);
    m_state = kStateIdle;
    return Record(call, kSuccess);
}

uint32_t SimulatedRadio::Close(Handle* handle) {
    std::lock_guard lock(m_mutex);
    const DfuCall call(DfuCall::Kind::Close);
    ++m_counters.closes;
    if (!Valid(handle))
        return Record(call, kFailure);
    m_open = false;
    m_transferOwner = {};
    return Record(call, kSuccess);
}

SimulatedRadio::Counters SimulatedRadio::GetCounters() const {
    std::lock_guard lock(m_mutex);
    return m_counters;
}

std::vector<DfuCall> SimulatedRadio::Calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
}

std::vector<std::vector<uint8_t>> SimulatedRadio::Commands() const {
    std::lock_guard lock(m_mutex);
    return m_commands;
}

std::vector<std::vector<uint8_t>> SimulatedRadio::AudioBlocks() const {
    std::lock_guard lock(m_mutex);
    return m_audio;
}

bool SimulatedRadio::IsOpen() const {
    std::lock_guard lock(m_mutex);
    return m_open;
}

uint8_t SimulatedRadio::PlayState() const {
    std::lock_guard lock(m_mutex);
    return m_playState;
}

uint32_t SimulatedRadio::Pending() const {
    std::lock_guard lock(m_mutex);
    return m_pending;
}

void SimulatedRadio::ClearRecord() {
    std::lock_guard lock(m_mutex);
    m_counters = {};
    m_calls.clear();
    m_commands.clear();
    m_audio.clear();
    m_transfers = 0;
}
