#pragma once

#include "device/ForwardingDfuLibrary.h"

#include <string>

// One radio of a shared library: discovery finds only the device at one path, so a channel on
// it connects to that radio whatever else is plugged in. Every other call goes to the library.
class PinnedRadioLibrary : public ForwardingDfuLibrary {
  public:
    PinnedRadioLibrary(DfuLibrary& library, std::string path);

    std::vector<std::string> EnumerateDevices(int pass) override;
    uint32_t Open(const char* path, Handle* handle) override;

  private:
    std::string m_path;
};
