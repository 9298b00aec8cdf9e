#pragma once

#include "ForwardingDfuLibrary.h"
#include "TraceWriter.h"

#include <atomic>
#include <memory>

// A DfuLibrary that passes every call to the radio behind it (USB or simulated) and records it
// in a trace: time, call, block, length, result, status replies and data. The radio's answer
// to the password request, and the password entry the program compares with it, never reach
// the trace; they are written as "redacted" with their length.
class TracingDfuLibrary : public ForwardingDfuLibrary {
  public:
    TracingDfuLibrary(std::unique_ptr<DfuLibrary> inner, std::shared_ptr<TraceWriter> writer);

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
    std::string errorString() const override;
    void NotePasswordCompared(uint32_t length, bool equal) override;

    TraceWriter& Writer() { return *m_writer; }

  private:
    TraceEvent Begin(DfuCall::Kind kind) const;
    void End(const TraceEvent& event, std::span<const uint8_t> data = {}) const;
    // Clear status, abort and close: a call that takes the handle only.
    uint32_t HandleOnly(DfuCall::Kind kind, uint32_t (DfuLibrary::*call)(Handle*), Handle* handle);

    std::unique_ptr<DfuLibrary> m_owned; // the radio behind, which Inner() names
    std::shared_ptr<TraceWriter> m_writer;
    // Set by a download of the password request; the upload that answers it is redacted.
    std::atomic<bool> m_secretAnswer{false};
};
