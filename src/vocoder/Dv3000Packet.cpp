#include "Dv3000Packet.h"

#include <algorithm>

namespace Dv3000 {

namespace {

// Six 16-bit rate control words, most significant byte first.
constexpr std::array<uint8_t, 12> kRate3600x2450 = {0x04, 0x31, 0x07, 0x54, 0x24, 0x00,
                                                    0x00, 0x00, 0x00, 0x00, 0x6F, 0x48};

} // namespace

std::vector<uint8_t> Encode(PacketType type, std::span<const uint8_t> payload) {
    std::vector<uint8_t> packet;
    packet.reserve(kHeaderSize + payload.size());
    packet.push_back(kStartByte);
    packet.push_back(uint8_t(payload.size() >> 8));
    packet.push_back(uint8_t(payload.size()));
    packet.push_back(uint8_t(type));
    packet.insert(packet.end(), payload.begin(), payload.end());
    return packet;
}

std::vector<uint8_t> ProductIdRequest() {
    const uint8_t field = kFieldProductId;
    return Encode(PacketType::Control, std::span(&field, 1));
}

std::span<const uint8_t> RateWords3600x2450() {
    return kRate3600x2450;
}

std::vector<uint8_t> RateRequest3600x2450() {
    std::vector<uint8_t> payload{kFieldRateP};
    payload.insert(payload.end(), kRate3600x2450.begin(), kRate3600x2450.end());
    return Encode(PacketType::Control, payload);
}

std::vector<uint8_t> ChannelPacket(const Frame& frame) {
    std::array<uint8_t, kChannelPayload> payload{kFieldChannelData, uint8_t(kFrameBits)};
    std::copy(frame.begin(), frame.end(), payload.begin() + 2);
    return Encode(PacketType::Channel, payload);
}

std::vector<uint8_t> SpeechPacket(const Samples& samples) {
    std::array<uint8_t, kSpeechPayload> payload{kFieldSpeechData, uint8_t(kSamplesPerFrame)};
    for (size_t i = 0; i < samples.size(); ++i) {
        payload[2 + 2 * i] = uint8_t(uint16_t(samples[i]) >> 8);
        payload[3 + 2 * i] = uint8_t(uint16_t(samples[i]));
    }
    return Encode(PacketType::Speech, payload);
}

Frame PackFrame(std::span<const uint8_t, kFrameBits> bits) {
    Frame frame{};
    for (size_t i = 0; i < bits.size(); ++i)
        frame[i / 8] = uint8_t(frame[i / 8] | ((bits[i] & 1) << (7 - i % 8)));
    return frame;
}

void PacketReader::Feed(std::span<const uint8_t> bytes) {
    if (m_pos > 0 && m_pos == m_buffer.size()) {
        m_buffer.clear();
        m_pos = 0;
    }
    m_buffer.insert(m_buffer.end(), bytes.begin(), bytes.end());
}

std::optional<Packet> PacketReader::Next() {
    if (m_bad)
        return std::nullopt;
    const auto start = std::find(m_buffer.begin() + ptrdiff_t(m_pos), m_buffer.end(), kStartByte);
    const size_t at = size_t(start - m_buffer.begin());
    m_skipped += at - m_pos;
    m_pos = at;
    if (Pending() < kHeaderSize)
        return std::nullopt;
    const size_t length = size_t(m_buffer[m_pos + 1]) << 8 | m_buffer[m_pos + 2];
    if (length > kMaxPayload) {
        m_bad = true;
        return std::nullopt;
    }
    if (Pending() < kHeaderSize + length)
        return std::nullopt;
    Packet packet;
    packet.type = PacketType(m_buffer[m_pos + 3]);
    const auto first = m_buffer.begin() + ptrdiff_t(m_pos + kHeaderSize);
    packet.payload.assign(first, first + ptrdiff_t(length));
    m_pos += kHeaderSize + length;
    if (m_pos == m_buffer.size()) {
        m_buffer.clear();
        m_pos = 0;
    }
    return packet;
}

void PacketReader::Clear() {
    m_buffer.clear();
    m_pos = 0;
    m_bad = false;
}

} // namespace Dv3000
