#pragma once

#include "vocoder/Dv3000Packet.h"

#include <cstdint>
#include <span>
#include <vector>

// Answers the DV3000 packet protocol as an AMBE-3000 chip does: the product ID, the rate request
// and one speech packet per channel packet. It holds no vocoder: the "speech" of a frame is a
// plain sine tone whose pitch is computed from the frame's bits, so anyone can work out the
// samples of every frame (SamplesFor) and hear at once that the sound is synthetic.
class SimulatedVocoder {
  public:
    // Faults a test can ask for.
    struct Knobs {
        int answerFrames = -1;  // answer this many voice frames, then fall silent (-1: all)
        int cutFrame = -1;      // send half the answer to this voice frame (0-based), then nothing
        bool strayByte = false; // a stray byte on the line before every answer
    };

    SimulatedVocoder() = default;
    explicit SimulatedVocoder(Knobs knobs) : m_knobs(knobs) {}

    // One packet completed by the bytes taken, and what the chip sends back for it (possibly
    // nothing). The server paces each by its own size and kind.
    struct Reply {
        size_t requestBytes = 0;
        bool voice = false; // a channel packet: the chip works on it for its frame time
        std::vector<uint8_t> answer;
    };
    // Takes bytes from the line; returns the answers to every packet completed by them.
    std::vector<uint8_t> Receive(std::span<const uint8_t> bytes);
    std::vector<Reply> ReceivePackets(std::span<const uint8_t> bytes);

    static Dv3000::Samples SamplesFor(const Dv3000::Frame& frame);
    static int PitchHz(const Dv3000::Frame& frame);
    int FramesAnswered() const { return m_frames; }

    static constexpr const char* kProductId = "AMBE3000R";
    static constexpr const char* kVersion = "V120.E100.XXXX.C106.G514.R009.B0010411.C0020208";

  private:
    Reply Answer(const Dv3000::Packet& packet);

    Knobs m_knobs;
    Dv3000::PacketReader m_reader;
    int m_frames = 0;
    bool m_silent = false;
};
