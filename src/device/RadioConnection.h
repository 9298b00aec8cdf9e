#pragma once

#include "PublicUsb.h"

#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

// The radio protocol's commands and the connection handshake built on them.
namespace RadioCommand {
inline constexpr uint8_t kStart[] = {0x91, 0x01};
inline constexpr uint8_t kEnd[] = {0x91, 0x05};
inline constexpr uint8_t kAreaRead[] = {0x91, 0x32};
inline constexpr uint8_t kErase[] = {0x91, 0x50};
inline constexpr uint8_t kInfoItem = 0xA2;
inline constexpr uint8_t kRecordingArea = 0x33;
inline constexpr uint8_t kLogArea = 0x34;
inline constexpr uint8_t kPassword = 0x41;
inline constexpr uint32_t kBlockSize = 1024;
} // namespace RadioCommand

// Sends a two-byte command.
bool SendRadioCommand(CPublicUsb& usb, uint8_t a, uint8_t b);
// Sends 0xA2 item and reads its answer (block 0).
bool ReadInfoItem(CPublicUsb& usb, uint8_t item, uint8_t* out, uint32_t length);
// The DfuSe set-address command: 0x21 and the 32-bit address.
bool SetReadAddress(CPublicUsb& usb, uint32_t address);
// The end command (0x91 0x05 taken from a 1024-byte 0xFF buffer), then close, sent or not.
void EndConnection(CPublicUsb& usb);

// Packs a password entry as the prompt does: eight character positions, anything not a digit
// (including positions past the end) counts as '9'; byte k holds positions 2k and 2k+1. An
// empty entry gives 0xFF in all four bytes.
std::array<uint8_t, 4> PackPassword(const QString& entry);

// Blocks of 1024 bytes for an area from start to end: (end - start) / 1024 + 1, in 64 bits,
// rounded down; 0 when end lies before start.
int64_t AreaBlockCount(uint32_t start, uint32_t end);

struct ConnectRequest {
    uint8_t areaCommand = RadioCommand::kRecordingArea; // or kLogArea for the log window
    QString passwordSetting;                            // "recordpassword" as read now
    // Asks the operator for the password; std::nullopt when cancelled.
    std::function<std::optional<QString>()> askPassword;
    // Asked between the steps: true ends the connection there (the end command is sent) with
    // Cancelled, as a Stop pressed while a slow radio is being connected asks.
    std::function<bool()> stop = {};
};

enum class ConnectResult {
    Ok,
    OpenFailed,
    CommunicationFailed,
    Cancelled,
    WrongPassword,
    ReadFailed
};

// The message key the operator sees for a result; empty for Ok and Cancelled.
QString ConnectMessageKey(ConnectResult result);

// Runs the handshake: discovery and open, start, information items, password step, area
// layout, then the folder index and cluster table in 1024-byte blocks into index and table
// (each 65,536 bytes, filled with 0xFF first). info must be 1024 bytes and already reset by the
// caller. Every failure after the open has run EndConnection; the device is open only on Ok.
ConnectResult ConnectRadio(CPublicUsb& usb, std::span<uint8_t> info, std::span<uint8_t> index,
                           std::span<uint8_t> table, const ConnectRequest& request);
