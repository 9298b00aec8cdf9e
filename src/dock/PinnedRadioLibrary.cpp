#include "PinnedRadioLibrary.h"

#include <strings.h>

PinnedRadioLibrary::PinnedRadioLibrary(DfuLibrary& library, std::string path)
    : m_library(library), m_path(std::move(path)) {}

std::vector<std::string> PinnedRadioLibrary::EnumerateDevices(int pass) {
    for (const std::string& found : m_library.EnumerateDevices(pass)) {
        if (strcasecmp(found.c_str(), m_path.c_str()) == 0)
            return {found};
    }
    return {};
}

uint32_t PinnedRadioLibrary::Open(const char* path, Handle* handle) {
    // The channel names the path in upper case; the library knows it as discovery gave it.
    if (!path || strcasecmp(path, m_path.c_str()) != 0)
        return kFailure;
    return m_library.Open(m_path.c_str(), handle);
}

uint32_t PinnedRadioLibrary::SelectCurrentConfiguration(Handle* handle, int configIndex,
                                                        int interfaceIndex, int alternateSetting) {
    return m_library.SelectCurrentConfiguration(handle, configIndex, interfaceIndex,
                                                alternateSetting);
}

uint32_t PinnedRadioLibrary::Dnload(Handle* handle, const uint8_t* buffer, uint32_t count,
                                    uint16_t blockNumber) {
    return m_library.Dnload(handle, buffer, count, blockNumber);
}

uint32_t PinnedRadioLibrary::Upload(Handle* handle, uint8_t* buffer, uint32_t count,
                                    uint16_t blockNumber) {
    return m_library.Upload(handle, buffer, count, blockNumber);
}

uint32_t PinnedRadioLibrary::Getstatus(Handle* handle, DfuStatus* status) {
    return m_library.Getstatus(handle, status);
}

uint32_t PinnedRadioLibrary::Clrstatus(Handle* handle) {
    return m_library.Clrstatus(handle);
}

uint32_t PinnedRadioLibrary::Abort(Handle* handle) {
    return m_library.Abort(handle);
}

uint32_t PinnedRadioLibrary::Close(Handle* handle) {
    return m_library.Close(handle);
}
