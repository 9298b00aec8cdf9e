#include "PinnedRadioLibrary.h"

#include <strings.h>

PinnedRadioLibrary::PinnedRadioLibrary(DfuLibrary& library, std::string path)
    : ForwardingDfuLibrary(library), m_path(std::move(path)) {}

std::vector<std::string> PinnedRadioLibrary::EnumerateDevices(int pass) {
    for (const std::string& found : Inner().EnumerateDevices(pass)) {
        if (strcasecmp(found.c_str(), m_path.c_str()) == 0)
            return {found};
    }
    return {};
}

uint32_t PinnedRadioLibrary::Open(const char* path, Handle* handle) {
    // The channel names the path in upper case; the library knows it as discovery gave it.
    if (!path || strcasecmp(path, m_path.c_str()) != 0)
        return kFailure;
    return Inner().Open(m_path.c_str(), handle);
}
