#pragma once

#include "DfuLibrary.h"

#include <array>
#include <cstdint>
#include <functional>

// The DFU command channel: a command is one download with block number 0, an answer or data
// block one upload, and after every transfer the channel waits until the device is idle again.
// Any failure aborts and closes the device before false is returned.
class CPublicUsb {
  public:
    explicit CPublicUsb(DfuLibrary& library);
    virtual ~CPublicUsb() = default;

    void FindDevice();
    bool OpenDevice();
    bool SendCommand(const uint8_t* buffer, uint32_t length);
    bool ReadBlock(uint8_t* buffer, uint32_t length, uint16_t blockNumber);
    bool WaitIdle();
    void CloseDevice();

    // The poll-timeout sleep; tests replace it so they do not really wait.
    void SetSleep(std::function<void(uint32_t ms)> sleep) { m_sleep = std::move(sleep); }
    const char* DevicePath() const { return m_szDevicePath.data(); }
    // Whether a device is open (from a successful open to the close or a failed transfer).
    bool IsOpen() const { return m_bOpen; }
    DfuLibrary& Library() { return m_library; }

    static constexpr int kMaxClearAttempts = 20;
    static constexpr uint32_t kMaxPollSleepMs = 10000;

  private:
    DfuLibrary& m_library;
    DfuLibrary::Handle m_hDevice = nullptr;
    std::array<char, 260> m_szDevicePath{};
    DfuStatus m_status;
    bool m_bSkipPollDelay = true;
    bool m_bOpen = false;
    std::function<void(uint32_t)> m_sleep;
};
