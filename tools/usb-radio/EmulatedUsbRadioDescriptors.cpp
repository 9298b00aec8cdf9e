#include "EmulatedUsbRadio.h"

// What the emulated radio says about itself: its device, configuration, interface and DFU
// functional descriptors, and its string descriptors.

#include <algorithm>
#include <cstring>

namespace {

constexpr uint16_t kVendor = 0x0483, kProduct = 0xDF11; // a DfuSe device in DFU mode

} // namespace

std::vector<uint8_t> EmulatedUsbRadio::Descriptors() const {
    const bool strict = !m_faults.lenient;
    const bool runtime = Runtime();
    const uint8_t protocol = runtime ? 1 : 2;
    // Strings: 1 manufacturer, 2 product, 3 serial number, 4 the DFU interface's name.
    const uint8_t text = strict ? 1 : 0;
    std::vector<uint8_t> d = {// device: USB 2.0, class per interface, EP0 64 bytes
                              18,
                              1,
                              0x00,
                              0x02,
                              0,
                              0,
                              0,
                              64,
                              kVendor & 0xFF,
                              kVendor >> 8,
                              kProduct & 0xFF,
                              kProduct >> 8,
                              0x00,
                              0x02,
                              uint8_t(1 * text),
                              uint8_t(2 * text),
                              uint8_t(3 * text),
                              uint8_t(m_faults.secondConfiguration ? 2 : 1)};
    if (m_faults.secondConfiguration) {
        // configuration 1: a vendor interface of the radio's own, and no DFU interface
        const uint8_t first[] = {9, 2, 18, 0, 1, 1,    0, 0xC0, 50, //
                                 9, 4, 0,  0, 0, 0xFF, 0, 0,    0};
        d.insert(d.end(), std::begin(first), std::end(first));
    }
    // A run-time interface has one setting; in DFU mode there are two (the strict radio's
    // second one is missing with --one-setting), each naming the memory layout.
    const int settings = (strict && runtime) || m_faults.oneSetting ? 1 : 2;
    const uint8_t name = strict ? 4 : 0;
    const uint8_t total = uint8_t(9 + 9 * settings + 9);
    const uint8_t config[] = {9, 2, total, 0, 1, uint8_t(DfuConfiguration()), 0, 0xC0, 50};
    d.insert(d.end(), std::begin(config), std::end(config));
    for (int alt = 0; alt < settings; ++alt) {
        const uint8_t itf[] = {9, 4, kDfuInterface, uint8_t(alt), 0, 0xFE, 0x01, protocol, name};
        d.insert(d.end(), std::begin(itf), std::end(itf));
    }
    // DFU functional: can download and upload, will detach (within 255 ms); 1024-byte
    // transfers; DfuSe's DFU 1.1a
    const uint8_t functional[] = {9,
                                  0x21,
                                  0x0B,
                                  0xFF,
                                  0x00,
                                  DfuDevice::kTransferSize & 0xFF,
                                  DfuDevice::kTransferSize >> 8,
                                  0x1A,
                                  0x01};
    d.insert(d.end(), std::begin(functional), std::end(functional));
    return d;
}

int EmulatedUsbRadio::StringDescriptor(uint8_t index, uint8_t* data, uint16_t length) const {
    std::string text;
    switch (index) {
    case 0: { // the languages: US English only
        const uint8_t languages[] = {4, 3, 0x09, 0x04};
        const size_t n = std::min<size_t>(length, sizeof languages);
        std::memcpy(data, languages, n);
        return int(n);
    }
    case 1:
        text = "Quorvane";
        break;
    case 2:
        text = m_product;
        break;
    case 3:
        text = m_serial;
        break;
    case 4:
        text = Runtime() ? "Radio DFU run-time" : m_dfu->MemoryLayout();
        break;
    default:
        return -1;
    }
    std::vector<uint8_t> d = {0, 3};
    for (char c : text.substr(0, 126)) {
        d.push_back(uint8_t(c));
        d.push_back(0);
    }
    d[0] = uint8_t(d.size());
    const size_t n = std::min<size_t>(length, d.size());
    std::memcpy(data, d.data(), n);
    return int(n);
}
