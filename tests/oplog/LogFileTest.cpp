#include "app/IniFile.h"
#include "app/LoadLanguage.h"
#include "oplog/LogFileReader.h"
#include "oplog/LogFileSyntax.h"
#include "oplog/LogFileWriter.h"
#include "oplog/LogImage.h"
#include "oplog/LogRecordFilter.h"
#include "oplog/LogRecordText.h"
#include "oplog/OpenLogFile.h"
#include "support/LogFixtures.h"
#include "support/TestSupport.h"

#include <QRegularExpression>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

const std::array<QString, 5> kInfo = {"QV-D400", "V123.45", "QVD4000123", "1234567001", "1000005"};

LogFileWriter::RecordTexts Texts(const QString& rtc, const QString& status = "Power on") {
    LogFileWriter::RecordTexts t;
    for (size_t i = 0; i < t.size(); ++i)
        t[i] = QStringLiteral("v%1").arg(i);
    t[0] = rtc;
    t[1] = status;
    return t;
}

// Writes one read: the information section, then each folder with its records.
void WriteRead(const QString& path, const std::vector<std::pair<QString, int>>& folders,
               const QString& device = kInfo[3]) {
    LogFileWriter writer;
    ASSERT_TRUE(writer.Load(path));
    auto info = kInfo;
    info[3] = device;
    writer.WriteRadioInfo(info);
    int k = 0;
    for (const auto& [name, count] : folders) {
        writer.WriteFolder(device, k++, name, uint32_t(count));
        for (int j = 0; j < count; ++j)
            writer.WriteRecord(uint32_t(j),
                               Texts(QStringLiteral("201710181335%1").arg(j, 2, 10, QChar('0'))));
        ASSERT_TRUE(writer.SaveIfDue());
    }
    ASSERT_TRUE(writer.Save()) << writer.errorString().toStdString();
}

std::unique_ptr<CollectingLogSink> Open(const QString& path) {
    auto sink = std::make_unique<CollectingLogSink>();
    EXPECT_EQ(OpenLogFile(path, *sink, {}), LogOpenResult::Done);
    return sink;
}

QStringList FileLines(const QString& path) {
    return QString::fromUtf8(ReadAll(path)).split('\n', Qt::SkipEmptyParts);
}

} // namespace

TEST(LogFile, SectionsKeysAndOrderOfOneRead) {
    TestHome home;
    const QString path = home.File("log.txt");
    WriteRead(path, {{"20171018", 2}});
    const QStringList lines = FileLines(path);
    const QStringList head = {"[RadioInfo]",
                              "RadioName=QV-D400",
                              "McuVersion=V123.45",
                              "SerialNumber=QVD4000123",
                              "DeviceId=1234567001",
                              "RadioId=1000005",
                              "[1234567001]",
                              "RootTotal=1",
                              "RootTotal0=2",
                              "RootName0=20171018",
                              "[20171018]",
                              "RtcTime0=20171018133500",
                              "OperationStatus0=Power on",
                              "GpsTime0=v2"};
    EXPECT_EQ(lines.mid(0, head.size()), head);
    ASSERT_EQ(lines.size(), 11 + 2 * 13);
    EXPECT_EQ(lines[11 + 12], "OldRtcTime0=v12");
    EXPECT_EQ(lines[11 + 13], "RtcTime1=20171018133501");

    const auto sink = Open(path);
    EXPECT_EQ(sink->information, kInfo);
    EXPECT_EQ(sink->folders, QStringList{"20171018"});
    ASSERT_EQ(sink->rows.Size(), 2u);
    EXPECT_EQ(sink->rows.Text(1, LogTable::ColFolder), u"20171018");
    EXPECT_EQ(sink->rows.Text(1, LogTable::ColRtcTime), u"20171018133501");
    EXPECT_EQ(sink->rows.Text(1, LogTable::ColOldRtcTime), u"v12");
}

TEST(LogFile, SecondReadWithFewerRecordsKeepsTheOldKeysButListsTheNewCount) {
    TestHome home;
    const QString path = home.File("log.txt");
    WriteRead(path, {{"20171018", 3}, {"20171019", 1}});
    WriteRead(path, {{"20171018", 2}});
    IniFile file(path);
    EXPECT_EQ(file.GetString("1234567001", "RootTotal"), "1");
    EXPECT_EQ(file.GetString("1234567001", "RootTotal0"), "2");
    EXPECT_EQ(file.GetString("1234567001", "RootName1"), "20171019"); // kept from the first read
    EXPECT_EQ(file.GetString("20171018", "RtcTime2"), "20171018133502");
    EXPECT_EQ(FileLines(path).count("RtcTime0=20171018133500"), 2); // once per folder: replaced
    const auto sink = Open(path);
    EXPECT_EQ(sink->folders, QStringList{"20171018"});
    EXPECT_EQ(sink->rows.Size(), 2u);
}

TEST(LogFile, KeepsForeignLinesAndLineBreaksOfAnEarlierFile) {
    TestHome home;
    const QString path = home.File("log.txt");
    home.WriteFile("log.txt", "; notes\r\n[Other]\r\nKey = \"kept\"\r\n\r\n[radioinfo]\r\n"
                              "radioname=old\r\nExtra=1\r\n\r\n");
    WriteRead(path, {});
    const QByteArray bytes = ReadAll(path);
    EXPECT_TRUE(bytes.startsWith("; notes\r\n[Other]\r\nKey = \"kept\"\r\n\r\n[radioinfo]\r\n"
                                 "radioname=QV-D400\r\nExtra=1\r\nMcuVersion=V123.45\r\n"))
        << bytes.left(200).toStdString();
    EXPECT_FALSE(bytes.contains("[RadioInfo]")); // the section matched without regard to case
    EXPECT_EQ(bytes.count("\n"), bytes.count("\r\n"));
}

TEST(LogFile, HostileNamesCannotBreakTheFileOrInjectKeys) {
    TestHome home;
    const QString path = home.File("log.txt");
    const QString folder = "a]\n[x]=b";
    const QString device = "ID]\r\nRootTotal=99";
    WriteRead(path, {{folder, 2}, {" \"q\" ", 1}}, device);
    IniFile file(path);
    EXPECT_FALSE(file.Contains("x", "b"));
    EXPECT_EQ(file.GetString("ID___RootTotal_99", "RootTotal"), "2");
    for (const QString& line : FileLines(path))
        EXPECT_FALSE(line.startsWith("[x]") || line.startsWith("RootTotal=99"))
            << line.toStdString();

    const auto sink = Open(path);
    EXPECT_EQ(sink->information[3], "ID]__RootTotal=99");
    EXPECT_EQ(sink->folders, QStringList({"a]_[x]=b", " \"q\" "}));
    ASSERT_EQ(sink->rows.Size(), 3u);
    EXPECT_EQ(sink->rows.Text(1, LogTable::ColRtcTime), u"20171018133501");
    EXPECT_EQ(sink->rows.Text(2, LogTable::ColFolder), u" \"q\" ");
    EXPECT_EQ(sink->rows.Text(2, LogTable::ColRtcTime), u"20171018133500");
}

TEST(LogFile, OpenFillsGapsWithEmptyCellsAndCutsLongValues) {
    TestHome home;
    const QString path = home.File("log.txt");
    const QString longValue(300, QChar('x'));
    home.WriteFile("log.txt", ("[RadioInfo]\nDeviceId=7\n[7]\nROOTTOTAL=2\nRootTotal0=3\n"
                               "RootName0=d1\nRootTotal1=abc\nRootName1=d2\n[D1]\nRtcTime0=" +
                               longValue + "\nrtctime2=2\nRtcTime02=wrong\nRtcTime2=second\n")
                                  .toUtf8());
    const auto sink = Open(path);
    EXPECT_EQ(sink->information, (std::array<QString, 5>{"", "", "", "7", ""}));
    EXPECT_EQ(sink->folders, QStringList({"d1", "d2"}));
    ASSERT_EQ(sink->rows.Size(), 3u);
    EXPECT_EQ(sink->rows.Text(0, LogTable::ColRtcTime).size(), 259);
    EXPECT_EQ(sink->rows.Text(1, LogTable::ColRtcTime), u"");
    EXPECT_EQ(sink->rows.Text(2, LogTable::ColRtcTime), u"2"); // the first of repeated keys
    EXPECT_EQ(sink->rows.Text(2, LogTable::ColOperationStatus), u"");
}

TEST(LogFile, OpenWithoutFoldersOrWithAbsurdCounts) {
    TestHome home;
    home.WriteFile("none.txt", "[RadioInfo]\nRadioName=R\nDeviceId=9\n[9]\nRootTotal=0\n");
    const auto none = Open(home.File("none.txt"));
    EXPECT_EQ(none->information[0], "R");
    EXPECT_TRUE(none->folders.isEmpty());
    EXPECT_EQ(none->rows.Size(), 0u);
    EXPECT_EQ(none->clears, 1);

    QByteArray names;
    for (uint32_t k = 0; k < LogLayout::kMaxFileFolders + 10; ++k)
        names += "RootName" + QByteArray::number(k) + "=d" + QByteArray::number(k) + "\n";
    home.WriteFile("huge.txt", "[RadioInfo]\nDeviceId=9\n[9]\nRootTotal=2000000000\n"
                               "RootTotal0=2000000000\nRootTotal1=5\n" +
                                   names);
    const auto huge = Open(home.File("huge.txt"));
    EXPECT_EQ(huge->folders.size(), int(LogLayout::kMaxFileFolders));
    EXPECT_EQ(huge->rows.Size(), LogLayout::kCapacity); // no radio's log holds more
    // Folders without names all name one section: they are that folder once.
    home.WriteFile("nameless.txt", "[RadioInfo]\nDeviceId=9\n[9]\nRootTotal=2000000000\n"
                                   "RootTotal0=3\nRootTotal1=5\n");
    const auto nameless = Open(home.File("nameless.txt"));
    EXPECT_EQ(nameless->folders, QStringList{""});
    EXPECT_EQ(nameless->rows.Size(), 5u);

    CollectingLogSink missing;
    EXPECT_EQ(OpenLogFile(home.File("absent.txt"), missing, {}), LogOpenResult::CannotOpen);
}

TEST(LogFile, OpenStopsBeforeTheNextFolder) {
    TestHome home;
    const QString path = home.File("log.txt");
    WriteRead(path, {{"d1", 2}, {"d2", 2}});
    CollectingLogSink sink;
    int asked = 0;
    EXPECT_EQ(OpenLogFile(path, sink, [&] { return ++asked > 1; }), LogOpenResult::Stopped);
    EXPECT_EQ(sink.folders, QStringList{"d1"});
}

TEST(LogFile, EnglishFileOpenedUnderChineseKeepsItsTexts) {
    TestHome home;
    const QString path = home.File("log.txt");
    const LogRecord::Texts english = LogRecord::Texts::FromLanguage(theLanguage);
    std::array<uint8_t, 64> record;
    record.fill(0);
    record[1] = 1; // power on
    {
        LogFileWriter writer;
        ASSERT_TRUE(writer.Load(path));
        writer.WriteRadioInfo(kInfo);
        writer.WriteFolder(kInfo[3], 0, QStringLiteral("二〇一七"), 1);
        writer.WriteRecord(0, LogRecord::RecordTexts(record, english));
        ASSERT_TRUE(writer.Save());
    }
    theLanguage.m_strLangFile = home.File("chinese.lang");
    const LogRecord::Texts chinese = LogRecord::Texts::FromLanguage(theLanguage);
    const auto sink = Open(path);
    ASSERT_EQ(sink->rows.Size(), 1u);
    EXPECT_EQ(sink->rows.Text(0, LogTable::ColFolder), QStringLiteral("二〇一七"));
    EXPECT_EQ(sink->rows.Text(0, LogTable::ColOperationStatus), u"Power on");
    EXPECT_EQ(ApplyLogRecordFilter(sink->rows, {std::nullopt, chinese.status[1]})->size(), 0u);
    EXPECT_EQ(ApplyLogRecordFilter(sink->rows, {std::nullopt, english.status[1]})->size(), 1u);
}

TEST(LogFile, UnwritablePlaceIsReportedAndAnUnreadableFileIsNotOverwritten) {
    TestHome home;
    LogFileWriter writer;
    ASSERT_TRUE(writer.Load(home.File("no-such-dir/log.txt")));
    writer.WriteRadioInfo(kInfo);
    EXPECT_FALSE(writer.Save());
    EXPECT_TRUE(writer.errorString().contains("no-such-dir")) << writer.errorString().toStdString();

    home.WriteFile("locked.txt", "[Keep]\nA=1\n");
    QFile::setPermissions(home.File("locked.txt"), QFileDevice::Permissions());
    LogFileWriter locked;
    if (!locked.Load(home.File("locked.txt"))) { // root reads every file anyway
        EXPECT_FALSE(locked.errorString().isEmpty());
        QFile::setPermissions(home.File("locked.txt"), QFileDevice::ReadOwner);
        EXPECT_EQ(ReadAll(home.File("locked.txt")), "[Keep]\nA=1\n");
    }
}

TEST(LogFile, KeyNumbersCostNoMoreThanTheFileAndAreStillFoundByTheWriter) {
    TestHome home;
    // Every record key word with the largest number a log holds, in many sections: the tables
    // must not grow to the numbers.
    QByteArray hostile = "[RadioInfo]\nDeviceId=9\n";
    for (int s = 0; s < 200; ++s) {
        hostile += "[d" + QByteArray::number(s) + "]\n";
        for (const char* word : kLogRecordKeys)
            hostile += QByteArray(word) + QByteArray::number(LogLayout::kCapacity - 1) + "=x\n";
    }
    home.WriteFile("hostile.txt", hostile);
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    LogFileWriter writer;
    ASSERT_TRUE(writer.Load(home.File("hostile.txt")));
    CollectingLogSink opened;
    EXPECT_EQ(OpenLogFile(home.File("hostile.txt"), opened, {}), LogOpenResult::Done);
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "KiB";

    // A key the tables did not hold when the file was loaded is replaced, not written twice.
    home.WriteFile("early.txt", "[RadioInfo]\nDeviceId=9\n[d]\nRtcTime3=old\n");
    LogFileWriter early;
    ASSERT_TRUE(early.Load(home.File("early.txt")));
    early.WriteFolder("9", 0, "d", 4);
    for (uint32_t j = 0; j < 4; ++j)
        early.WriteRecord(j, Texts(QStringLiteral("new%1").arg(j)));
    ASSERT_TRUE(early.Save());
    EXPECT_EQ(FileLines(home.File("early.txt")).filter(QRegularExpression("^RtcTime3=")),
              QStringList{"RtcTime3=new3"});
}

TEST(LogFile, RecordKeysAreTheirWordAndANumberAsWritten) {
    struct Case {
        const char* key;
        int word;
        uint32_t number;
    };
    const Case cases[] = {
        {"RtcTime12", 0, 12},
        {"rtctime0", 0, 0},
        {"OPERATIONSTATUS4095", 1, 4095},
        {"OldKnobPosition7", 11, 7},
        {"OldRtcTime1", 12, 1},
        {"Height4294967295", 9, 4294967295u},
        {"Longitude3", 7, 3},
        {"Latitude3", 8, 3},
        {"RtcTime07", -1, 0},
        {"RtcTime", -1, 0},
        {"Height4294967296", -1, 0},
        {"RtcTimes1", -1, 0},
        {"OperationStatu1", -1, 0},
        {"OldKnobPositiox1", -1, 0},
        {"RootTotal0", -1, 0},
        {"12", -1, 0},
        {"Rtc\xC3\xA9ime1", -1, 0},
    };
    for (const Case& c : cases) {
        const LogFileSyntax::NumberedKey k = LogFileSyntax::SplitRecordKey(c.key);
        EXPECT_EQ(k.word, c.word) << c.key;
        if (c.word >= 0) {
            EXPECT_EQ(k.number.value_or(0), c.number) << c.key;
        }
    }
}

// The file is read again where its lines are needed (a save, a folder of an open): one that was
// changed in place meanwhile is not mixed into what is written or listed.
TEST(LogFile, AFileChangedInPlaceWhileInUseIsNotMixedIn) {
    TestHome home;
    const QByteArray text = "[RadioInfo]\nDeviceId=9\n[9]\nRootTotal=1\nRootTotal0=1\n"
                            "RootName0=d\n[d]\nRtcTime0=old\n";
    home.WriteFile("log.txt", text);
    LogFileWriter writer;
    ASSERT_TRUE(writer.Load(home.File("log.txt")));
    LogFileReader reader;
    ASSERT_TRUE(reader.Open(home.File("log.txt")));
    writer.WriteFolder("9", 0, "d", 1);
    writer.WriteRecord(0, Texts("new"));
    {
        QFile other(home.File("log.txt"));
        ASSERT_TRUE(other.open(QIODevice::Append));
        other.write("Height0=another program's\n");
    }
    EXPECT_FALSE(writer.Save());
    EXPECT_TRUE(writer.errorString().contains("changed while it was in use"))
        << writer.errorString().toStdString();
    EXPECT_EQ(ReadAll(home.File("log.txt")), text + "Height0=another program's\n");
    LogFileReader::FolderRecords records;
    EXPECT_FALSE(reader.Folder("d", 1, records));
    EXPECT_TRUE(reader.errorString().contains("changed while it was in use"));
}

TEST(LogFile, WhatIsNoLogFileIsRefusedWithAReason) {
    TestHome home;
    home.WriteFile("empty.txt", "");
    home.WriteFile("blank.txt", "\n  \n");
    home.WriteFile("other.txt", "[setup]\nlanguage=english\n");
    ASSERT_EQ(::mkfifo(QFile::encodeName(home.File("fifo.txt")).constData(), 0600), 0);
    {
        QFile big(home.File("big.txt"));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly) && big.write("[RadioInfo]\n") > 0);
        ASSERT_TRUE(big.resize(LogLayout::kMaxFileBytes + 1)); // sparse
    }
    const std::pair<QString, LogOpenResult> cases[] = {
        {home.File("empty.txt"), LogOpenResult::NotALogFile},
        {home.File("blank.txt"), LogOpenResult::NotALogFile},
        {home.File("other.txt"), LogOpenResult::NotALogFile},
        {"/proc/self/status", LogOpenResult::NotALogFile}, // reads as empty: its size is 0
        {home.File("fifo.txt"), LogOpenResult::CannotOpen},
        {"/dev/zero", LogOpenResult::CannotOpen},
        {home.File("big.txt"), LogOpenResult::CannotOpen},
        {home.Path(), LogOpenResult::CannotOpen},
        {home.File("absent.txt"), LogOpenResult::CannotOpen},
    };
    for (const auto& [path, expected] : cases) {
        CollectingLogSink sink;
        QString problem;
        EXPECT_EQ(OpenLogFile(path, sink, {}, &problem), expected) << path.toStdString();
        EXPECT_FALSE(problem.isEmpty()) << path.toStdString();
        EXPECT_TRUE(sink.folders.isEmpty() && sink.rows.Empty() && sink.information[3].isEmpty());
    }
}
