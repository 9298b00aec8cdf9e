#pragma once

#include "SimRadioImage.h"
#include "device/DfuCall.h"
#include "device/DfuLibrary.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A radio behind the DFU interface: a DFU state machine with DfuSe addressing and the radio's
// command table, answering from a SimRadioImage. It records what it receives so tests can assert
// on the wire: every call in the form a transfer trace writes it, and the data of every
// download.
class SimulatedRadio : public DfuLibrary {
  public:
    static constexpr const char* kDevicePath = "SIM-RADIO-0";
    static constexpr uint8_t kStateDnBusy = 4;
    static constexpr uint8_t kStateError = 10;

    explicit SimulatedRadio(SimRadioImage image);

    std::vector<std::string> EnumerateDevices(int pass) override;
    uint32_t Open(const char* path, Handle* handle) override;
    uint32_t SelectCurrentConfiguration(Handle* handle, int configIndex, int interfaceIndex,
                                        int alternateSetting) override;
    uint32_t Dnload(Handle* handle, const uint8_t* buffer, uint32_t count,
                    uint16_t blockNumber) override;
    uint32_t Upload(Handle* handle, uint8_t* buffer, uint32_t count, uint16_t blockNumber) override;
    uint32_t Getstatus(Handle* handle, DfuStatus* status) override;
    uint32_t Clrstatus(Handle* handle) override;
    uint32_t Abort(Handle* handle) override;
    uint32_t Close(Handle* handle) override;
    bool InUse(const std::string& path) const override { return path == kDevicePath && IsOpen(); }

    // What the radio received and did, for tests and benchmarks.
    struct Counters {
        uint64_t downloads = 0, uploads = 0, statusRequests = 0, setAddress = 0;
        uint64_t opens = 0, closes = 0, aborts = 0, clears = 0;
        // Calls refused because another thread's transfer had not reached idle yet.
        uint64_t overlaps = 0;
    };
    Counters GetCounters() const;
    std::vector<DfuCall> Calls() const;                    // every call, in order
    std::vector<std::vector<uint8_t>> Commands() const;    // every download, in order
    std::vector<std::vector<uint8_t>> AudioBlocks() const; // data of every 0xD8 block
    bool IsOpen() const;
    uint8_t PlayState() const;
    uint32_t Pending() const;

    SimRadioImage& Image() { return m_image; }
    SimBehaviour& Behaviour() { return m_image.behaviour; }
    void ClearRecord();

  private:
    bool Valid(Handle* handle) const;
    // A transfer runs from its download or upload until a status shows the device idle; a
    // call from another thread in between is refused, as a device with one control pipe would.
    bool Overlaps();
    bool NextTransferFails();
    void AfterTransfer();
    void Execute(const uint8_t* data, uint32_t count);
    void AnswerInformation(uint8_t item);
    void AnswerPlayStatus();
    void Control(uint8_t arg);
    void SetAnswer(const uint8_t* data, size_t count);
    void EraseRecordings();
    uint32_t Record(DfuCall call, uint32_t result);

    mutable std::mutex m_mutex;
    SimRadioImage m_image;
    bool m_open = false;
    uintptr_t m_handleId = 0;
    uintptr_t m_nextHandle = 0x51;
    uint8_t m_state = kStateIdle;
    int m_busyLeft = 0;
    uint64_t m_transfers = 0;
    uint32_t m_address = 0;
    std::vector<uint8_t> m_answer;
    size_t m_readinessIndex = 0;
    uint8_t m_playState = 0;
    uint32_t m_pending = 0;
    Counters m_counters;
    std::vector<DfuCall> m_calls;
    std::vector<std::vector<uint8_t>> m_commands;
    std::vector<std::vector<uint8_t>> m_audio;
    std::thread::id m_transferOwner;
};
