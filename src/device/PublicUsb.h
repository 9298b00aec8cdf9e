#pragma once

#include "DfuLibrary.h"

#include <array>
#include <chrono>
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
    // One upload of a run of blocks read one after another. DFU keeps the device in
    // dfuUPLOAD-IDLE between uploads and takes the next one there, so the wait for idle is left
    // to what follows the run: the next command waits first, a close aborts. A long read (the
    // operation log, 16 records a block) so costs one transfer a block instead of the six a
    // strict device answers a wait after an upload with.
    bool ReadNextBlock(uint8_t* buffer, uint32_t length, uint16_t blockNumber);
    bool WaitIdle();
    void CloseDevice();

    // The poll-timeout sleep; tests replace it so they do not really wait.
    void SetSleep(std::function<void(uint32_t ms)> sleep) { m_sleep = std::move(sleep); }
    // Asked during a poll-timeout sleep: true cuts the sleep short, so that Stop and Ctrl+C are
    // seen at once rather than after the radio's timeout (up to 10 s a command).
    void SetStopCheck(std::function<bool()> stop) { m_stop = std::move(stop); }
    // The last failure was the radio not answering in time (see kWaitLimit); false again after
    // the next open.
    bool TimedOut() const { return m_timedOut; }
    // The last download or upload itself went through: when SendCommand or ReadBlock then
    // returned false, it was the wait for idle that failed (the radio got the command).
    bool Transferred() const { return m_transferred; }
    const char* DevicePath() const { return m_szDevicePath.data(); }
    // Whether a device is open (from a successful open to the close or a failed transfer).
    bool IsOpen() const { return m_bOpen; }
    DfuLibrary& Library() { return m_library; }
    const DfuLibrary& Library() const { return m_library; }

    static constexpr int kMaxClearAttempts = 20;
    static constexpr uint32_t kMaxPollSleepMs = 10000;

    // Each wait still sleeps the poll timeout the radio asks for, but the waits of a connection
    // or a read have an overall limit: the channel may wait for the radio (sleeps and status
    // polls) kWaitLimit in all from the open, and each block read earns kWaitPerBlock more, up
    // to kWaitLimit again. A radio that answers as fast as its data flows never meets it; one
    // that asks for seconds after every command fails within kWaitLimit instead of taking
    // minutes (or, for a long log, half an hour).
    static constexpr std::chrono::milliseconds kWaitLimit{20000};
    static constexpr std::chrono::milliseconds kWaitPerBlock{250};

  private:
    DfuLibrary& m_library;
    DfuLibrary::Handle m_hDevice = nullptr;
    std::array<char, 260> m_szDevicePath{};
    DfuStatus m_status;
    bool m_bSkipPollDelay = true;
    bool m_bOpen = false;
    bool m_bWaitPending = false; // an upload of a run is not yet followed by its wait for idle
    std::function<void(uint32_t)> m_sleep;
    std::function<bool()> m_stop;
    std::chrono::steady_clock::duration m_waitLeft = kWaitLimit;
    std::chrono::steady_clock::duration m_slept{};    // the poll timeout of this wait's sleep
    std::chrono::steady_clock::duration m_sleptFor{}; // how long that sleep took on the clock
    bool m_timedOut = false;
    bool m_transferred = false;

    bool Upload(uint8_t* buffer, uint32_t length, uint16_t blockNumber);
    void Sleep(uint32_t ms);
    bool Idle();
    bool TimeOut();
};
