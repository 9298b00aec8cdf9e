#pragma once

// A hostile radio for the fuzz targets that drive a connection: every answer comes from the
// input.
#include "device/DfuLibrary.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

// The input is a control part and a data part: two bytes give the control part's length. Each
// library call takes one control byte (0xFF: the call fails; for a status request the byte is
// the device state, 2 being idle) and each upload takes its bytes from the data part. Once a
// part runs out, calls succeed, the device is idle and uploads read as erased flash (0xFF).
class FuzzedRadio : public DfuLibrary {
  public:
    FuzzedRadio(const uint8_t* data, size_t size) {
        const size_t controlSize =
            size >= 2 ? std::min<size_t>(data[0] | (data[1] << 8), size - 2) : 0;
        m_control = {data + 2, controlSize};
        m_data = size >= 2 ? std::span(data + 2 + controlSize, size - 2 - controlSize)
                           : std::span<const uint8_t>();
    }

    std::vector<std::string> EnumerateDevices(int pass) override {
        return pass == 0 ? std::vector<std::string>{"fuzz"} : std::vector<std::string>{};
    }
    uint32_t Open(const char*, Handle* handle) override {
        *handle = this;
        return Result();
    }
    uint32_t SelectCurrentConfiguration(Handle*, int, int, int) override { return Result(); }
    uint32_t Dnload(Handle*, const uint8_t*, uint32_t, uint16_t) override { return Transfer(); }
    uint32_t Upload(Handle*, uint8_t* buffer, uint32_t count, uint16_t) override {
        const size_t n = std::min<size_t>(count, m_data.size());
        if (n > 0)
            std::memcpy(buffer, m_data.data(), n);
        std::memset(buffer + n, 0xFF, count - n);
        m_data = m_data.subspan(n);
        return Transfer();
    }
    uint32_t Getstatus(Handle*, DfuStatus* status) override {
        status->bStatus = 0;
        status->bState = m_control.empty() ? kStateIdle : Control();
        status->bwPollTimeout[0] = 1; // asks for a sleep, which the harness does not do
        return kSuccess;
    }
    uint32_t Clrstatus(Handle*) override { return kSuccess; }
    uint32_t Abort(Handle*) override { return kSuccess; }
    uint32_t Close(Handle*) override { return kSuccess; }

  private:
    uint8_t Control() {
        const uint8_t c = m_control.front();
        m_control = m_control.subspan(1);
        return c;
    }
    uint32_t Result() { return !m_control.empty() && Control() == 0xFF ? kFailure : kSuccess; }
    // A radio that keeps answering forever is cut off, as an unplugged one would be; this
    // bounds one input's work, not the program's.
    uint32_t Transfer() { return ++m_transfers > 4096 ? kFailure : Result(); }

    std::span<const uint8_t> m_control, m_data;
    uint64_t m_transfers = 0;
};
