#pragma once

#include "device/DfuLibrary.h"

#include <string>

// One radio of a shared library: discovery finds only the device at one path, so a channel on
// it connects to that radio whatever else is plugged in. Every other call goes to the library.
class PinnedRadioLibrary : public DfuLibrary {
  public:
    PinnedRadioLibrary(DfuLibrary& library, std::string path);

    const std::string& Path() const { return m_path; }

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
    std::string errorString() const override { return m_library.errorString(); }
    bool DeviceDisconnected() const override { return m_library.DeviceDisconnected(); }
    bool InUse(const std::string& path) const override { return m_library.InUse(path); }
    void NotePasswordCompared(uint32_t length, bool equal) override {
        m_library.NotePasswordCompared(length, equal);
    }

  private:
    DfuLibrary& m_library;
    std::string m_path;
};
