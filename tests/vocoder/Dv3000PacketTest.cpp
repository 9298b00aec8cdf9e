#include "vocoder/Dv3000Packet.h"

#include <gtest/gtest.h>

namespace {

TEST(Dv3000PacketTest, ReaderSkipsStrayBytesAndRejectsImpossibleLengths) {
    const std::vector<uint8_t> speech = Dv3000::SpeechPacket({});
    std::vector<uint8_t> line = {0x00, 0xFF};
    line.insert(line.end(), speech.begin(), speech.end());
    Dv3000::PacketReader reader;
    // Byte by byte, as a slow serial line delivers it.
    std::optional<Dv3000::Packet> packet;
    for (const uint8_t byte : line) {
        ASSERT_FALSE(packet);
        reader.Feed(std::span(&byte, 1));
        packet = reader.Next();
    }
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->type, Dv3000::PacketType::Speech);
    EXPECT_EQ(packet->payload.size(), Dv3000::kSpeechPayload);
    EXPECT_EQ(reader.Skipped(), 2u);

    const uint8_t huge[] = {0x61, 0xFF, 0xFF, 0x02};
    reader.Feed(huge);
    EXPECT_FALSE(reader.Next());
    EXPECT_TRUE(reader.Bad());

    EXPECT_EQ(Dv3000::RateRequest3600x2450(),
              (std::vector<uint8_t>{0x61, 0x00, 0x0D, 0x00, 0x0A, 0x04, 0x31, 0x07, 0x54, 0x24,
                                    0x00, 0x00, 0x00, 0x00, 0x00, 0x6F, 0x48}));
    EXPECT_EQ(Dv3000::ProductIdRequest(), (std::vector<uint8_t>{0x61, 0x00, 0x01, 0x00, 0x30}));
    const uint8_t bits[72] = {1, 0, 0, 0, 0, 0, 0, 1, 0, 1};
    EXPECT_EQ(Dv3000::PackFrame(bits), (Dv3000::Frame{0x81, 0x40, 0, 0, 0, 0, 0, 0, 0}));
}

} // namespace
