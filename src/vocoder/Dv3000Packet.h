#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The DV3000 packet protocol that AMBE-3000 vocoder chips speak on a serial line or through an
// AMBEserver over UDP: a start byte 0x61, the payload length (big-endian, 16 bits, not counting
// the type byte), a type byte and the payload. Only what decoding 3600x2450 voice needs.
namespace Dv3000 {

inline constexpr uint8_t kStartByte = 0x61;
inline constexpr size_t kHeaderSize = 4; // start, length (2), type

enum class PacketType : uint8_t { Control = 0, Channel = 1, Speech = 2 };

// Fields of control packets.
inline constexpr uint8_t kFieldRateP = 0x0A;
inline constexpr uint8_t kFieldProductId = 0x30;
inline constexpr uint8_t kFieldVersion = 0x31;
inline constexpr uint8_t kFieldReady = 0x39; // sent unasked after a reset
// Fields of channel and speech packets.
inline constexpr uint8_t kFieldChannelData = 0x01;
inline constexpr uint8_t kFieldSpeechData = 0x00;

inline constexpr int kFrameBits = 72; // one 20 ms voice frame at rate 3600x2450
inline constexpr size_t kFrameBytes = 9;
inline constexpr int kSamplesPerFrame = 160; // 20 ms at 8 kHz
// Channel packet: field, bit count, 9 bytes. Speech packet: field, sample count, 160 samples.
inline constexpr size_t kChannelPayload = 2 + kFrameBytes;
inline constexpr size_t kSpeechPayload = 2 + 2 * kSamplesPerFrame;
// No packet of this protocol is longer; a larger length field means a damaged or foreign stream.
inline constexpr size_t kMaxPayload = 1024;

using Frame = std::array<uint8_t, kFrameBytes>;
using Samples = std::array<int16_t, kSamplesPerFrame>;

struct Packet {
    PacketType type = PacketType::Control;
    std::vector<uint8_t> payload;
};

std::vector<uint8_t> Encode(PacketType type, std::span<const uint8_t> payload);

std::vector<uint8_t> ProductIdRequest();
// Rate parameters of the 3600x2450 AMBE+2 mode (voice 2450 bit/s plus FEC to 3600 bit/s).
std::vector<uint8_t> RateRequest3600x2450();
std::vector<uint8_t> ChannelPacket(const Frame& frame);
std::vector<uint8_t> SpeechPacket(const Samples& samples);

// The rate words as the chip expects them in the RATEP control field.
std::span<const uint8_t> RateWords3600x2450();

// Reads packets out of a byte stream. Bytes before a start byte are skipped (and counted), so a
// stray byte on the line costs nothing; a length above kMaxPayload makes the stream bad.
class PacketReader {
  public:
    void Feed(std::span<const uint8_t> bytes);
    std::optional<Packet> Next();
    bool Bad() const { return m_bad; }
    size_t Skipped() const { return m_skipped; }
    size_t Pending() const { return m_buffer.size() - m_pos; }
    void Clear();

  private:
    std::vector<uint8_t> m_buffer;
    size_t m_pos = 0;
    size_t m_skipped = 0;
    bool m_bad = false;
};

// Packs 72 one-bit bytes (each 0 or 1) into 9 bytes, most significant bit first.
Frame PackFrame(std::span<const uint8_t, kFrameBits> bits);

} // namespace Dv3000
