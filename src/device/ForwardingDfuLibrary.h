#pragma once

#include "DfuLibrary.h"

// A DfuLibrary in front of another one: every call goes to the library behind it, so a class
// that changes a few calls (one radio's discovery, a trace) overrides only those, and a call
// added to the interface reaches the radio through every such layer.
class ForwardingDfuLibrary : public DfuLibrary {
  public:
    explicit ForwardingDfuLibrary(DfuLibrary& inner) : m_inner(inner) {}

    DfuLibrary& Inner() const { return m_inner; }

    std::vector<std::string> EnumerateDevices(int pass) override {
        return m_inner.EnumerateDevices(pass);
    }
    uint32_t Open(const char* path, Handle* handle) override { return m_inner.Open(path, handle); }
    uint32_t SelectCurrentConfiguration(Handle* handle, int configIndex, int interfaceIndex,
                                        int alternateSetting) override {
        return m_inner.SelectCurrentConfiguration(handle, configIndex, interfaceIndex,
                                                  alternateSetting);
    }
    uint32_t Dnload(Handle* handle, const uint8_t* buffer, uint32_t count,
                    uint16_t blockNumber) override {
        return m_inner.Dnload(handle, buffer, count, blockNumber);
    }
    uint32_t Upload(Handle* handle, uint8_t* buffer, uint32_t count,
                    uint16_t blockNumber) override {
        return m_inner.Upload(handle, buffer, count, blockNumber);
    }
    uint32_t Getstatus(Handle* handle, DfuStatus* status) override {
        return m_inner.Getstatus(handle, status);
    }
    uint32_t Clrstatus(Handle* handle) override { return m_inner.Clrstatus(handle); }
    uint32_t Abort(Handle* handle) override { return m_inner.Abort(handle); }
    uint32_t Close(Handle* handle) override { return m_inner.Close(handle); }
    std::string errorString() const override { return m_inner.errorString(); }
    ErrorReason errorReason() const override { return m_inner.errorReason(); }
    bool DeviceDisconnected() const override { return m_inner.DeviceDisconnected(); }
    bool InUse(const std::string& path) const override { return m_inner.InUse(path); }
    void NotePasswordCompared(uint32_t length, bool equal) override {
        m_inner.NotePasswordCompared(length, equal);
    }

  private:
    DfuLibrary& m_inner;
};
