#pragma once

#include "sim/SimulatedRadio.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// The DFU 1.1 state machine of a radio with STMicroelectronics' DfuSe extension, as a strict
// device keeps it: every class request is checked against the state it arrives in, a request the
// state does not allow stalls and leaves the device in dfuERROR until CLRSTATUS, a download goes
// through dfuDNBUSY for the poll timeout it reports, an upload leaves the device in
// dfuUPLOAD-IDLE until a short frame ends it. The radio's own commands (block 0 downloads and
// their block 0 answers) are carried out by the simulated radio; the DfuSe memory is that
// radio's image, in sectors around its regions.
class DfuDevice {
  public:
    enum State : uint8_t {
        appIDLE = 0,
        appDETACH = 1,
        dfuIDLE = 2,
        dfuDNLOAD_SYNC = 3,
        dfuDNBUSY = 4,
        dfuDNLOAD_IDLE = 5,
        dfuMANIFEST_SYNC = 6,
        dfuMANIFEST = 7,
        dfuMANIFEST_WAIT_RESET = 8,
        dfuUPLOAD_IDLE = 9,
        dfuERROR = 10,
    };
    enum Status : uint8_t {
        OK = 0x00,
        errTARGET = 0x01,
        errWRITE = 0x03,
        errADDRESS = 0x08,
        errSTALLEDPKT = 0x0F,
    };
    enum Request : uint8_t {
        DETACH = 0,
        DNLOAD = 1,
        UPLOAD = 2,
        GETSTATUS = 3,
        CLRSTATUS = 4,
        GETSTATE = 5,
        ABORT = 6,
    };
    static constexpr uint16_t kTransferSize = 1024; // wTransferSize of the functional descriptor
    static constexpr uint32_t kSectorSize = 64 * 1024;

    // One contiguous piece of the radio's memory, as the memory layout names it.
    struct Segment {
        uint32_t base = 0;
        uint64_t size = 0;
        uint64_t End() const { return base + size; }
    };

    // runtime: the device starts in run-time mode (appIDLE) and takes DETACH.
    DfuDevice(SimulatedRadio& radio, bool runtime);

    // A class request to the DFU interface. Returns the bytes of its data stage, or -1 when the
    // device stalls it.
    int Handle(uint8_t request, uint16_t value, uint8_t* data, uint16_t length);
    // A stall the bus caused (an injected fault): the device sees a broken request.
    void Stalled();
    // A USB reset: in appDETACH and dfuMANIFEST-WAIT-RESET the device leaves to re-enumerate.
    void Reset();
    // True once the device has left the bus to come back in the other mode (after DETACH or a
    // finished manifestation); the bus takes it out and plugs it in again.
    bool WantsReenumeration() const { return m_reenumerate; }
    // Back on the bus after re-enumeration: DFU mode, dfuIDLE.
    void Reenumerated();
    bool Runtime() const { return m_runtime; }
    State CurrentState() const { return m_state; }

    std::vector<Segment> Segments() const { return m_segments; }
    // The DfuSe memory layout the alternate setting's name carries: "@name/0xBASE/NN*SSSKg/...".
    std::string MemoryLayout() const;

    // What the strict protocol cost: requests stalled, and CLRSTATUS that took dfuERROR back.
    uint64_t Stalls() const { return m_stalls; }
    uint64_t Recoveries() const { return m_recoveries; }

  private:
    int Stall(Status status = errSTALLEDPKT);
    int GetStatus(uint8_t* data, uint16_t length);
    int Download(uint16_t block, const uint8_t* data, uint16_t length);
    int Upload(uint16_t block, uint8_t* data, uint16_t length);
    void Command(const uint8_t* data, uint16_t length);
    const Segment* SegmentAt(uint64_t address) const;
    void Erase(uint32_t address, uint64_t size);
    bool BusyTimeElapsed() const;
    uint32_t PollTimeoutMs() const;
    void DrainRadioStatus();

    SimulatedRadio& m_radio;
    DfuLibrary::Handle m_handle = nullptr;
    std::vector<Segment> m_segments;
    bool m_runtime;
    bool m_reenumerate = false;
    State m_state;
    Status m_status = OK;
    Status m_pendingStatus = OK; // what the block being executed will end with
    bool m_firstBusyReport = false;
    std::chrono::steady_clock::time_point m_busyUntil{};
    uint32_t m_pointer = 0;
    uint64_t m_stalls = 0, m_recoveries = 0;
};
