#pragma once

#include "SimulatedVocoder.h"

#include <QString>
#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <thread>

// How fast the simulated hardware answers.
struct VocoderTiming {
    int baud = 0;       // 0: no line pacing
    double chipMs = 0;  // per voice frame
    double delayMs = 0; // one way, UDP only
};

// Datagrams lost on the way, counted from 0 over the server's life (UDP only).
struct VocoderLosses {
    std::set<int> incoming; // never reach the chip
    std::set<int> outgoing; // answers never reach the client
};

// Puts a SimulatedVocoder where Convert looks for a real one: on a pseudo-terminal (as a USB
// dongle appears) or on a loopback UDP port (as an AMBEserver). Runs in the foreground (Run) or
// on a thread of its own (Start); Stop ends either.
//
// With Timing it answers no sooner than the hardware would: every packet crosses a serial line
// of the given rate (10 bits a byte) each way, the chip works on one voice frame at a time, and
// over UDP each datagram spends the network delay on the way. An AMBEserver keeps what it
// receives in its own queue, so over UDP the chip's queue is unbounded; on a serial line what
// the client may send ahead is its own affair, and MaxFramesHeld tells a test what it did.
class VocoderSimServer {
  public:
    using Clock = std::chrono::steady_clock;

    using Timing = VocoderTiming;
    // Dongle timing: an AMBE-3000 on a 460,800-baud line.
    static constexpr Timing kDongle = {460800, 2.0, 0.0};

    using Losses = VocoderLosses;

    explicit VocoderSimServer(SimulatedVocoder::Knobs knobs = {}, Timing timing = {},
                              Losses losses = {});
    ~VocoderSimServer();
    VocoderSimServer(const VocoderSimServer&) = delete;
    VocoderSimServer& operator=(const VocoderSimServer&) = delete;

    bool ListenUdp(uint16_t port); // 127.0.0.1; 0 takes a free port
    bool ListenPty();
    // What to give Convert as its device: "127.0.0.1:PORT" or the pseudo-terminal's path.
    QString Address() const { return m_address; }
    QString errorString() const { return m_error; }

    void Run(); // until Stop()
    bool Start();
    // Safe from a signal handler as far as the foreground Run goes.
    void Stop();

    // The most voice frames the chip held at once: arrived, and their answer not yet all sent.
    int MaxFramesHeld() const { return m_maxHeld; }
    int DatagramsReceived() const { return m_datagramsIn; }

  private:
    // One client's line and chip: when each is free next, and the frames the chip holds.
    struct Link {
        explicit Link(SimulatedVocoder chip) : vocoder(std::move(chip)) {}
        SimulatedVocoder vocoder;
        Clock::time_point inFree{}, chipFree{}, outFree{};
        std::deque<Clock::time_point> held; // when each held frame's answer is all sent
    };
    struct Delivery {
        std::vector<uint8_t> bytes;
        std::string peer; // UDP: the sockaddr; empty on the pty
    };

    void Serve();
    void Schedule(Link& link, const std::string& peer, std::span<const uint8_t> bytes,
                  Clock::time_point arrived);
    void Deliver(const Delivery& delivery);
    Clock::duration LineTime(size_t bytes) const;

    SimulatedVocoder::Knobs m_knobs;
    Timing m_timing;
    Losses m_losses;
    int m_fd = -1;
    int m_keepSlave = -1; // the pseudo-terminal's own end, held so the line never hangs up
    int m_wake[2] = {-1, -1};
    bool m_udp = false;
    QString m_address;
    QString m_error;
    std::thread m_thread;
    Link m_serial;
    std::map<std::string, Link> m_peers;
    std::multimap<Clock::time_point, Delivery> m_due;
    int m_datagramsOut = 0;
    std::atomic<int> m_datagramsIn{0};
    std::atomic<int> m_maxHeld{0};
};
