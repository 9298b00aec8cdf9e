#pragma once

#include "DfuLibrary.h"

#include <cstdint>

// One call through the DfuLibrary interface, as the transfer trace writes it and as the
// simulated radio records it, so the two can be compared call by call.
struct DfuCall {
    enum class Kind : uint8_t {
        Enumerate,
        Open,
        SelectConfiguration,
        Download,
        Upload,
        GetStatus,
        ClearStatus,
        Abort,
        Close,
        LastError,
        // Not a call to the radio: the program compared a packed password entry with the
        // radio's answer. Only the trace notes it.
        ComparePassword,
    };

    DfuCall() = default;
    explicit DfuCall(Kind k, int32_t blockNumber = -1, int64_t count = -1)
        : kind(k), block(blockNumber), length(count) {}

    Kind kind = Kind::Open;
    int32_t block = -1;  // transfers only
    int64_t length = -1; // transfers and the password comparison only
    bool hasResult = true;
    uint32_t result = 0;
    bool hasStatus = false; // get status: the status record the device returned
    DfuStatus status;
};

// The call's name in the trace: "open", "download", "get_status", ...
const char* DfuCallName(DfuCall::Kind kind);
