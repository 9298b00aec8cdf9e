#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Six-byte DFU status record, decoded field by field from the device's GETSTATUS answer.
struct DfuStatus {
    uint8_t bStatus = 0xFF; // starts as an error until a status has been read
    uint8_t bwPollTimeout[3] = {0, 0, 0};
    uint8_t bState = 0xFF;
    uint8_t iString = 0;

    uint32_t PollTimeoutMs() const {
        return uint32_t(bwPollTimeout[0]) | (uint32_t(bwPollTimeout[1]) << 8) |
               (uint32_t(bwPollTimeout[2]) << 16);
    }
};

// The transfers of the DFU command channel. Every call returns kSuccess or another status; only
// kSuccess is compared. Every call but Open takes the address of the stored handle. Abort and
// Close are harmless after a failed open and twice in a row.
class DfuLibrary {
  public:
    static constexpr uint32_t kSuccess = 0x12340000;
    static constexpr uint32_t kFailure = 0x12340001;
    static constexpr uint8_t kStateIdle = 2; // dfuIDLE
    using Handle = void*;

    virtual ~DfuLibrary() = default;

    // Device paths of the present devices of one discovery pass (0 or 1), in enumeration order.
    virtual std::vector<std::string> EnumerateDevices(int pass) = 0;

    virtual uint32_t Open(const char* path, Handle* handle) = 0;
    virtual uint32_t SelectCurrentConfiguration(Handle* handle, int configIndex, int interfaceIndex,
                                                int alternateSetting) = 0;
    virtual uint32_t Dnload(Handle* handle, const uint8_t* buffer, uint32_t count,
                            uint16_t blockNumber) = 0;
    virtual uint32_t Upload(Handle* handle, uint8_t* buffer, uint32_t count,
                            uint16_t blockNumber) = 0;
    virtual uint32_t Getstatus(Handle* handle, DfuStatus* status) = 0;
    virtual uint32_t Clrstatus(Handle* handle) = 0;
    virtual uint32_t Abort(Handle* handle) = 0;
    virtual uint32_t Close(Handle* handle) = 0;

    // Words an operator can act on for the last failed open (no permission, interface busy...);
    // empty when there is nothing more to say.
    virtual std::string errorString() const { return {}; }
    // The same reason as a message key of the language files with its arguments, where it has
    // one, so it is shown in the operator's language; an empty key otherwise.
    struct ErrorReason {
        std::string key;
        std::vector<std::string> arguments;
    };
    virtual ErrorReason errorReason() const { return {}; }
    // The last failure happened because the radio was pulled out (or lost its power).
    virtual bool DeviceDisconnected() const { return false; }
    // A channel of this process has the device at path open now (the claim the windows share).
    virtual bool InUse(const std::string& path) const {
        (void)path;
        return false;
    }

    // The program compared a packed password entry of length bytes with the radio's answer to
    // the password request. Nothing goes to the radio; a transfer trace notes that it happened,
    // never the bytes.
    virtual void NotePasswordCompared(uint32_t length, bool equal) { (void)length, (void)equal; }
};
