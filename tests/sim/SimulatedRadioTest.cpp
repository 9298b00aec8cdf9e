#include "device/Bytes.h"
#include "oplog/LogImage.h"
#include "support/SimFixtures.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

using Model = RadioBuildOptions::Model;

TEST(SimulatedRadio, AnswersInformationItemsAndDfuSeBlocks) {
    SimRadioImage image;
    image.item2 = {'V', 1, 2, 3};
    std::vector<uint8_t> bytes(4096);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i / 1024 + 1);
    image.Write(0x20000000, bytes.data(), bytes.size());
    SimRig rig(image);
    rig.usb->FindDevice();
    ASSERT_TRUE(rig.usb->OpenDevice());
    uint8_t answer[4];
    ASSERT_TRUE(ReadInfoItem(*rig.usb, 0x02, answer, 4));
    EXPECT_EQ(answer[0], 'V');
    EXPECT_EQ(answer[3], 3);
    ASSERT_TRUE(SetReadAddress(*rig.usb, 0x20000000));
    uint8_t block[1024];
    ASSERT_TRUE(rig.usb->ReadBlock(block, 1024, 4)); // block n is address + (n - 2) * length
    EXPECT_EQ(block[0], 3);
    ASSERT_TRUE(rig.usb->ReadBlock(block, 1024, 6)); // past the region: erased flash
    EXPECT_EQ(block[0], 0xFF);
    const auto commands = rig.radio->Commands();
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[1], (std::vector<uint8_t>{0x21, 0x00, 0x00, 0x00, 0x20}));
}

TEST(SimulatedRadio, BehaviourKnobs) {
    const uint8_t cmd[2] = {0x91, 0x01};
    {
        SimRadioImage image;
        image.behaviour.busyPolls = 3;
        SimRig rig(image);
        rig.usb->FindDevice();
        ASSERT_TRUE(rig.usb->OpenDevice());
        rig.radio->ClearRecord();
        ASSERT_TRUE(rig.usb->SendCommand(cmd, 2));
        EXPECT_EQ(rig.radio->GetCounters().statusRequests, 4u); // three busy answers, then idle
    }
    {
        SimRadioImage image;
        image.behaviour.neverIdle = true;
        SimRig rig(image);
        rig.usb->FindDevice();
        ASSERT_TRUE(rig.usb->OpenDevice());
        EXPECT_FALSE(rig.usb->SendCommand(cmd, 2));
        EXPECT_FALSE(rig.radio->IsOpen());
    }
    {
        SimRadioImage image;
        image.behaviour.failTransfer = 2;
        SimRig rig(image);
        rig.usb->FindDevice();
        ASSERT_TRUE(rig.usb->OpenDevice());
        EXPECT_TRUE(rig.usb->SendCommand(cmd, 2));
        EXPECT_FALSE(rig.usb->SendCommand(cmd, 2));
        EXPECT_FALSE(rig.radio->IsOpen());
    }
    {
        SimRadioImage image;
        image.behaviour.pollTimeoutMs = 250;
        SimRig rig(image);
        std::vector<uint32_t> slept;
        rig.usb->SetSleep([&](uint32_t ms) { slept.push_back(ms); });
        rig.usb->FindDevice();
        ASSERT_TRUE(rig.usb->OpenDevice());
        ASSERT_TRUE(rig.usb->SendCommand(cmd, 2));
        EXPECT_EQ(slept, std::vector<uint32_t>{250});
    }
}

TEST(SimulatedRadio, PlayControlReadinessAndDrain) {
    SimRadioImage image;
    image.behaviour.readiness = {0, 0, 1};
    image.behaviour.pendingDrain = 500;
    SimRig rig(image);
    rig.usb->FindDevice();
    ASSERT_TRUE(rig.usb->OpenDevice());
    ASSERT_TRUE(SendRadioCommand(*rig.usb, 0x91, 0x40));
    const uint8_t audio[3 + 540] = {0xD8, 0x1C, 0x02};
    ASSERT_TRUE(rig.usb->SendCommand(audio, sizeof audio));
    uint8_t status[6];
    std::vector<int> readiness;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(ReadInfoItem(*rig.usb, 0x40, status, 6));
        readiness.push_back(status[0]);
    }
    EXPECT_EQ(readiness, (std::vector<int>{0, 0, 1}));
    EXPECT_EQ(status[1], 1);                    // playing
    EXPECT_EQ((status[2] << 8) | status[3], 0); // 540 drained by 500 per question
    ASSERT_EQ(rig.radio->AudioBlocks().size(), 1u);
    EXPECT_EQ(rig.radio->AudioBlocks()[0].size(), 540u);
    ASSERT_TRUE(SendRadioCommand(*rig.usb, 0x91, 0x43));
    EXPECT_EQ(rig.radio->PlayState(), 2);
}

TEST(SimRadioImage, RoundTripThroughBuilderFilesAndLoader) {
    TestHome home;
    RadioBuildOptions o = Options(Model::Dmr4, 2, 3);
    o.password = "1234";
    SimRadioImage built;
    QString error;
    ASSERT_TRUE(BuildRadioImage(o, built, &error)) << error.toStdString();
    built.behaviour.busyPolls = 2;
    built.behaviour.readiness = {0, 1};
    built.behaviour.failReadAddress = 0x2E500040;
    const QString dir = home.File("radio");
    ASSERT_TRUE(built.Save(dir, &error)) << error.toStdString();
    SimRadioImage loaded;
    ASSERT_TRUE(SimRadioImage::Load(dir, loaded, &error)) << error.toStdString();
    EXPECT_EQ(loaded.InfoBlock(), built.InfoBlock());
    EXPECT_EQ(loaded.InfoBlock(true), built.InfoBlock(true));
    EXPECT_EQ(loaded.password, (std::array<uint8_t, 4>{0x12, 0x34, 0x99, 0x99}));
    EXPECT_EQ(loaded.regions, built.regions);
    EXPECT_EQ(loaded.behaviour.busyPolls, 2);
    EXPECT_EQ(loaded.behaviour.readiness, (std::vector<uint8_t>{0, 1}));
    EXPECT_EQ(loaded.behaviour.failReadAddress, 0x2E500040u);
}

TEST(SimRadioImage, HostileManifestsAreRefusedWithAReason) {
    TestHome home;
    const struct {
        const char* manifest;
        const char* reason;
    } rows[] = {
        {"not json", "not a JSON object"},
        {R"({"format":"other"})", "format"},
        {R"({"format":"quorvane-radio-image","password":"12"})", "password"},
        {R"({"format":"quorvane-radio-image","regions":[{"address":"0x10","file":"../x"}]})",
         "plain file name"},
        {R"({"format":"quorvane-radio-image","regions":[{"address":"zz","file":"a.bin"}]})",
         "address"},
        {R"({"format":"quorvane-radio-image","regions":[{"address":"0xFFFFFFFF","file":"a.bin"}]})",
         "32-bit"},
        {R"([{"format":"quorvane-radio-image"}])", "it holds an array"},
        {R"({"format":"quorvane-radio-image","regions":[{"address":1e30,"file":"a.bin"}]})",
         "address"},
        {R"({"format":"quorvane-radio-image","regions":[{"address":1.5,"file":"a.bin"}]})",
         "address"},
        {R"({"format":"quorvane-radio-image","regions":{}})", "\"regions\" must be an array"},
        {R"({"format":"quorvane-radio-image","regions":[7]})", "must be an object"},
        {R"({"format":"quorvane-radio-image","version":2})", "version"},
        {R"({"format":"quorvane-radio-image","behaviour":{"transferDelayUs":1e30}})",
         "transferDelayUs"},
        {R"({"format":"quorvane-radio-image","behaviour":{"failTransfer":-1}})", "failTransfer"},
        {R"({"format":"quorvane-radio-image","behaviour":{"readiness":[300]}})", "readiness"},
        {R"({"format":"quorvane-radio-image","behaviour":{"analog":"yes"}})", "analog"},
        {R"({"format":"quorvane-radio-image","information":{"item2":"zz00zz00"}})", "item2"},
    };
    home.WriteFile("img/a.bin", QByteArray(16, '\1'));
    for (const auto& r : rows) {
        home.WriteFile("img/manifest.json", r.manifest);
        SimRadioImage image;
        QString error;
        EXPECT_FALSE(SimRadioImage::Load(home.File("img"), image, &error)) << r.manifest;
        EXPECT_TRUE(error.contains(QString::fromLatin1(r.reason))) << error.toStdString();
    }
    SimRadioImage image;
    QString error;
    EXPECT_FALSE(SimRadioImage::Load(home.File("absent"), image, &error));
}

// Region files and the manifest must be regular files inside the image directory; nothing
// is waited on or read without bound, and an empty region is simply empty.
TEST(SimRadioImage, RegionFilesAndManifestMustBeRegularFilesInTheDirectory) {
    TestHome home;
    const QString img = home.File("img");
    auto manifestFor = [](const char* file) {
        return QByteArray(R"({"format":"quorvane-radio-image","regions":[{"address":"0x100",)") +
               R"("file":")" + file + R"("}]})";
    };
    const struct {
        const char* name;
        std::function<void()> prepare;
        const char* reason; // empty: loads
    } cases[] = {
        {"link out", [&] { QFile::link("/etc/passwd", img + "/r.bin"); }, "leads out"},
        {"device", [&] { QFile::link("/dev/zero", img + "/r.bin"); }, "leads out"},
        {"fifo", [&] { mkfifo((img + "/r.bin").toLocal8Bit().constData(), 0600); },
         "not a regular file"},
        {"directory", [&] { QDir().mkpath(img + "/r.bin"); }, "not a regular file"},
        {"missing", [] {}, "no such file"},
        {"link inside",
         [&] {
             home.WriteFile("img/data.bin", "abc");
             QFile::link(img + "/data.bin", img + "/r.bin");
         },
         ""},
        {"empty region", [&] { home.WriteFile("img/r.bin", ""); }, ""},
        {"manifest fifo",
         [&] {
             QFile::remove(img + "/manifest.json");
             mkfifo((img + "/manifest.json").toLocal8Bit().constData(), 0600);
         },
         "not a regular file"},
        {"manifest over 16 MiB",
         [&] {
             home.WriteFile("img/manifest.json", manifestFor("r.bin") + QByteArray(16 << 20, ' '));
         },
         "larger than"},
    };
    for (const auto& c : cases) {
        QDir(img).removeRecursively();
        home.WriteFile("img/manifest.json", manifestFor("r.bin"));
        c.prepare();
        SimRadioImage image;
        QString error;
        const bool loaded = SimRadioImage::Load(img, image, &error);
        if (*c.reason == '\0') {
            EXPECT_TRUE(loaded) << c.name << ": " << error.toStdString();
            continue;
        }
        EXPECT_FALSE(loaded) << c.name;
        EXPECT_TRUE(error.contains(QString::fromLatin1(c.reason)))
            << c.name << ": " << error.toStdString();
    }
    SimRadioImage image;
    QString error;
    QDir(img).removeRecursively();
    home.WriteFile("img/manifest.json", manifestFor("r.bin"));
    home.WriteFile("img/r.bin", "");
    ASSERT_TRUE(SimRadioImage::Load(img, image, &error)) << error.toStdString();
    EXPECT_EQ(image.ReadByte(0x100), 0xFF);
}

TEST(SimRadioImage, WritesMergeRegionsAndGapsReadErased) {
    SimRadioImage image;
    const uint8_t a[4] = {1, 2, 3, 4}, b[4] = {5, 6, 7, 8};
    image.Write(100, a, 4);
    image.Write(200, b, 4);
    image.Write(102, b, 4); // overlaps the first, stays separate from the second
    uint8_t out[8];
    image.Read(100, out, 8);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8),
              (std::vector<uint8_t>{1, 2, 5, 6, 7, 8, 0xFF, 0xFF}));
    const std::vector<uint8_t> fill(96, 0);
    image.Write(104, fill.data(), fill.size()); // now reaches the second region: they merge
    EXPECT_EQ(image.regions.size(), 1u);
    EXPECT_EQ(image.ReadByte(200), 5);
    EXPECT_EQ(image.ReadByte(0xFFFFFFFF), 0xFF);
}

TEST(RadioBuilder, EveryModelConnectsAndListsItsFolders) {
    for (Model m :
         {Model::Dmr0, Model::Dmr1, Model::Dmr2, Model::Dmr3, Model::Dmr4, Model::Dpmr0}) {
        SimRig rig(Options(m, 3, 70 > 64 && (m == Model::Dmr0 || m == Model::Dpmr0) ? 70 : 4));
        ASSERT_EQ(rig.Connect(), ConnectResult::Ok) << int(m);
        EXPECT_EQ(rig.image->FolderListSlots().size(), 3u) << int(m);
        EXPECT_FALSE(rig.image->GetDeviceId().isEmpty());
        EXPECT_FALSE(rig.image->GetModelName().isEmpty());
    }
    SimRadioImage image;
    QString error;
    EXPECT_FALSE(BuildRadioImage(Options(Model::Dmr2, 1, 129), image, &error));
    EXPECT_FALSE(BuildRadioImage(Options(Model::Dpmr0, 129, 1), image, &error));
}

TEST(SimulatedRadio, LogLayoutAndEraseCommands) {
    SimRig rig(Options(Model::Dmr4, 2, 2));
    rig.usb->FindDevice();
    ASSERT_TRUE(rig.usb->OpenDevice());
    uint8_t layout[64];
    ASSERT_TRUE(ReadInfoItem(*rig.usb, 0x34, layout, 64));
    EXPECT_EQ(ReadU32(std::span(layout), 0), RadioLayout::kLogIndexAddress);
    EXPECT_EQ(layout[31], 4);
    ASSERT_TRUE(SendRadioCommand(*rig.usb, 0x91, 0x50));
    EndConnection(*rig.usb);
    ASSERT_EQ(rig.Connect(), ConnectResult::Ok);
    EXPECT_TRUE(rig.image->FolderListSlots().empty()); // the index is blank after an erase
}

TEST(RadioBuilder, Dmr4CarriesAnOperationLogWithATrack) {
    RadioBuildOptions o = Options(Model::Dmr4, 3, 1);
    o.logRecordsPerDay = 30;
    SimRadioImage image;
    ASSERT_TRUE(BuildRadioImage(o, image, nullptr));
    const auto info = image.InfoBlock(true);
    EXPECT_EQ(ReadU32(info, 76), RadioLayout::kLogIndexAddress);
    uint8_t slot[32];
    image.Read(RadioLayout::kLogIndexAddress + 32, slot, 32);
    const uint32_t first = ReadU32(std::span(slot), 0);
    ASSERT_GE(first, 1u);
    ASSERT_LE(first, 108u);
    EXPECT_EQ(ReadU32(std::span(slot), 8), 30u); // record count
    double lastLon = 0;
    int positions = 0;
    for (uint32_t j = 0; j < 30; ++j) {
        uint8_t r[64];
        image.Read(LogLayout::kDataStart + (first - 1) * LogLayout::kClusterBytes + j * 64, r, 64);
        EXPECT_GE(r[1], 1);
        EXPECT_LE(r[1], 9);
        const uint32_t lon = ReadU32(std::span(r), 12);
        if (lon == 0 || lon == 0xFFFFFFFF)
            continue;
        const double degrees = lon / 1000000 + (lon % 1000000) / 10000.0 / 60.0;
        EXPECT_NEAR(degrees, 114.0, 0.2);
        if (positions++) {
            EXPECT_LT(std::abs(degrees - lastLon), 0.01); // neighbouring fixes lie close together
        }
        lastLon = degrees;
    }
    EXPECT_GT(positions, 20);
}
