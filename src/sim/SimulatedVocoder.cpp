#include "SimulatedVocoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

using namespace Dv3000;

int SimulatedVocoder::PitchHz(const Frame& frame) {
    unsigned weighted = 0;
    for (size_t i = 0; i < frame.size(); ++i)
        weighted += unsigned(frame[i]) * unsigned(i + 1);
    return 200 + int(weighted % 1600);
}

Samples SimulatedVocoder::SamplesFor(const Frame& frame) {
    const double step = 2 * std::numbers::pi * PitchHz(frame) / 8000.0;
    Samples samples{};
    for (int i = 0; i < kSamplesPerFrame; ++i)
        samples[size_t(i)] = int16_t(std::lround(8000.0 * std::sin(step * i)));
    return samples;
}

std::vector<uint8_t> SimulatedVocoder::Receive(std::span<const uint8_t> bytes) {
    std::vector<uint8_t> out;
    for (const Reply& reply : ReceivePackets(bytes))
        out.insert(out.end(), reply.answer.begin(), reply.answer.end());
    return out;
}

std::vector<SimulatedVocoder::Reply>
SimulatedVocoder::ReceivePackets(std::span<const uint8_t> bytes) {
    std::vector<Reply> replies;
    m_reader.Feed(bytes);
    while (std::optional<Packet> packet = m_reader.Next())
        replies.push_back(Answer(*packet));
    if (m_reader.Bad())
        m_reader.Clear();
    return replies;
}

SimulatedVocoder::Reply SimulatedVocoder::Answer(const Packet& packet) {
    Reply reply;
    reply.requestBytes = kHeaderSize + packet.payload.size();
    reply.voice = packet.type == PacketType::Channel;
    if (m_silent || packet.payload.empty())
        return reply;
    std::vector<uint8_t> answer;
    if (packet.type == PacketType::Control && packet.payload[0] == kFieldProductId) {
        std::vector<uint8_t> payload{kFieldProductId};
        payload.insert(payload.end(), kProductId, kProductId + std::strlen(kProductId) + 1);
        answer = Encode(PacketType::Control, payload);
    } else if (packet.type == PacketType::Control && packet.payload[0] == kFieldVersion) {
        std::vector<uint8_t> payload{kFieldVersion};
        payload.insert(payload.end(), kVersion, kVersion + std::strlen(kVersion) + 1);
        answer = Encode(PacketType::Control, payload);
    } else if (packet.type == PacketType::Control && packet.payload[0] == kFieldRateP) {
        const std::span<const uint8_t> words = RateWords3600x2450();
        const bool known = packet.payload.size() == 1 + words.size() &&
                           std::equal(words.begin(), words.end(), packet.payload.begin() + 1);
        const uint8_t payload[] = {kFieldRateP, uint8_t(known ? 0 : 1)};
        answer = Encode(PacketType::Control, payload);
    } else if (packet.type == PacketType::Channel && packet.payload.size() == kChannelPayload &&
               packet.payload[0] == kFieldChannelData && packet.payload[1] == kFrameBits) {
        if (m_knobs.answerFrames >= 0 && m_frames >= m_knobs.answerFrames) {
            m_silent = true;
            return reply;
        }
        Frame frame;
        std::copy_n(packet.payload.begin() + 2, kFrameBytes, frame.begin());
        answer = SpeechPacket(SamplesFor(frame));
        if (m_frames == m_knobs.cutFrame) {
            answer.resize(answer.size() / 2);
            m_silent = true;
        }
        ++m_frames;
    } else {
        return reply;
    }
    if (m_knobs.strayByte)
        reply.answer.push_back(0xA5);
    reply.answer.insert(reply.answer.end(), answer.begin(), answer.end());
    return reply;
}
