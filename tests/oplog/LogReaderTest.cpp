/*
 * Checks the reading of a radio's operation log against a simulated radio: which days are listed,
 * which transfers are made, which rows reach the sink and what the log file holds afterwards. A
 * test builds a radio image, alters its log index, cluster table or records where needed, hands it
 * to a LogRig, connects and reads. Connecting comes first because it fills the image from which
 * the days, slots and successors are taken. Tests that count transfers clear the recorded traffic
 * between connecting and reading. Many open the written file again and compare its rows with those
 * of the read, which holds reader and opener to one format.
 */
#include "oplog/LogReader.h"
#include "app/IniFile.h"
#include "app/LoadLanguage.h"
#include "device/Bytes.h"
#include "oplog/OpenLogFile.h"
#include "sim/RadioBuilder.h"
#include "sim/SimulatedRadio.h"
#include "support/CatalogueFixtures.h"
#include "support/CliRun.h"
#include "support/LogFixtures.h"
#include "support/TestSupport.h"

#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using Model = RadioBuildOptions::Model;
using namespace LogLayout;

namespace {

// Throws when the image cannot be built, because GoogleTest's ASSERT macros need a function that
// returns void and this one returns the image. Tests with several short days count on the first
// day lying in cluster 1 and the second in cluster 2.
SimRadioImage Build(Model model, int days, int recordsPerDay,
                    RadioBuildOptions::LogChain chain = RadioBuildOptions::LogChain::Whole,
                    int slotsPerName = 1) {
    RadioBuildOptions o;
    o.model = model;
    o.folders = days;
    o.recordings = 1;
    o.logRecordsPerDay = recordsPerDay;
    o.logChain = chain;
    o.logSlotsPerName = slotsPerName;
    SimRadioImage image;
    QString error;
    if (!BuildRadioImage(o, image, &error))
        throw std::runtime_error(error.toStdString());
    return image;
}

// Writes one 32-byte entry of the log index: first cluster at byte 0, record count at 8, order key
// at 12, name from 14 on. The name has the 18 bytes that remain, which is nine UTF-16 units.
void PutLogSlot(SimRadioImage& image, uint32_t slot, uint32_t first, uint32_t count, uint16_t key,
                const QString& name) {
    std::array<uint8_t, 32> s;
    // Bytes 4 to 7 and the unused end of the name are not written below, so they must be zeroed
    // here.
    s.fill(0);
    WriteU32(s, 0, first);
    WriteU32(s, 8, count);
    WriteU16(s, 12, key);
    PutUtf16(s, 14, name, 9);
    image.Write(RadioLayout::kLogIndexAddress + slot * 32, s.data(), 32);
}

// Sets which cluster follows the given one. The table has a 16-bit entry for each cluster and
// clusters count from 1, so the entry of cluster 1 is at offset 0 and that of cluster 50 at offset
// 98.
void PutSuccessor(SimRadioImage& image, uint32_t cluster, uint16_t next) {
    uint8_t b[2];
    WriteU16(std::span(b), 0, next);
    image.Write(RadioLayout::kLogTableAddress + (cluster - 1) * 2, b, 2);
}

// Address of record j, counted from 0, in a cluster counted from 1. Cluster 0 must not be passed:
// the unsigned subtraction would wrap around. Record 0 of cluster 108 comes out as 0x2FFC0000.
uint32_t RecordAddress(uint32_t cluster, uint32_t j) {
    return kDataStart + (cluster - 1) * kClusterBytes + j * kRecordBytes;
}

// A simulated radio, the USB side that talks to it and the log image read at connection, kept
// together for one test. The built image is taken by value, so a test can go on changing its own
// copy for another rig.
struct LogRig {
    explicit LogRig(SimRadioImage built) : radio(std::move(built)), usb(radio) {
        // Waits return at once, so retries and polling cost the tests no time.
        usb.SetSleep([](uint32_t) {});
    }
    // Fills the image member. A Read without it ends with NoDeviceId.
    ConnectResult Connect() { return ConnectLogRadio(usb, image, QStringLiteral("1"), {}); }
    // What one read left behind, copied out of the reader, which does not outlive Read.
    struct Run {
        LogReadResult result;
        // On the heap, so the sink keeps its address when the Run is moved.
        std::unique_ptr<CollectingLogSink> sink = std::make_unique<CollectingLogSink>();
        QString path, fileError, movedTo;
        uint64_t records = 0, erased = 0;
        std::vector<LogDamagedChain> damaged;
        bool fellBack = false;
    };
    // Reads the listed folders (all ticked unless given).
    Run Read(
        const QString& home, std::optional<std::vector<LogFolderRow>> rows = std::nullopt,
        std::function<bool()> stop = [] { return false; }) {
        // Rows made here carry their slot number, which is what tells two days of one name apart.
        // Rows given by a test may leave the slot empty, and the day is then found by its name.
        std::vector<LogFolderRow> folders;
        if (rows)
            folders = *rows;
        else
            for (uint32_t slot : image.FolderListSlots())
                folders.push_back({image.GetFolderName(slot), true, slot});
        Run run;
        LogReader reader(usb, image, *run.sink, theLanguage, std::move(stop));
        // Taken from the rig at each read, so a test can change blockRead between two reads on one
        // connection.
        reader.SetBlockRead(blockRead);
        run.result = reader.ReadLog(home, folders);
        run.fellBack = reader.FellBackToRecords();
        run.path = reader.FilePath();
        run.fileError = reader.errorString();
        run.records = reader.RecordsRead();
        run.erased = reader.ErasedRecords();
        run.damaged = reader.DamagedChains();
        run.movedTo = reader.MovedTo();
        return run;
    }
    // The (block number, length) of every upload since the counters were cleared.
    std::vector<std::pair<int, int>> Uploads() const {
        std::vector<std::pair<int, int>> out;
        // Downloads and status requests are recorded among the same calls and are passed over
        // here.
        for (const DfuCall& c : radio.Calls())
            if (c.kind == DfuCall::Kind::Upload)
                out.emplace_back(c.block, int(c.length));
        return out;
    }
    // The addresses of the set-address commands sent since the counters were cleared.
    std::vector<uint32_t> SetAddresses() const {
        std::vector<uint32_t> out;
        for (const auto& c : radio.Commands())
            if (c.size() == 5 && c[0] == 0x21)
                out.push_back(ReadU32(c, 1));
        return out;
    }

    // The radio must be declared before usb: usb is constructed with a reference to it, and
    // members are constructed in the order of declaration and destroyed in the reverse order.
    SimulatedRadio radio;
    CPublicUsb usb;
    LogImage image;
    bool blockRead = true;
};

} // namespace

// What a read lists must be what its file lists when it is opened again.
static void ExpectReopensAsRead(const QString& path, const LogTable& read) {
    CollectingLogSink reopened;
    ASSERT_EQ(OpenLogFile(path, reopened, {}), LogOpenResult::Done);
    // The sizes must agree before rows are compared by index. A failed ASSERT leaves this helper
    // but not the test that called it, so the test's later checks still run.
    ASSERT_EQ(reopened.rows.Size(), read.Size());
    for (size_t r = 0; r < read.Size(); ++r)
        ASSERT_EQ(reopened.rows.GetRow(r), read.GetRow(r)) << r;
}

TEST(LogReader, ConnectionUsesTheLogAreaAndListsDaysByKey) {
    // No days are built, so the four slots put in below are the whole index. Their order keys run
    // against the slot order: 5, 0, 3, 1.
    SimRadioImage built = Build(Model::Dmr4, 0, 0);
    PutLogSlot(built, 0, 1, 1, 5, "key5");
    // Order key 0 keeps a slot out of the list, though its cluster and count are valid.
    PutLogSlot(built, 1, 2, 1, 0, "key0");
    PutLogSlot(built, 2, 3, 1, 3, "key3");
    PutLogSlot(built, 3, 109, 1, 1, "unused"); // first cluster outside 1 to 108
    LogRig rig(built);
    ASSERT_EQ(rig.Connect(), ConnectResult::Ok);
    // Held in one variable so that begin() and end() below belong to the same list, whatever
    // Commands() returns.
    const auto commands = rig.radio.Commands();
    EXPECT_TRUE(std::any_of(commands.begin(), commands.end(), [](const auto& c) {
        return c == std::vector<uint8_t>{0xA2, 0x34};
    }));
    // Sorted by key and not by slot: key 3 is in slot 2 and comes before key 5 in slot 0.
    EXPECT_EQ(rig.image.FolderNames(), QStringList({"key3", "key5"}));
    EXPECT_EQ(rig.image.InformationTexts()[0], "QV-D400 GPS");
}

// A model without a log is no failure: a read with nothing listed succeeds and still writes the
// radio's information to the file.
TEST(LogReader, ModelsWithoutALogListNothingAndReadOnlyTheInformation) {
    for (Model model : {Model::Dpmr0, Model::Dmr3}) {
        TestHome home;
        LogRig rig(Build(model, 2, 0));
        ASSERT_EQ(rig.Connect(), ConnectResult::Ok);
        EXPECT_TRUE(rig.image.FolderNames().isEmpty());
        const auto run = rig.Read(home.Path());
        EXPECT_EQ(run.result, LogReadResult::Done);
        EXPECT_EQ(run.sink->messages, QStringList{"IDS_PROMPT_READSUCC"});
        EXPECT_EQ(run.sink->rows.Size(), 0u);
        IniFile file(run.path);
        EXPECT_EQ(file.GetString("RadioInfo", "DeviceId"), rig.image.GetDeviceId());
        // The key is absent rather than zero, so the file does not claim an empty log.
        EXPECT_FALSE(file.Contains(rig.image.GetDeviceId(), "RootTotal"));

        // Rows from an opened log file name days, but this model has no cluster size to read with.
        const auto refused =
            rig.Read(home.Path(), std::vector<LogFolderRow>{{"20240501", true, {}}});
        EXPECT_EQ(refused.result, LogReadResult::ReadFailed);
        EXPECT_EQ(refused.sink->messages, QStringList{"IDS_PROMPT_READFAILED"});
    }
}

TEST(LogReader, ReadsEveryRecordWithItsOwnAddressAndWritesTheFile) {
    // Block by block (a set-address at the cluster, 1024 bytes from block 2 on), and record by
    // record (an upload of 64 bytes with block number 2, then the next record's address).
    struct Case {
        // Whether the read goes by block, then the exact set-address commands and uploads expected
        // for it, in order.
        bool blockRead;
        std::vector<uint32_t> addresses;
        std::vector<std::pair<int, int>> uploads;
    };
    // Two days of three records. By block, one upload of 1024 bytes covers 16 records, so each day
    // takes one. By record there are six uploads but eight addresses: after a day's third record
    // the address of a fourth is still set, though nothing is read from it.
    const Case cases[] = {
        {true, {RecordAddress(1, 0), RecordAddress(2, 0)}, {{2, 1024}, {2, 1024}}},
        {false,
         {RecordAddress(1, 0), RecordAddress(1, 1), RecordAddress(1, 2), RecordAddress(1, 3),
          RecordAddress(2, 0), RecordAddress(2, 1), RecordAddress(2, 2), RecordAddress(2, 3)},
         std::vector<std::pair<int, int>>(6, {2, 64})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blockRead);
        TestHome home;
        LogRig rig(Build(Model::Dmr4, 2, 3));
        ASSERT_EQ(rig.Connect(), ConnectResult::Ok);
        // Drops the traffic of the connection, so that the lists below hold the read's transfers
        // alone.
        rig.radio.ClearRecord();
        rig.blockRead = c.blockRead;
        const auto run = rig.Read(home.Path());
        ASSERT_EQ(run.result, LogReadResult::Done);
        EXPECT_EQ(run.sink->messages, QStringList{"IDS_PROMPT_READSUCC"});
        EXPECT_TRUE(run.sink->details.value(0).isEmpty());
        ASSERT_EQ(run.sink->rows.Size(), 6u);
        // With three records a day, rows 0 to 2 are the first day and rows 3 to 5 the second, so
        // row 4 is the second day's middle record.
        EXPECT_EQ(run.sink->rows.Text(4, LogTable::ColFolder), u"20240502");
        EXPECT_EQ(run.sink->rows.Text(0, LogTable::ColRtcTime), u"20240501070000");
        EXPECT_EQ(rig.SetAddresses(), c.addresses);
        EXPECT_EQ(rig.Uploads(), c.uploads);

        EXPECT_EQ(run.path,
                  home.File(rig.image.GetDeviceId() + "-LOG/" + rig.image.GetDeviceId() + ".txt"));
        // The file has to bring back the radio's information as well as the rows.
        CollectingLogSink reopened;
        ASSERT_EQ(OpenLogFile(run.path, reopened, {}), LogOpenResult::Done);
        EXPECT_EQ(reopened.rows.Size(), 6u);
        for (size_t r = 0; r < 6; ++r)
            EXPECT_EQ(reopened.rows.GetRow(r), run.sink->rows.GetRow(r)) << r;
        EXPECT_EQ(reopened.information, rig.image.InformationTexts());
    }
}

TEST(LogReader, AFullDayIsReadSixteenRecordsATransferAsTheRecordByRecordReadReadsIt) {
    // Two clusters: 4096 records in blocks 2 to 257 after one set-address, the rest from the
    // successor after another; the same rows and the same file as record by record.
    TestHome blocks, records;
    // 20 records more than a cluster holds, which forces a step to the successor and leaves a last
    // block that is partly filled.
    LogRig rig(Build(Model::Dmr4, 1, 4096 + 20));
    ASSERT_EQ(rig.Connect(), ConnectResult::Ok);
    rig.radio.ClearRecord();
    const auto byBlock = rig.Read(blocks.Path());
    ASSERT_EQ(byBlock.result, LogReadResult::Done);
    // Taken before the next ClearRecord, which sets the counters back to zero.
    const auto blockCounters = rig.radio.GetCounters();
    std::vector<std::pair<int, int>> expected;
    // 4096 records at 16 a block make 256 blocks. Numbering starts at 2, so the last is 257.
    for (int b = 2; b <= 257; ++b)
        expected.emplace_back(b, 1024);
    // The remaining 20 records need two blocks, 16 and 4. The numbers start again at 2 because
    // they count from the address set last, here the start of the second cluster.
    expected.emplace_back(2, 1024);
    expected.emplace_back(3, 1024);
    EXPECT_EQ(rig.Uploads(), expected);
    // Taken from the cluster table, so the check does not assume that the second cluster is number
    // 2.
    const uint32_t second = rig.image.GetSuccessor(rig.image.Slot(0).FirstCluster());
    EXPECT_EQ(rig.SetAddresses(),
              (std::vector<uint32_t>{RecordAddress(1, 0), RecordAddress(second, 0)}));

    rig.radio.ClearRecord();
    rig.blockRead = false;
    const auto byRecord = rig.Read(records.Path());
    ASSERT_EQ(byRecord.result, LogReadResult::Done);
    const auto recordCounters = rig.radio.GetCounters();
    ASSERT_EQ(byBlock.sink->rows.Size(), 4116u);
    ASSERT_EQ(byRecord.sink->rows.Size(), 4116u);
    for (size_t r = 0; r < 4116; ++r)
        ASSERT_EQ(byBlock.sink->rows.GetRow(r), byRecord.sink->rows.GetRow(r)) << r;
    // Two homes are used so that the second read does not write over the first one's file; both
    // files must agree byte for byte.
    EXPECT_EQ(ReadAll(byBlock.path), ReadAll(byRecord.path));
    auto transfers = [](const SimulatedRadio::Counters& c) {
        return c.downloads + c.uploads + c.statusRequests;
    };
    // The uploads alone drop from 4116 to 258, nearly 16 to 1. The looser bound of 12 leaves room
    // for the other transfers of a read.
    EXPECT_LE(transfers(blockCounters) * 12, transfers(recordCounters));
}

// A failed block does not end the read: the reader opens the device again and goes on with single
// records from the start of that block, so no record is lost or listed twice.
TEST(LogReader, ARadioWhoseBlockReadFailsIsReadRecordByRecordFromThereOn) {
    struct Case {
        const char* name;
        bool failLogBlocks;
        uint32_t failAddress;
        LogReadResult result;
        size_t rows;
    };
    // Each image has two days of 20 records. The bad record is number 5 of the second day, so 20 +
    // 5 = 25 rows come before it.
    const Case cases[] = {
        // Firmware that reads its log by record only: every record, said once.
        {"record firmware", true, 0, LogReadResult::Done, 40},
        // A bad record in the second day: the block that holds it fails, the records before it
        // are read one by one, the bad one fails the read.
        {"bad record", false, RecordAddress(2, 5), LogReadResult::ReadFailed, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestHome home, plain;
        SimRadioImage built = Build(Model::Dmr4, 2, 20);
        // Reads the sound radio first, to have the rows and the file to compare with. The faults
        // are set on the image afterwards and do not reach this rig, which has its own copy.
        LogRig reference(built);
        ASSERT_EQ(reference.Connect(), ConnectResult::Ok);
        const auto whole = reference.Read(plain.Path());
        built.behaviour.failLogBlocks = c.failLogBlocks;
        built.behaviour.failReadAddress = c.failAddress;
        LogRig rig(built);
        ASSERT_EQ(rig.Connect(), ConnectResult::Ok);
        // Also sets the count of opens back, so the one counted further down is the reopening
        // after the failed block.
        rig.radio.ClearRecord();
        const auto run = rig.Read(home.Path());
        EXPECT_EQ(run.result, c.result);
        EXPECT_TRUE(run.fellBack);
        ASSERT_EQ(run.sink->rows.Size(), c.rows);
        for (size_t r = 0; r < c.rows; ++r)
            ASSERT_EQ(run.sink->rows.GetRow(r), whole.sink->rows.GetRow(r)) << r;
        // Opened again once, after the failed block; record by record from the failed block on.
        EXPECT_EQ(rig.radio.GetCounters().opens, 1u);
        const auto uploads = rig.Uploads();
        const size_t blockUploads = size_t(std::count_if(
            uploads.begin(), uploads.end(), [](const auto& u) { return u.second == 1024; }));
        // In the second case the first day's 20 records take two blocks and the second day's first
        // block fails, which makes three. Without block support the very first one fails and no
        // other is tried.
        EXPECT_EQ(blockUploads, c.failLogBlocks ? 1u : 3u); // the failed one and those before it
        ASSERT_EQ(run.sink->details.size(), 1);
        // The switch is told to the user once, not for each block or day that follows.
        EXPECT_EQ(run.sink->details[0].count(theLanguage.GetString("IDS_PROMPT_LOGRECORDBYRECORD")),
                  1);
        if (c.result == LogReadResult::Done) {
            EXPECT_EQ(ReadAll(run.path), ReadAll(whole.path));
        }
    }
}

TEST(LogReader, TheSettingTurnsBlockReadsOff) {
    // "[oplog] blockread=0" reads record by record; any other value, or none, by block.
    for (const QString& oplog :
         {QString("[oplog]\nblockread=0\n"), QString("[oplog]\nblockread=1\n"), QString()}) {
        SCOPED_TRACE(oplog.toStdString());
        // Goes through the command line, because the setting is taken from the home's
        // configuration there; a LogRig sets block reading directly on the reader.
        TestHome home("language=english\nrecordpassword=1\n" + oplog);
        const QString radio = home.File("radio");
        ASSERT_EQ(
            Cli({"make-radio", "--model", "dmr4", "--folders", "1", "--log-records", "40", radio})
                .status,
            0);
        const CliRun run = Cli({"--home", home.Path(), "--radio", "sim:" + radio, "--trace",
                                home.File("trace.jsonl"), "log", "read"});
        ASSERT_EQ(run.status, 0) << run.err.toStdString();
        EXPECT_EQ(Lines(run.out, "read"), QStringList{"read\t1 days\t40 records"});
        const QByteArray trace = ReadAll(home.File("trace.jsonl"));
        // Read one by one, each of the 40 records is an upload of 64 bytes with block number 2. By
        // block, uploads are 1024 bytes long and none matches. The comma after 64 keeps longer
        // numbers that begin with 64 from being counted.
        EXPECT_EQ(trace.count("\"block\":2,\"length\":64,"),
                  oplog.contains("blockread=0") ? 40 : 0);
    }
}

// The successor is needed from record 4096 on, counted from 0. A day of exactly 4096 records never
// depends on it, while one more record needs a valid entry in the table.
TEST(LogReader, FolderBoundariesFollowTheClusterTable) {
    struct Case {
        uint32_t records;
        int successor; // of cluster 1; -1: as built
        LogReadResult result;
        size_t rows;
    };
    const Case cases[] = {
        {4096, -1, LogReadResult::Done, 4096}, // from the first cluster alone
        {4097, 50, LogReadResult::Done, 4097}, // record 4096 from cluster 50
        {4097, kEndEntry, LogReadResult::ReadFailed, 4096},
        {4097, kFreeEntry, LogReadResult::ReadFailed, 4096},
        {4097, 0x0000, LogReadResult::ReadFailed, 4096},
    };
    for (const Case& c : cases) {
        TestHome home;
        SimRadioImage built = Build(Model::Dmr4, 1, int(c.records));
        // Record 4096 as it was built, in cluster 2. It is saved before that place is blanked, to
        // be put into cluster 50 and compared later.
        std::vector<uint8_t> second(kRecordBytes);
        built.Read(RecordAddress(2, 0), second.data(), second.size());
        if (c.successor >= 0) {
            PutSuccessor(built, 1, uint16_t(c.successor));
            // Makes cluster 2 look erased. A reader that simply went on to the next address
            // instead of following the table would then miss the record, and the row count would
            // show it.
            built.Fill(RecordAddress(2, 0), kRecordBytes, 0xFF);
            if (c.successor == 50)
                built.Write(RecordAddress(50, 0), second.data(), second.size());
        }
        LogRig rig(built);
        ASSERT_EQ(rig.Connect(), ConnectResult::Ok);
        rig.radio.ClearRecord();
        const auto run = rig.Read(home.Path());
        EXPECT_EQ(run.result, c.result) << c.records << " " << c.successor;
        EXPECT_EQ(run.sink->rows.Size(), c.rows);
        if (c.successor == 50) {
            // One set-address at each cluster, record 4096 from the first byte of cluster 50.
            EXPECT_EQ(rig.SetAddresses(),
                      (std::vector<uint32_t>{RecordAddress(1, 0), RecordAddress(50, 0)}));
            EXPECT_EQ(run.sink->rows.Text(4096, LogTable::ColRtcTime),
                      LogRecord::GetRtcTimeText(second));
        }
        if (c.result == LogReadResult::ReadFailed) {
            EXPECT_EQ(run.sink->messages, QStringList{"IDS_PROMPT_READFAILED"});
            // A failed read closes the connection itself, unlike a stopped one, which leaves it
            // open.
            EXPECT_FALSE(rig.radio.IsOpen());
            EXPECT_EQ(rig.radio.Commands().back(), (std::vector<uint8_t>{0x91, 0x05}));
            IniFile file(run.path); // the records read before the failure are in the file
            // Record numbers in the keys start at 0: 4095 is the last record of the first cluster,
            // and 4096 the one that could not be reached.
            EXPECT_TRUE(file.Contains("20240501", "OldRtcTime4095"));
            EXPECT_FALSE(file.Contains("20240501", "RtcTime4096"));
        }
    }
}

TEST(LogReader, FirstAndSuccessorClustersMustLieInTheLogArea) {
    struct Case {
        uint32_t first;
        uint32_t records;
        uint16_t successor;
        LogReadResult result;
        size_t rows;
        bool folderKeys;
    };
    // Clusters 1 to 108 are valid. The limit is tried on a first cluster and on a successor, and a
    // bad first cluster fails the read even if the day counts no records.
    const Case cases[] = {
        {108, 1, 0, LogReadResult::Done, 1, true},               // 0x2FFC0000 accepted
        {108, 4097, 109, LogReadResult::ReadFailed, 4096, true}, // 0x30000000 refused
        {1, 0, 0, LogReadResult::Done, 0, true},                 // no records, keys written
        {0, 0, 0, LogReadResult::ReadFailed, 0, true},           // the first cluster still counts
    };
    for (const Case& c : cases) {
        TestHome home;
        SimRadioImage built = Build(Model::Dmr4, 0, 0);
        PutLogSlot(built, 0, c.first, c.records, 1, "day");
        // Zeroes count as records, whereas 0xFF bytes would be skipped as erased. Cluster 0 is
        // left out because it has no address.
        if (c.first >= 1)
            built.Fill(RecordAddress(c.first, 0), kClusterBytes, 0x00); // records, not erased
        if (c.successor)
            PutSuccessor(built, c.first, c.successor);
        LogRig rig(built);
        ASSERT_EQ(rig.Connect(), ConnectResult::Ok);
        rig.radio.ClearRecord();
        // The day is given by name because a slot with its first cluster outside 1 to 108 is not
        // listed, and the default rows would leave it out.
        const auto run = rig.Read(home.Path(), std::vector<LogFolderRow>{{"day", true, {}}});
        EXPECT_EQ(run.result, c.result) << c.first << " " << c.records;
        EXPECT_EQ(run.sink->rows.Size(), c.rows);
        if (c.first == 108) {
            EXPECT_EQ(rig.SetAddresses().front(), 0x2FFC0000u);
        }
        // The count is what the file holds: all the day's records, or those a failed read got.
        IniFile file(run.path);
        // For the 4097 records that break off at cluster 109 this is 4096, not the count in the
        // radio's index.
        EXPECT_EQ(file.GetString(rig.image.GetDeviceId(), "RootTotal0"), QString::number(c.rows));
        EXPECT_EQ(file.GetString(rig.image.GetDeviceId(), "RootName0"), "day");
        // A finished day has no such key in a new file, and the missing key reads as an empty
        // string.
        EXPECT_EQ(file.GetString(rig.image.GetDeviceId(), "RootIncomplete0"),
                  c.result == LogReadResult::ReadFailed ? "1" : "");
    }
}

// Rows that are not ticked and names the radio does not have are passed over without failing the
// read.
TEST(LogReader, UntickedAndUnknownRowsAreSkipped) {
    TestHome home;
    LogRig rig(Build(Model::Dmr4, 2, 2));
    ASSERT_EQ(rig.Connect(), ConnectResult::Ok);
    const auto none = rig.Read(
        home.Path(), std::vector<LogFolderRow>{{"20240501", false, {}}, {"20240502", false, {}}});
    EXPECT_EQ(none.result, LogReadResult::Done);
    EXPECT_EQ(none.sink->messages, QStringList{"IDS_PROMPT_READSUCC"});
    EXPECT_EQ(none.sink->rows.Size(), 0u);

    const auto some = rig.Read(
        home.Path(), std::vector<LogFolderRow>{{"19990101", true, {}}, {"20240502", true, {}}});
    EXPECT_EQ(some.result, LogReadResult::Done);
    EXPECT_EQ(some.sink->rows.Size(), 2u);
    IniFile file(some.path);
    // Folders in the file are numbered by the days read and not by the rows given: the second row
    // becomes folder 0.
    EXPECT_EQ(file.GetString(rig.image.GetDeviceId(), "RootName0"), "20240502");
    EXPECT_EQ(file.GetString(rig.image.GetDeviceId(), "RootTotal"), "1");
}

// Without a device id there is no file name to write to, so the read ends before any transfer,
// message or directory is made.
TEST(LogReader, NothingHappensWithoutAConnection) {
    TestHome home;
    LogRig rig(Build(Model::Dmr4, 1, 2));
    const auto run = rig.Read(home.Path(), std::vector<LogFolderRow>{{"20240501", true, {}}});
    EXPECT_EQ(run.result, LogReadResult::NoDeviceId);
    EXPECT_TRUE(run.sink->messages.isEmpty());
    EXPECT_EQ(rig.radio.GetCounters().downloads, 0u);
    EXPECT_TRUE(QDir(home.Path()).entryList({"*-LOG"}, QDir::Dirs).isEmpty());
}

TEST(LogReader, StopEndsQuietlyAndKeepsWhatWasRead) {
    TestHome home;
    LogRig rig(Build(Model::Dmr4, 2, 5));
    ASSERT_EQ(rig.Connect(), ConnectResult::Ok);
    int asked = 0;
    // Asked before each folder row and each record: stop before record 3 of the first day.
    const auto run = rig.Read(home.Path(), std::nullopt, [&] { return ++asked > 4; });
    EXPECT_EQ(run.result, LogReadResult::Stopped);
    EXPECT_TRUE(run.sink->messages.isEmpty());
    EXPECT_EQ(run.sink->rows.Size(), 3u);
    EXPECT_TRUE(rig.radio.IsOpen()); // the host's disconnect ends the connection
    IniFile file(run.path);
    EXPECT_TRUE(file.Contains("20240501", "RtcTime2"));
    EXPECT_FALSE(file.Contains("20240501", "RtcTime3"));
}

TEST(LogReader, FailureInTheSecondFolderLeavesTheFinishedOnesAndWhatItRead) {
    TestHome home;
    SimRadioImage built = Build(Model::Dmr4, 3, 6);
    // The first day gives six rows and the second gives records 0 and 1, hence the eight rows
    // expected below.
    built.behaviour.failReadAddress = RecordAddress(2, 2); // record 2 of the second day
    LogRig rig(built);
    ASSERT_EQ(rig.Connect(), ConnectResult::Ok);
    const auto run = rig.Read(home.Path());
    EXPECT_EQ(run.result, LogReadResult::ReadFailed);
    EXPECT_EQ(run.sink->messages, QStringList{"IDS_PROMPT_READFAILED"});
    EXPECT_EQ(run.sink->rows.Size(), 8u);
    const QString device = rig.image.GetDeviceId();
    IniFile file(run.path);
    // The third day was never begun, so it is not counted.
    EXPECT_EQ(file.GetString(device, "RootTotal"), "2");
    // The unfinished day counts the records it holds and is marked as unfinished.
    EXPECT_EQ(file.GetString(device, "RootTotal1"), "2");
    EXPECT_EQ(file.GetString(device, "RootIncomplete1"), "1");
    EXPECT_FALSE(file.Contains(device, "RootIncomplete0"));
    EXPECT_TRUE(file.Contains("20240502", "OldRtcTime1"));
    EXPECT_FALSE(file.Contains("20240502", "RtcTime2"));

    // It reopens with the rows the read listed, no blank ones, the day shown as unfinished.
    CollectingLogSink reopened;
    ASSERT_EQ(OpenLogFile(run.path, reopened, {}), LogOpenResult::Done);
    EXPECT_EQ(reopened.folders, QStringList({"20240501", "20240502"}));
    EXPECT_EQ(reopened.incompleteFolders, QStringList{"20240502"});
    ExpectReopensAsRead(run.path, run.sink->rows);

    // A later read that finishes the day clears the mark.
    SimRadioImage sound = Build(Model::Dmr4, 3, 6);
    // A second radio with the same content but no bad record, read into the same home, so that it
    // writes over the unfinished file.
    LogRig again(sound);
    ASSERT_EQ(again.Connect(), ConnectResult::Ok);
    ASSERT_EQ(again.Read(home.Path()).result, LogReadResult::Done);
    // The mark is set to 0 rather than removed. The opener takes that as finished, as the empty
    // list of incomplete folders shows.
    EXPECT_EQ(IniFile(run.path).GetString(device, "RootIncomplete1"), "0");
    CollectingLogSink whole;
    ASSERT_EQ(OpenLogFile(run.path, whole, {}), LogOpenResult::Done);
    EXPECT_TRUE(whole.incompleteFolders.isEmpty());
    EXPECT_EQ(whole.rows.Size(), 18u);
}

// Writing over an earlier file does not remove the surplus record keys, so the new count has to
// decide how many rows are listed.
TEST(LogReader, SecondReadWithFewerRecordsListsTheNewCount) {
    TestHome home;
    SimRadioImage built = Build(Model::Dmr4, 1, 3);
    LogRig first(built);
    ASSERT_EQ(first.Connect(), ConnectResult::Ok);
    ASSERT_EQ(first.Read(home.Path()).result, LogReadResult::Done);

    uint8_t two[4];
    WriteU32(std::span(two), 0, 2);
    // Byte 8 of the first index entry is its record count, lowered here from 3 to 2 while the
    // records stay in place.
    built.Write(RadioLayout::kLogIndexAddress + 8, two, 4);
    LogRig second(built);
    ASSERT_EQ(second.Connect(), ConnectResult::Ok);
    const auto run = second.Read(home.Path());
    ASSERT_EQ(run.result, LogReadResult::Done);
    IniFile file(run.path);
    EXPECT_EQ(file.GetString(second.image.GetDeviceId(), "RootTotal0"), "2");
    EXPECT_TRUE(file.Contains("20240501", "RtcTime2")); // left from the first read
    CollectingLogSink reopened;
    ASSERT_EQ(OpenLogFile(run.path, reopened, {}), LogOpenResult::Done);
    // The keys of record 2 are still in the file, but the count of 2 keeps them out of the list.
    EXPECT_EQ(reopened.rows.Size(), 2u);
}

// A file error does not undo the read: the result stays Done and the rows are delivered, but the
// failure message takes the place of the success message.
TEST(LogReader, AFileThatCannotBeWrittenIsReportedAfterTheRows) {
    TestHome home;
    LogRig rig(Build(Model::Dmr4, 1, 2));
    ASSERT_EQ(rig.Connect(), ConnectResult::Ok);
    // A plain file where the log directory should be.
    home.WriteFile(rig.image.GetDeviceId() + "-LOG", "x");
    const auto run = rig.Read(home.Path());
    EXPECT_EQ(run.result, LogReadResult::Done);
    EXPECT_EQ(run.sink->rows.Size(), 2u);
    // Said as a log file failure, not as the export's.
    EXPECT_EQ(run.sink->messages, QStringList{"IDS_PROMPT_LOGWRITEFAILED"});
    EXPECT_FALSE(run.fileError.isEmpty());
    // The reader's own error text is passed on as the detail of the message.
    EXPECT_EQ(run.sink->details.value(0), run.fileError);
}

TEST(LogReader, DaysOfOneNameAreEachReadFromTheirOwnSlot) {
    TestHome home;
    // Four slots, two names: slots 0 and 1 are 1 May, slots 2 and 3 are 2 May.
    LogRig rig(Build(Model::Dmr4, 4, 3, RadioBuildOptions::LogChain::Whole, 2));
    ASSERT_EQ(rig.Connect(), ConnectResult::Ok);
    EXPECT_EQ(rig.image.FolderNames(),
              QStringList({"20240501", "20240501", "20240502", "20240502"}));
    const auto run = rig.Read(home.Path());
    ASSERT_EQ(run.result, LogReadResult::Done);
    ASSERT_EQ(run.sink->rows.Size(), 12u);
    // Taken from the language the rig gives its reader, so that the expected cells and the read
    // ones are worded alike.
    const LogRecord::Texts texts = LogRecord::Texts::FromLanguage(theLanguage);
    for (uint32_t slot = 0; slot < 4; ++slot) {
        for (uint32_t j = 0; j < 3; ++j) {
            std::array<uint8_t, 64> record;
            // The expected texts are made from the record's bytes in the slot's own cluster.
            // Looking days up by name would give the first slot's records twice, and this
            // comparison would show it.
            rig.radio.Image().Read(RecordAddress(rig.image.Slot(slot).FirstCluster(), j),
                                   record.data(), record.size());
            const auto cells = LogRecord::RecordTexts(record, texts);
            // The cells of a record fill consecutive columns beginning at ColRtcTime.
            for (int w = 0; w < LogTable::kRecordTexts; ++w)
                EXPECT_EQ(run.sink->rows.Text(slot * 3 + j, LogTable::ColRtcTime + w), cells[w])
                    << slot << " " << j << " " << w;
        }
    }
    // The file keeps its format: one folder per name, the slots' records one after the other.
    const QString device = rig.image.GetDeviceId();
    IniFile file(run.path);
    EXPECT_EQ(file.GetString(device, "RootTotal"), "2");
    EXPECT_EQ(file.GetString(device, "RootName0"), "20240501");
    EXPECT_EQ(file.GetString(device, "RootTotal0"), "6");
    EXPECT_EQ(file.GetString(device, "RootName1"), "20240502");
    EXPECT_EQ(file.GetString(device, "RootTotal1"), "6");
    ExpectReopensAsRead(run.path, run.sink->rows);

    // Slots of one name apart from each other in the list (order keys need not keep them
    // together): each day's records still go to its own folder of the file.
    std::vector<LogFolderRow> apart;
    // The names now alternate: 1 May, 2 May, 1 May, 2 May. When the third row comes up, the file
    // already has its folder, and the records must be added after the three that are there.
    for (uint32_t slot : {0u, 2u, 1u, 3u})
        apart.push_back({rig.image.GetFolderName(slot), true, slot});
    const auto second = rig.Read(home.Path(), apart);
    ASSERT_EQ(second.result, LogReadResult::Done);
    CollectingLogSink reopened;
    ASSERT_EQ(OpenLogFile(second.path, reopened, {}), LogOpenResult::Done);
    ASSERT_EQ(reopened.rows.Size(), 12u);
    // Compared with the first read, whose rows were in slot order 0, 1, 2, 3. The second read's
    // own rows are in the order 0, 2, 1, 3 and would not match the file.
    for (size_t r = 0; r < 12; ++r) // grouped by name: the read's rows in slot order
        EXPECT_EQ(reopened.rows.GetRow(r), run.sink->rows.GetRow(r)) << r;
}

// The record count in the index cannot be relied on here, so the chain itself has to set the end.
// Damage of this kind is reported but does not fail the read.
TEST(LogReader, ALoopingOrOverFullChainEndsThereAndKeepsWhatWasRead) {
    using Chain = RadioBuildOptions::LogChain;
    using Kind = LogDamagedChain::Kind;
    struct Case {
        Chain chain;
        int days, perDay;
        size_t rows;
        uint64_t erased;
        std::vector<Kind> damaged;
    };
    // Clusters are read to their end, and what is not a record counts as erased. One pass over a
    // single cluster with three records gives 4096 - 3 = 4093 erased, and two clusters with 5000
    // records give 8192 - 5000 = 3192.
    const Case cases[] = {
        // The last day counts 0xFFFFFFFF records on a cluster that names itself: one pass.
        {Chain::Loops, 2, 3, 6, 4096 - 3, {Kind::Loop}},
        // Two clusters that name each other.
        {Chain::Loops, 1, 5000, 5000, 8192 - 5000, {Kind::Loop}},
        // Both days claim every cluster, in a ring: the first reaches the log's capacity (its
        // own two records and the second day's two), the second has no room left.
        {Chain::OverFull, 2, 2, 4, kCapacity - 4, {Kind::OverCapacity, Kind::OverCapacity}},
    };
    for (const Case& c : cases) {
        TestHome home;
        LogRig rig(Build(Model::Dmr4, c.days, c.perDay, c.chain));
        ASSERT_EQ(rig.Connect(), ConnectResult::Ok);
        const auto run = rig.Read(home.Path());
        EXPECT_EQ(run.result, LogReadResult::Done) << int(c.chain);
        EXPECT_EQ(run.sink->rows.Size(), c.rows);
        EXPECT_EQ(run.erased, c.erased);
        // Compared as a whole list, so the number of damaged chains and their order count as well
        // as their kinds.
        std::vector<Kind> kinds;
        for (const LogDamagedChain& d : run.damaged)
            kinds.push_back(d.kind);
        EXPECT_EQ(kinds, c.damaged);
        EXPECT_EQ(run.sink->messages, QStringList{"IDS_PROMPT_READSUCC"});
        EXPECT_FALSE(run.sink->details.value(0).isEmpty()); // says what was damaged
        // The message is still one of success; the damage is told in its details.
        EXPECT_FALSE(run.sink->errors.at(0));
        ExpectReopensAsRead(run.path, run.sink->rows);
    }
}

// A record whose 64 bytes are all 0xFF was never written or has been erased. It gives no row, but
// it is counted.
TEST(LogReader, ErasedRecordsAreSkipped) {
    TestHome home;
    SimRadioImage built = Build(Model::Dmr4, 1, 5);
    built.Fill(RecordAddress(1, 1), kRecordBytes, 0xFF);
    built.Fill(RecordAddress(1, 3), kRecordBytes, 0xFF);
    LogRig rig(built);
    ASSERT_EQ(rig.Connect(), ConnectResult::Ok);
    const auto run = rig.Read(home.Path());
    ASSERT_EQ(run.result, LogReadResult::Done);
    EXPECT_EQ(run.erased, 2u);
    ASSERT_EQ(run.sink->rows.Size(), 3u);
    for (size_t r = 0; r < 3; ++r)
        EXPECT_TRUE(run.sink->rows.Text(r, LogTable::ColRtcTime).startsWith(u"20240501"));
    // The count is that of the records kept, and these are numbered without gaps. If the erased
    // ones kept their numbers, the opener would list blank rows and miss the last record.
    EXPECT_EQ(IniFile(run.path).GetString(rig.image.GetDeviceId(), "RootTotal0"), "3");
    ExpectReopensAsRead(run.path, run.sink->rows);
}

TEST(LogReader, AStoppedReReadKeepsTheDaysOfTheEarlierFileItDidNotReach) {
    TestHome home;
    LogRig rig(Build(Model::Dmr4, 4, 3));
    ASSERT_EQ(rig.Connect(), ConnectResult::Ok);
    const auto first = rig.Read(home.Path());
    ASSERT_EQ(first.result, LogReadResult::Done);
    int asked = 0;
    // Stopped in the second day: the third and fourth day of the earlier read stay listed.
    const auto second = rig.Read(home.Path(), std::nullopt, [&] { return ++asked > 7; });
    ASSERT_EQ(second.result, LogReadResult::Stopped);
    CollectingLogSink reopened;
    ASSERT_EQ(OpenLogFile(second.path, reopened, {}), LogOpenResult::Done);
    EXPECT_EQ(reopened.folders, QStringList({"20240501", "20240502", "20240503", "20240504"}));
    // The day it stopped in keeps the earlier read's records beyond those read again.
    EXPECT_EQ(reopened.incompleteFolders, QStringList{"20240502"});
    // Still three rows for each of the four days: the second day has two records read again and
    // one from the earlier read.
    ASSERT_EQ(reopened.rows.Size(), 12u);
    // Rows 6 to 11 are the third and fourth day, which the second read did not reach.
    for (size_t r = 6; r < 12; ++r)
        EXPECT_EQ(reopened.rows.GetRow(r), first.sink->rows.GetRow(r)) << r;
}

// Whatever stands at the log file's path must neither hang nor fail the read. It is renamed, the
// user is told where it went, and a new file is written in its place.
TEST(LogReader, AnUnusableLogFileIsMovedAsideAndTheReadGoesOn) {
    const char* const kinds[] = {"fifo", "device", "directory", "too large", "unreadable"};
    for (const char* kind : kinds) {
        TestHome home;
        LogRig rig(Build(Model::Dmr4, 1, 2));
        ASSERT_EQ(rig.Connect(), ConnectResult::Ok);
        // Worked out before the read, so that the obstacle can be put exactly where the reader
        // will look.
        const QString path = LogReader::LogFilePath(home.Path(), rig.image.GetDeviceId());
        QDir().mkpath(QFileInfo(path).path());
        const QByteArray native = QFile::encodeName(path);
        const std::string k = kind;
        // Opening a FIFO for reading waits for a writer, and /dev/zero has no end, so trying to
        // read either one as a file could go on forever.
        if (k == "fifo")
            ASSERT_EQ(::mkfifo(native.constData(), 0600), 0);
        else if (k == "device")
            ASSERT_TRUE(QFile::link("/dev/zero", path));
        else if (k == "directory")
            ASSERT_TRUE(QDir().mkdir(path));
        else if (k == "too large") {
            QFile big(path);
            ASSERT_TRUE(big.open(QIODevice::WriteOnly) && big.write("[RadioInfo]\n") > 0);
            // One byte over the limit. Growing the file with resize leaves a hole, so the test
            // need not write all those bytes.
            ASSERT_TRUE(big.resize(kMaxFileBytes + 1)); // sparse
        } else
            ASSERT_TRUE(QFile::link(path + ".missing", path)); // a link to nothing
        const auto run = rig.Read(home.Path());
        EXPECT_EQ(run.result, LogReadResult::Done) << kind;
        EXPECT_TRUE(run.fileError.isEmpty()) << kind << run.fileError.toStdString();
        EXPECT_EQ(run.sink->rows.Size(), 2u);
        EXPECT_FALSE(run.movedTo.isEmpty()) << kind;
        // QFileInfo::exists() follows links and is false for a link to nothing, so the moved link
        // has to be looked for as a link.
        EXPECT_TRUE(QFileInfo(run.movedTo).exists() || QFileInfo(run.movedTo).isSymLink());
        EXPECT_TRUE(run.sink->details.value(0).contains(run.movedTo)) << kind;
        ExpectReopensAsRead(path, run.sink->rows);
    }
}

TEST(LogReader, DaysWhoseNamesDifferOnlyInCaseAreOneFolder) {
    TestHome home;
    SimRadioImage built = Build(Model::Dmr4, 0, 0);
    PutLogSlot(built, 0, 1, 3, 1, "Day");
    PutLogSlot(built, 1, 2, 2, 2, "DAY");
    // The two days get different bytes, so that their records can be told apart in the file.
    // Neither is 0xFF, which would count as erased.
    built.Fill(RecordAddress(1, 0), 3 * kRecordBytes, 0x01);
    built.Fill(RecordAddress(2, 0), 2 * kRecordBytes, 0x02);
    LogRig rig(built);
    ASSERT_EQ(rig.Connect(), ConnectResult::Ok);
    const auto run = rig.Read(home.Path());
    ASSERT_EQ(run.result, LogReadResult::Done);
    ASSERT_EQ(run.sink->rows.Size(), 5u);
    // One folder of the file, as for days of one name: the second day's records follow.
    const QString device = rig.image.GetDeviceId();
    IniFile file(run.path);
    EXPECT_EQ(file.GetString(device, "RootTotal"), "1");
    EXPECT_EQ(file.GetString(device, "RootName0"), "Day");
    EXPECT_EQ(file.GetString(device, "RootTotal0"), "5");
    // Record 0 comes from the first slot and record 4 from the second. Different values show that
    // the second day was added after the first and did not write over it.
    EXPECT_NE(file.GetString("Day", "Volume0"), file.GetString("Day", "Volume4"));
    // The rows also bear the spelling met first, since otherwise they would differ from those of
    // the reopened file.
    for (size_t r = 0; r < 5; ++r)
        EXPECT_EQ(run.sink->rows.Text(r, LogTable::ColFolder), u"Day");
    ExpectReopensAsRead(run.path, run.sink->rows);

    // A file of an earlier version that lists both names shows their one section once.
    home.WriteFile("old.txt", "[RadioInfo]\nDeviceId=9\n[9]\nRootTotal=2\nRootTotal0=3\n"
                              "RootName0=Day\nRootTotal1=2\nRootName1=DAY\n[Day]\nRtcTime0=a\n");
    CollectingLogSink old;
    ASSERT_EQ(OpenLogFile(home.File("old.txt"), old, {}), LogOpenResult::Done);
    EXPECT_EQ(old.folders, QStringList{"Day"});
    // The first entry's count of 3 applies, not the sum of 5. It also outweighs the keys present:
    // the section has just one record time, and three rows are listed.
    EXPECT_EQ(old.rows.Size(), 3u);
}

TEST(LogReader, AnEarlierFileTheOpenerRefusesIsMovedAsideAndTheWrittenFileOpens) {
    struct Case {
        const char* name;
        QByteArray earlier;
        bool movedAside;
    };
    // An earlier file is moved aside only if the opener would refuse the result of writing over
    // it; otherwise it is written over in place. The length of the UTF-16 text is given because
    // its zero bytes would end a plain string early: 2 bytes of mark and 12 characters of 2 bytes
    // make 26.
    const Case cases[] = {
        // A stray carriage return before the first section: both read it as a section.
        {"stray CR", "\r[RadioInfo]\nRadioName=old\n", false},
        {"blank", " \n\n", false},
        // Would be taken for UTF-16 once saved without its mark.
        {"second mark", "\xEF\xBB\xBF\xFF\xFE[RadioInfo]\n", true},
        {"no log file", "some notes\n[other]\nkey=value\n", true},
        {"UTF-16", QByteArray("\xFF\xFE[\0R\0a\0d\0i\0o\0I\0n\0f\0o\0]\0\n\0", 26), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestHome home;
        LogRig rig(Build(Model::Dmr4, 1, 3));
        ASSERT_EQ(rig.Connect(), ConnectResult::Ok);
        const QString path = LogReader::LogFilePath(home.Path(), rig.image.GetDeviceId());
        QDir().mkpath(QFileInfo(path).path());
        home.WriteFile(QDir(home.Path()).relativeFilePath(path), c.earlier);
        const auto run = rig.Read(home.Path());
        ASSERT_EQ(run.result, LogReadResult::Done);
        EXPECT_TRUE(run.fileError.isEmpty()) << run.fileError.toStdString();
        EXPECT_EQ(!run.movedTo.isEmpty(), c.movedAside);
        if (c.movedAside) {
            // Moving must not convert or clean up the text, so the bytes are compared as they
            // were.
            EXPECT_EQ(ReadAll(run.movedTo), c.earlier); // kept as it was
        }
        // Holds for the files written over and for those begun anew: the result has to open with
        // exactly the rows of this read.
        ExpectReopensAsRead(path, run.sink->rows);
    }
}
