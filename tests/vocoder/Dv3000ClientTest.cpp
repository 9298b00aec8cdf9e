#include "vocoder/Dv3000Client.h"

#include <deque>
#include <gtest/gtest.h>

namespace {

using namespace Dv3000;

// Answers each packet sent with the next scripted reply; no reply is a timeout.
class ScriptedTransport : public Dv3000Transport {
  public:
    explicit ScriptedTransport(std::deque<std::vector<uint8_t>> replies, std::vector<uint8_t>* sent)
        : m_replies(std::move(replies)), m_sent(sent) {}
    bool Send(std::span<const uint8_t> bytes, Clock::time_point) override {
        m_sent->insert(m_sent->end(), bytes.begin(), bytes.end());
        if (!m_replies.empty()) {
            m_pending = std::move(m_replies.front());
            m_replies.pop_front();
        }
        return true;
    }
    bool Receive(std::vector<uint8_t>& into, Clock::time_point) override {
        if (m_pending.empty())
            return false;
        into.insert(into.end(), m_pending.begin(), m_pending.end());
        m_pending.clear();
        return true;
    }
    QString Describe() const override { return QStringLiteral("script"); }

  private:
    std::deque<std::vector<uint8_t>> m_replies;
    std::vector<uint8_t> m_pending;
    std::vector<uint8_t>* m_sent;
};

std::vector<uint8_t> Control(std::vector<uint8_t> payload) {
    return Encode(PacketType::Control, payload);
}

std::vector<uint8_t> ProductReply(const char* name) {
    std::vector<uint8_t> payload{kFieldProductId};
    payload.insert(payload.end(), name, name + std::strlen(name) + 1);
    return Control(payload);
}

const std::vector<uint8_t> kRateOk = Control({kFieldRateP, 0});

Dv3000Client ClientWith(std::deque<std::vector<uint8_t>> replies, std::vector<uint8_t>& sent) {
    return Dv3000Client(std::make_unique<ScriptedTransport>(std::move(replies), &sent),
                        std::chrono::milliseconds(50));
}

TEST(Dv3000ClientTest, OpensDecodesAndPutsTheRightPacketsOnTheLine) {
    Samples samples{};
    samples[0] = -2;
    samples[159] = 0x1234;
    std::vector<uint8_t> sent;
    // A stale answer of a killed client and the ready announcement come before the product ID.
    std::vector<uint8_t> firstReply = SpeechPacket({});
    for (const auto& packet : {Control({kFieldReady}), ProductReply("AMBE3000R")})
        firstReply.insert(firstReply.end(), packet.begin(), packet.end());
    Dv3000Client client = ClientWith({firstReply, kRateOk, SpeechPacket(samples)}, sent);
    ASSERT_TRUE(client.Open()) << client.errorString().toStdString();
    EXPECT_EQ(client.ProductId(), "AMBE3000R");
    const Frame frame{1, 2, 3, 4, 5, 6, 7, 8, 9};
    Samples got{};
    ASSERT_TRUE(client.Decode(frame, got)) << client.errorString().toStdString();
    EXPECT_EQ(got, samples);

    std::vector<uint8_t> expected = ProductIdRequest();
    for (const auto& p : {RateRequest3600x2450(), ChannelPacket(frame)})
        expected.insert(expected.end(), p.begin(), p.end());
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(ChannelPacket(frame), (std::vector<uint8_t>{0x61, 0x00, 0x0B, 0x01, 0x01, 0x48, 1, 2,
                                                          3, 4, 5, 6, 7, 8, 9}));
}

TEST(Dv3000ClientTest, WrongAnswersAreErrorsNotCrashes) {
    const std::vector<uint8_t> shortSpeech =
        Encode(PacketType::Speech, std::vector<uint8_t>(100, 0));
    std::vector<uint8_t> half(2 + 160, 0);
    half[1] = 80; // a speech field that holds the 80 samples it counts
    const std::vector<uint8_t> halfSpeech = Encode(PacketType::Speech, half);
    const std::vector<uint8_t> garbage = {0x61, 0x7F, 0xFF, 0x02, 0x00};
    const struct {
        std::deque<std::vector<uint8_t>> replies;
        const char* says;
    } cases[] = {
        {{}, "did not answer the product ID request within 50 ms"},
        {{ProductReply("DVSI-OTHER")}, "is not an AMBE-3000 vocoder (it says \"DVSI-OTHER\")"},
        {{Control({kFieldProductId})}, "is not an AMBE-3000 vocoder"},
        {{Control({0x31})}, "gave no product ID"},
        {{ProductReply("AMBE3000R"), Control({kFieldRateP, 1})}, "refused the 3600x2450 rate"},
        {{ProductReply("AMBE3000R"), kRateOk, kRateOk},
         "answered the voice frame with a packet of type 0"},
        {{ProductReply("AMBE3000R"), kRateOk, shortSpeech},
         "answered a voice frame with a speech packet of 100 bytes instead of 322"},
        {{ProductReply("AMBE3000R"), kRateOk, halfSpeech},
         "answered a voice frame with 80 samples instead of 160"},
        {{ProductReply("AMBE3000R"), kRateOk, garbage}, "sends data that is not DV3000 packets"},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> sent;
        Dv3000Client client = ClientWith(c.replies, sent);
        Samples samples{};
        const bool ok = client.Open() && client.Decode(Frame{}, samples);
        EXPECT_FALSE(ok) << c.says;
        EXPECT_TRUE(client.errorString().contains(QLatin1String(c.says)))
            << client.errorString().toStdString();
    }
}

} // namespace
