#include "PublicUsb.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <thread>

CPublicUsb::CPublicUsb(DfuLibrary& library)
    : m_library(library),
      m_sleep([](uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }) {}

void CPublicUsb::FindDevice() {
    m_szDevicePath.fill(0);
    // Two passes in order; the last device found wins, so a device of the second pass replaces
    // one of the first, and the last of several replaces the earlier ones.
    for (int pass = 0; pass < 2; ++pass) {
        for (const std::string& found : m_library.EnumerateDevices(pass)) {
            std::string path = found;
            std::transform(path.begin(), path.end(), path.begin(),
                           [](unsigned char c) { return char(std::toupper(c)); });
            m_szDevicePath.fill(0);
            std::copy_n(path.begin(), std::min(path.size(), m_szDevicePath.size() - 1),
                        m_szDevicePath.begin());
        }
    }
}

bool CPublicUsb::OpenDevice() {
    if (m_library.Open(m_szDevicePath.data(), &m_hDevice) == DfuLibrary::kSuccess &&
        m_library.SelectCurrentConfiguration(&m_hDevice, 0, 0, 1) == DfuLibrary::kSuccess) {
        m_bSkipPollDelay = true;
        m_bOpen = true;
        m_waitLeft = kWaitLimit;
        m_timedOut = false;
        return WaitIdle();
    }
    CloseDevice();
    return false;
}

bool CPublicUsb::SendCommand(const uint8_t* buffer, uint32_t length) {
    // A download is refused in dfuUPLOAD-IDLE: the run of uploads before it ends here.
    if (m_bWaitPending && !WaitIdle()) {
        m_transferred = false;
        return false;
    }
    m_transferred = m_library.Dnload(&m_hDevice, buffer, length, 0) == DfuLibrary::kSuccess;
    if (!m_transferred) {
        CloseDevice();
        return false;
    }
    m_bSkipPollDelay = false;
    return WaitIdle();
}

bool CPublicUsb::ReadBlock(uint8_t* buffer, uint32_t length, uint16_t blockNumber) {
    return Upload(buffer, length, blockNumber) && WaitIdle();
}

bool CPublicUsb::ReadNextBlock(uint8_t* buffer, uint32_t length, uint16_t blockNumber) {
    if (!Upload(buffer, length, blockNumber))
        return false;
    m_bWaitPending = true;
    return true;
}

bool CPublicUsb::Upload(uint8_t* buffer, uint32_t length, uint16_t blockNumber) {
    m_transferred =
        m_library.Upload(&m_hDevice, buffer, length, blockNumber) == DfuLibrary::kSuccess;
    if (!m_transferred) {
        CloseDevice();
        return false;
    }
    m_bSkipPollDelay = true;
    m_waitLeft =
        std::min<std::chrono::steady_clock::duration>(m_waitLeft + kWaitPerBlock, kWaitLimit);
    return true;
}

bool CPublicUsb::WaitIdle() {
    m_bWaitPending = false;
    // The status polls count as they take, a poll-timeout sleep as the radio asked for it.
    const auto start = std::chrono::steady_clock::now();
    m_slept = {};
    m_sleptFor = {};
    const bool idle = Idle();
    m_waitLeft -= std::chrono::steady_clock::now() - start - m_sleptFor + m_slept;
    return idle;
}

void CPublicUsb::Sleep(uint32_t ms) {
    const auto start = std::chrono::steady_clock::now();
    m_slept = std::chrono::milliseconds(ms);
    constexpr uint32_t kSlice = 50;
    if (!m_stop)
        m_sleep(ms);
    for (uint32_t slept = 0; m_stop && slept < ms && !m_stop(); slept += kSlice)
        m_sleep(std::min(kSlice, ms - slept));
    m_sleptFor = std::chrono::steady_clock::now() - start;
}

bool CPublicUsb::TimeOut() {
    m_timedOut = true;
    CloseDevice();
    return false;
}

bool CPublicUsb::Idle() {
    // Results of get-status and clear-status are not checked; only the state byte decides.
    m_status = DfuStatus{};
    m_library.Getstatus(&m_hDevice, &m_status);
    if (!m_bSkipPollDelay) {
        const uint32_t t = m_status.PollTimeoutMs();
        if (t >= 1 && t <= kMaxPollSleepMs) {
            // A sleep that would end past the limit cannot end in time: say so now.
            if (std::chrono::milliseconds(t) > m_waitLeft)
                return TimeOut();
            Sleep(t);
        }
    }
    // What is left for the status polls, in the clock's time (the sleep may have been a test's).
    const auto deadline = std::chrono::steady_clock::now() + m_waitLeft - m_slept;
    for (int attempt = 0; attempt < kMaxClearAttempts; ++attempt) {
        if (m_status.bState == DfuLibrary::kStateIdle)
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return TimeOut();
        m_library.Clrstatus(&m_hDevice);
        m_status = DfuStatus{};
        m_library.Getstatus(&m_hDevice, &m_status);
    }
    if (m_status.bState == DfuLibrary::kStateIdle)
        return true;
    CloseDevice();
    return false;
}

void CPublicUsb::CloseDevice() {
    // Abort takes the device back to dfuIDLE from dfuUPLOAD-IDLE as from anywhere it may be.
    m_bWaitPending = false;
    m_bOpen = false;
    m_library.Abort(&m_hDevice);
    m_library.Close(&m_hDevice);
}
