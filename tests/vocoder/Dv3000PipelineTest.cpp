#include "sim/VocoderSimServer.h"
#include "vocoder/Dv3000Client.h"

#include <arpa/inet.h>
#include <atomic>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace Dv3000;

Frame NumberedFrame(int i) {
    Frame frame;
    for (size_t b = 0; b < frame.size(); ++b)
        frame[b] = uint8_t(i * 29 + int(b) * 7 + (i >> 4));
    return frame;
}

struct Decoded {
    bool ok = false;
    QString error;
    std::vector<Samples> samples;
    int mostInFlight = 0;
    int resent = 0;
    int duplicates = 0;
    bool orderCertain = false;
};

// Decodes frames 0..count-1 through the simulated vocoder at address.
Decoded DecodeThrough(const QString& address, int count, int window = 0, int timeoutMs = 2000) {
    Decoded d;
    QString error;
    auto transport = Dv3000Client::OpenTransport(address, 460800, &error);
    if (!transport) {
        d.error = error;
        return d;
    }
    Dv3000Client client(std::move(transport), std::chrono::milliseconds(timeoutMs));
    client.SetWindow(window);
    int next = 0;
    d.ok = client.Open() && client.DecodeStream({[&](Frame& frame) {
                                                     if (next == count)
                                                         return false;
                                                     frame = NumberedFrame(next++);
                                                     return true;
                                                 },
                                                 [&](const Samples& samples) {
                                                     d.samples.push_back(samples);
                                                     return true;
                                                 }});
    d.error = client.errorString();
    d.mostInFlight = client.MostInFlight();
    d.resent = client.Resent();
    d.duplicates = client.Duplicates();
    d.orderCertain = client.OrderCertain();
    return d;
}

void ExpectInOrder(const Decoded& d, int count) {
    ASSERT_TRUE(d.ok) << d.error.toStdString();
    ASSERT_EQ(int(d.samples.size()), count);
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(d.samples[size_t(i)], SimulatedVocoder::SamplesFor(NumberedFrame(i))) << i;
}

TEST(Dv3000PipelineTest, SeveralFramesInFlightAreAnsweredInOrderOverPtyAndUdp) {
    const VocoderSimServer::Timing paced{460800, 1.0, 0};
    const VocoderSimServer::Timing distant{460800, 1.0, 8.0};
    const struct {
        bool udp;
        VocoderSimServer::Timing timing;
        int window;
        int atLeastInFlight;
    } cases[] = {
        {false, {}, 0, 2},   {false, paced, 0, 2},  {false, {}, 1, 1}, {true, {}, 0, 2},
        {true, paced, 0, 3}, {true, distant, 0, 4}, {true, {}, 5, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.udp ? "udp" : "pty") << " delay " << c.timing.delayMs
                                        << " baud " << c.timing.baud << " window " << c.window);
        VocoderSimServer sim({}, c.timing);
        ASSERT_TRUE(c.udp ? sim.ListenUdp(0) : sim.ListenPty()) << sim.errorString().toStdString();
        ASSERT_TRUE(sim.Start());
        const Decoded d = DecodeThrough(sim.Address(), 100, c.window);
        ExpectInOrder(d, 100);
        EXPECT_GE(d.mostInFlight, c.atLeastInFlight);
        EXPECT_EQ(d.resent, 0);
        if (!c.udp) { // the chip's queue holds one frame besides the one it works on
            EXPECT_LE(sim.MaxFramesHeld(), Dv3000Client::kSerialWindow);
        }
    }
}

TEST(Dv3000PipelineTest, LostDatagramsAreSentAgainAndNothingComesTwiceOrOutOfOrder) {
    // Datagram 0 is the product ID request, 1 the rate request, then frames and markers.
    const struct {
        VocoderSimServer::Losses losses;
        const char* what;
    } cases[] = {
        {{{0}, {}}, "the product ID request"},
        {{{5}, {}}, "a voice frame on its way"},
        {{{}, {6}}, "a speech answer on its way back"},
        {{{10}, {3}}, "a marker and a speech answer"},
        {{{2, 3, 4}, {20, 21}}, "several in a row"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VocoderSimServer sim({}, {460800, 0.5, 1.0}, c.losses);
        ASSERT_TRUE(sim.ListenUdp(0) && sim.Start());
        const Decoded d = DecodeThrough(sim.Address(), 60, 0, 800);
        ExpectInOrder(d, 60);
        EXPECT_GT(d.resent, 0);
    }
}

TEST(Dv3000PipelineTest, AVocoderThatStopsMidStreamFailsWithinItsWaitsAndGivesNoMore) {
    for (const bool udp : {false, true}) {
        SCOPED_TRACE(udp ? "udp" : "pty");
        VocoderSimServer sim({.answerFrames = 30}, {460800, 0.5, 0});
        ASSERT_TRUE(udp ? sim.ListenUdp(0) : sim.ListenPty());
        ASSERT_TRUE(sim.Start());
        const auto start = std::chrono::steady_clock::now();
        const Decoded d = DecodeThrough(sim.Address(), 100, 0, 200);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_FALSE(d.ok);
        EXPECT_TRUE(d.error.contains("did not answer the voice frame within 200 ms"))
            << d.error.toStdString();
        // Whatever was handed over is the start of the file, in order, and no more than answered.
        ASSERT_LE(d.samples.size(), 30u);
        for (size_t i = 0; i < d.samples.size(); ++i)
            EXPECT_EQ(d.samples[i], SimulatedVocoder::SamplesFor(NumberedFrame(int(i))));
        EXPECT_LT(took, std::chrono::seconds(10));
    }
}

// A UDP peer between the client and the simulated vocoder that mangles the answers on their way
// back: it swaps two answers, or sends one twice. Answers 0 and 1 (product ID, rate) pass.
class ManglingRelay {
  public:
    enum class Mode {
        SwapAny,        // every 7th answer changes places with the one after it, markers too
        SwapSpeechOnly, // two speech answers in a row change places; markers keep their place
        DuplicateFifth, // every 5th answer comes twice
    };
    ManglingRelay(const QString& server, Mode mode) : m_mode(mode) {
        m_client = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        m_server = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_client, reinterpret_cast<sockaddr*>(&local), sizeof local);
        socklen_t length = sizeof local;
        ::getsockname(m_client, reinterpret_cast<sockaddr*>(&local), &length);
        m_address = QStringLiteral("127.0.0.1:%1").arg(ntohs(local.sin_port));
        sockaddr_in remote{};
        remote.sin_family = AF_INET;
        remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        remote.sin_port = htons(uint16_t(server.section(':', 1).toInt()));
        ::connect(m_server, reinterpret_cast<sockaddr*>(&remote), sizeof remote);
        m_thread = std::thread([this] { Run(); });
    }
    ~ManglingRelay() {
        m_stop = true;
        m_thread.join();
        ::close(m_client);
        ::close(m_server);
    }
    QString Address() const { return m_address; }
    int Mangled() const { return m_mangled; }

  private:
    using Datagram = std::vector<uint8_t>;
    void ToClient(const Datagram& d) {
        ::sendto(m_client, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&m_peer),
                 sizeof m_peer);
    }
    static bool Speech(const Datagram& d) { return d.size() > 3 && d[3] == 2; }
    void Answer(const Datagram& d) {
        const int n = m_answers++;
        if (m_held) {
            const bool swap = m_mode == Mode::SwapAny || Speech(d);
            if (swap) {
                ToClient(d);
                ++m_mangled;
            }
            ToClient(*m_held);
            if (!swap)
                ToClient(d);
            m_held.reset();
            return;
        }
        if (n >= 2 && ((m_mode == Mode::SwapAny && n % 7 == 3) ||
                       (m_mode == Mode::SwapSpeechOnly && Speech(d)))) {
            m_held = d;
            return;
        }
        ToClient(d);
        if (m_mode == Mode::DuplicateFifth && n >= 2 && n % 5 == 0) {
            ToClient(d);
            ++m_mangled;
        }
    }
    void Run() {
        while (!m_stop) {
            pollfd fds[2] = {{m_client, POLLIN, 0}, {m_server, POLLIN, 0}};
            // An answer held for longer than this goes on alone, so nothing waits for ever.
            if (::poll(fds, 2, 5) == 0 && m_held) {
                ToClient(*m_held);
                m_held.reset();
            }
            uint8_t buffer[2048];
            if (fds[0].revents & POLLIN) {
                socklen_t length = sizeof m_peer;
                const ssize_t n = ::recvfrom(m_client, buffer, sizeof buffer, 0,
                                             reinterpret_cast<sockaddr*>(&m_peer), &length);
                if (n > 0)
                    ::send(m_server, buffer, size_t(n), 0);
            }
            if (fds[1].revents & POLLIN) {
                const ssize_t n = ::recv(m_server, buffer, sizeof buffer, 0);
                if (n > 0)
                    Answer(Datagram(buffer, buffer + n));
            }
        }
    }

    Mode m_mode;
    int m_client = -1, m_server = -1;
    sockaddr_in m_peer{};
    QString m_address;
    std::optional<Datagram> m_held;
    int m_answers = 0;
    std::atomic<int> m_mangled{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Answers that come twice, or change places across a marker, are seen: the file is decoded in
// order, the rest of it with one frame in flight. Speech answers that change places within an
// epoch cannot be seen; with window=1 there is nothing in flight to change places with.
TEST(Dv3000PipelineTest, AReorderingOrDuplicatingServerGivesNothingOutOfOrder) {
    using Mode = ManglingRelay::Mode;
    const struct {
        Mode mode;
        int window;
        const char* what;
    } cases[] = {
        {Mode::SwapAny, 0, "answers swapped across markers"},
        {Mode::DuplicateFifth, 0, "every fifth answer twice"},
        {Mode::SwapSpeechOnly, 1, "speech answers swapped, one frame in flight"},
        {Mode::DuplicateFifth, 1, "every fifth answer twice, one frame in flight"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VocoderSimServer sim({}, {460800, 0.2, 0.5});
        ASSERT_TRUE(sim.ListenUdp(0) && sim.Start());
        ManglingRelay relay(sim.Address(), c.mode);
        const Decoded d = DecodeThrough(relay.Address(), 120, c.window, 1000);
        ExpectInOrder(d, 120);
        if (c.window == 0) {
            EXPECT_GT(relay.Mangled(), 0);
            EXPECT_TRUE(d.orderCertain);
        }
        if (c.mode == Mode::DuplicateFifth) {
            EXPECT_GT(d.duplicates + d.resent, 0);
        }
    }
}

// An address whose port cannot be one is refused as an address, not looked for as a file.
TEST(Dv3000PipelineTest, AnAddressWithABadPortIsNotTakenForASerialDevice) {
    for (const char* device : {"localhost:99999", "127.0.0.1:0", "host:port"}) {
        QString error;
        EXPECT_EQ(Dv3000Client::OpenTransport(device, 460800, &error), nullptr);
        EXPECT_TRUE(error.contains("is not a vocoder address")) << error.toStdString();
    }
}

} // namespace
