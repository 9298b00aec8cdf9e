#pragma once

#include "Dv3000Packet.h"
#include "Dv3000Transport.h"

#include <QString>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>

// Decodes 3600x2450 voice frames on an AMBE-3000 vocoder: on Open the product ID request (the
// answer must name an AMBE-3000 chip) and the rate request; then one channel packet out and one
// speech packet back per frame, several frames in flight. Every wait ends after the timeout; an
// answer of the wrong type or length is an error, never a crash or a hang.
class Dv3000Client {
  public:
    using Clock = Dv3000Transport::Clock;

    // Where DecodeStream takes its frames from and gives their samples to, in order. next: false
    // when there are no more frames; take: false ends the decode early (a write failure, a stop).
    struct Stream {
        std::function<bool(Dv3000::Frame&)> next;
        std::function<bool(const Dv3000::Samples&)> take;
    };

    // A chip on a serial line queues one frame while it works on another; more would be lost.
    static constexpr int kSerialWindow = 2;
    // Over a network the window follows the round trip, up to this many frames.
    static constexpr int kMaxWindow = 32;
    // The most frames between two markers over a network (see DecodeDatagrams).
    static constexpr int kEpochFrames = 16;
    // Sends of one frame over a network before the file fails.
    static constexpr int kMaxSends = 4;

    Dv3000Client(std::unique_ptr<Dv3000Transport> transport, std::chrono::milliseconds timeout);

    // Frames in flight: 0 adapts to the link (the default), otherwise fixed; a serial line never
    // gets more than kSerialWindow.
    void SetWindow(int frames) { m_fixedWindow = frames; }

    bool Open();
    bool Decode(const Dv3000::Frame& frame, Dv3000::Samples& samples);
    // True when every frame has been decoded and taken, or take asked to end (errorString() empty).
    bool DecodeStream(const Stream& stream);
    QString errorString() const { return m_error; }
    QString ProductId() const { return m_productId; }
    // The most frames that were in flight at once, and the datagrams sent again.
    int MostInFlight() const { return m_mostInFlight; }
    int Resent() const { return m_resent; }
    // Over a network: answers that came twice and were dropped, and whether the decode went on
    // with one frame in flight (after answers came out of step).
    int Duplicates() const { return m_duplicates; }
    bool OrderCertain() const { return m_orderCertain; }

    // Opens a serial device or, for "host:port", a UDP link to an AMBEserver. On failure, the
    // transport's errorString() goes to error (when given).
    static std::unique_ptr<Dv3000Transport> OpenTransport(const QString& device, int baud,
                                                          QString* error = nullptr);

  private:
    enum class Wait { Packet, Timeout, Failed };
    struct Epoch {
        int frames = 0;
        bool versionMarker = false; // the marker is a version request, else a product ID request
        bool closed = false;        // its marker is sent
        Clock::time_point markerSent{};
    };

    bool Drain(Clock::duration quiet);
    bool Exchange(const std::vector<uint8_t>& request, Dv3000::PacketType expectType,
                  const char* what, Dv3000::Packet& reply);
    bool Send(const std::vector<uint8_t>& bytes);
    // The next packet that is not a ready announcement, waiting until the deadline.
    Wait NextPacket(Dv3000::Packet& packet, Clock::time_point deadline);
    bool NoAnswer(const char* what, std::chrono::milliseconds waited);
    bool SpeechSamples(const Dv3000::Packet& packet, Dv3000::Samples& samples);
    bool DecodeSerial(const Stream& stream, int window);
    bool DecodeDatagrams(const Stream& stream);
    // Over a network: sends frames and markers while the window has room.
    bool Fill(const Stream& stream, bool& sourceEnded);
    bool CloseEpoch();
    // Waits for the network to go quiet, then sends again every frame not yet taken.
    bool Resync();
    void LearnTiming(Clock::time_point sent, Clock::time_point answered, bool pipelineBusy);
    int Window() const;
    Clock::duration ResendWait() const;
    Clock::duration Pace() const;
    bool Fail(const QString& error);

    std::unique_ptr<Dv3000Transport> m_transport;
    std::chrono::milliseconds m_timeout;
    Dv3000::PacketReader m_reader;
    std::vector<uint8_t> m_incoming;
    QString m_error;
    QString m_productId;
    int m_fixedWindow = 0;
    int m_mostInFlight = 0;
    int m_resent = 0;
    int m_duplicates = 0;
    bool m_mismatch = false;     // the last resync was for answers out of step, not for silence
    bool m_orderCertain = false; // one frame in flight from now on

    // DecodeDatagrams' state: the frames sent and not yet taken with their send times, the
    // epochs they form, and the samples of the oldest epoch received so far.
    std::deque<Dv3000::Frame> m_kept;
    std::deque<Clock::time_point> m_sentAt;
    std::deque<Epoch> m_epochs;
    std::vector<Dv3000::Samples> m_got;
    size_t m_sent = 0; // frames of m_kept on the wire (the rest wait to be sent again)
    bool m_nextVersionMarker = false;
    int m_epochLimit = 1;
    int m_sends = 1; // sends of the oldest frame not yet taken
    // What the link has shown: its quietest round trip, the time between answers when the
    // pipeline is full, and the product ID request's round trip until a frame has shown one.
    Clock::duration m_rttMin = Clock::duration::max();
    Clock::duration m_gap{};
    Clock::duration m_openRtt{};
    Clock::time_point m_lastAnswer{};
    Clock::time_point m_lastSend{};
};
