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
        return WaitIdle();
    }
    CloseDevice();
    return false;
}

bool CPublicUsb::SendCommand(const uint8_t* buffer, uint32_t length) {
    if (m_library.Dnload(&m_hDevice, buffer, length, 0) != DfuLibrary::kSuccess) {
        CloseDevice();
        return false;
    }
    m_bSkipPollDelay = false;
    return WaitIdle();
}

bool CPublicUsb::ReadBlock(uint8_t* buffer, uint32_t length, uint16_t blockNumber) {
    if (m_library.Upload(&m_hDevice, buffer, length, blockNumber) != DfuLibrary::kSuccess) {
        CloseDevice();
        return false;
    }
    m_bSkipPollDelay = true;
    return WaitIdle();
}

bool CPublicUsb::WaitIdle() {
    // Results of get-status and clear-status are not checked; only the state byte decides.
    m_status = DfuStatus{};
    m_library.Getstatus(&m_hDevice, &m_status);
    if (!m_bSkipPollDelay) {
        const uint32_t t = m_status.PollTimeoutMs();
        if (t >= 1 && t <= kMaxPollSleepMs)
            m_sleep(t);
    }
    for (int attempt = 0; attempt < kMaxClearAttempts; ++attempt) {
        if (m_status.bState == DfuLibrary::kStateIdle)
            return true;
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
    m_bOpen = false;
    m_library.Abort(&m_hDevice);
    m_library.Close(&m_hDevice);
}
