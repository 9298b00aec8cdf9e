#include "sim/VocoderSimServer.h"
#include "vocoder/Dv3000Client.h"

#include <gtest/gtest.h>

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

} // namespace
