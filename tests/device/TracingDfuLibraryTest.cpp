#include "device/TracingDfuLibrary.h"
#include "catalogue/Exporter.h"
#include "sim/RadioFactory.h"
#include "support/SimFixtures.h"
#include "support/SmallDisk.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <zlib.h>

using Model = RadioBuildOptions::Model;

namespace {

// A simulated radio behind the tracing library, with a channel and an image on top.
struct TracedRig {
    QTemporaryDir dir;
    SimulatedRadio* radio = nullptr;
    std::unique_ptr<TracingDfuLibrary> traced;
    std::unique_ptr<CPublicUsb> usb;
    CatalogueImage image;

    explicit TracedRig(const RadioBuildOptions& o, bool allData = false) {
        SimRadioImage built;
        BuildRadioImage(o, built, nullptr);
        auto sim = std::make_unique<SimulatedRadio>(std::move(built));
        radio = sim.get();
        traced = std::make_unique<TracingDfuLibrary>(
            std::move(sim), TraceWriter::Open(TracePath(), allData, nullptr));
        usb = std::make_unique<CPublicUsb>(*traced);
        usb->SetSleep([](uint32_t) {});
    }
    QString TracePath() const { return dir.filePath("trace.jsonl"); }
    ConnectResult Connect(std::function<std::optional<QString>()> ask = {}) {
        image.ResetImage();
        return ConnectRadio(*usb, image.m_radioInfo, image.m_folderIndex, image.m_clusterTable,
                            {RadioCommand::kRecordingArea, QStringLiteral("1"), std::move(ask)});
    }
    // Every line of the trace, each parsed on its own as the README says a reader should.
    std::vector<QJsonObject> Lines() {
        traced->Writer().Flush();
        std::vector<QJsonObject> lines;
        const QByteArray text = ReadAll(TracePath());
        EXPECT_TRUE(text.endsWith('\n'));
        for (const QByteArray& line : text.split('\n')) {
            if (line.isEmpty())
                continue;
            QJsonParseError error;
            const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
            EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
            EXPECT_TRUE(doc.isObject()) << line.toStdString();
            lines.push_back(doc.object());
        }
        return lines;
    }
};

class NullSink : public ExportSink {
  public:
    void ClearRecords() override {}
    void AddRecord(const QString&, std::span<const uint8_t>, const QString&) override {}
};

QString Hex(std::span<const uint8_t> bytes) {
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())).toHex());
}

// The fields the README documents.
const QStringList kDocumentedFields{
    "t_us",    "call",   "block",           "length",    "result",    "status",
    "state",   "string", "poll_timeout_ms", "data",      "crc32",     "pass",
    "devices", "path",   "configuration",   "interface", "alternate", "text",
    "equal"};

} // namespace

TEST(TracingDfuLibrary, ConnectionAndExportGiveOneLinePerCallInOrder) {
    TestHome home;
    TracedRig rig(Options(Model::Dmr0, 1, 2));
    ASSERT_EQ(rig.Connect(), ConnectResult::Ok);
    NullSink sink;
    Exporter exporter(*rig.usb, rig.image, sink, [] { return false; });
    std::vector<ExportFolder> folders;
    for (uint32_t slot : rig.image.FolderListSlots())
        folders.push_back({slot, true});
    ASSERT_EQ(exporter.ExportRecordings(home.Path(), folders), ExportResult::Done);
    EndConnection(*rig.usb);
    const auto lines = rig.Lines();

    // The handshake starts as the channel does: discovery, open, configuration, first status,
    // then the start command.
    QStringList firstCalls;
    for (size_t i = 0; i < 6 && i < lines.size(); ++i)
        firstCalls << lines[i]["call"].toString();
    EXPECT_EQ(firstCalls, QStringList({"enumerate", "enumerate", "open", "select_configuration",
                                       "get_status", "download"}));
    EXPECT_EQ(lines[1]["devices"].toArray().first().toString(), SimulatedRadio::kDevicePath);
    EXPECT_EQ(lines[2]["path"].toString(), SimulatedRadio::kDevicePath);
    EXPECT_EQ(lines[5]["data"].toString(), "9101");
    EXPECT_EQ(lines.back()["call"].toString(), "close");

    // The radio's own record and the trace describe the same calls, field by field.
    const std::vector<DfuCall> calls = rig.radio->Calls();
    ASSERT_EQ(lines.size(), calls.size());
    std::vector<std::vector<uint8_t>> commands = rig.radio->Commands();
    size_t nextCommand = 0, longUploads = 0;
    int64_t previous = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const QJsonObject& line = lines[i];
        const DfuCall& call = calls[i];
        SCOPED_TRACE(QJsonDocument(line).toJson(QJsonDocument::Compact).toStdString());
        EXPECT_EQ(line["call"].toString(), DfuCallName(call.kind));
        for (const QString& key : line.keys())
            EXPECT_TRUE(kDocumentedFields.contains(key)) << key.toStdString();
        EXPECT_GE(line["t_us"].toInteger(-1), previous);
        previous = line["t_us"].toInteger();
        EXPECT_EQ(line["block"].toInteger(-1), call.block);
        EXPECT_EQ(line["length"].toInteger(-1), call.length);
        EXPECT_EQ(line.contains("result"), call.hasResult);
        if (call.hasResult) {
            EXPECT_EQ(line["result"].toString(),
                      QStringLiteral("0x%1").arg(call.result, 8, 16, QLatin1Char('0')));
        }
        if (call.kind == DfuCall::Kind::GetStatus) {
            EXPECT_EQ(line["state"].toInt(-1), call.status.bState);
            EXPECT_EQ(line["status"].toInt(-1), call.status.bStatus);
            EXPECT_EQ(line["poll_timeout_ms"].toInteger(-1), call.status.PollTimeoutMs());
        }
        if (call.kind == DfuCall::Kind::Download) {
            ASSERT_LT(nextCommand, commands.size());
            EXPECT_EQ(line["data"].toString(), Hex(commands[nextCommand++]));
        }
        if (call.kind == DfuCall::Kind::Upload) {
            if (call.length > int64_t(TraceWriter::kShortData)) {
                ++longUploads;
                EXPECT_FALSE(line.contains("data"));
                EXPECT_EQ(line["crc32"].toString().size(), 8);
            } else {
                EXPECT_EQ(line["data"].toString().size(), 2 * call.length);
            }
        }
    }
    EXPECT_EQ(nextCommand, commands.size());
    EXPECT_GT(longUploads, 2u); // index, table and the recordings' blocks
}

TEST(TracingDfuLibrary, LongDataAsCrcOrInFull) {
    const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(Crc32(check), 0xCBF43926u); // the standard check value of this CRC
    // The folding path for long data agrees with zlib's tables at every length and alignment.
    std::vector<uint8_t> noise(5000);
    uint32_t seed = 1;
    for (uint8_t& b : noise)
        b = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
    for (size_t offset : {0, 3})
        for (size_t length : {0, 1, 15, 16, 63, 64, 65, 79, 80, 127, 128, 1024, 1031, 4093})
            EXPECT_EQ(Crc32(std::span(noise).subspan(offset, length)),
                      uint32_t(crc32(0, noise.data() + offset, uInt(length))))
                << offset << " " << length;
    for (bool all : {false, true}) {
        TracedRig rig(Options(Model::Dmr2, 1, 1), all);
        ASSERT_EQ(rig.Connect(), ConnectResult::Ok);
        std::vector<uint8_t> index(RadioCommand::kBlockSize);
        rig.radio->Image().Read(RadioLayout::kIndexAddress, index.data(), index.size());
        const auto lines = rig.Lines();
        const auto first = std::find_if(lines.begin(), lines.end(), [](const QJsonObject& l) {
            return l["call"] == "upload" && l["block"].toInt() == 2;
        });
        ASSERT_NE(first, lines.end());
        EXPECT_EQ((*first)["length"].toInt(), 1024);
        if (all)
            EXPECT_EQ((*first)["data"].toString(), Hex(index));
        else
            EXPECT_EQ((*first)["crc32"].toString(),
                      QStringLiteral("%1").arg(Crc32(index), 8, 16, QLatin1Char('0')));
    }
}

TEST(TracingDfuLibrary, ThePasswordNeverReachesTheTrace) {
    RadioBuildOptions o = Options(Model::Dmr2, 1, 1);
    o.password = "8642";
    const struct {
        bool allData;
        const char* entry;
        ConnectResult result;
    } rows[] = {{false, "8642", ConnectResult::Ok},
                {true, "8642", ConnectResult::Ok},
                {true, "1357", ConnectResult::WrongPassword}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.entry);
        TracedRig rig(o, row.allData);
        ASSERT_EQ(rig.Connect([&] { return QString::fromLatin1(row.entry); }), row.result);
        const auto lines = rig.Lines();
        const QByteArray text = ReadAll(rig.TracePath());
        for (const char* secret : {"86429999", "13579999"})
            EXPECT_FALSE(text.contains(secret)) << secret;

        // The request is written; its answer and the comparison only as "redacted" and a length.
        size_t request = 0;
        while (request < lines.size() && lines[request]["data"] != "a241")
            ++request;
        ASSERT_LT(request + 2, lines.size());
        EXPECT_EQ(lines[request + 1]["call"], "get_status");
        EXPECT_EQ(lines[request + 2]["call"], "upload");
        EXPECT_EQ(lines[request + 2]["data"], "redacted");
        EXPECT_EQ(lines[request + 2]["length"].toInt(), 4);
        const auto compared = std::find_if(lines.begin(), lines.end(), [](const QJsonObject& l) {
            return l["call"] == "compare_password";
        });
        ASSERT_NE(compared, lines.end());
        EXPECT_EQ((*compared)["data"], "redacted");
        EXPECT_EQ((*compared)["length"].toInt(), 4);
        EXPECT_EQ((*compared)["equal"].toBool(), row.result == ConnectResult::Ok);
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const QJsonObject& l) { return l["data"] == "redacted"; }),
                  2);
    }
}

TEST(TraceWriter, AFileThatCannotBeWrittenIsRefusedWithAReason) {
    QTemporaryDir dir;
    for (const QString& path : {dir.filePath("no-such-dir/trace.jsonl"), dir.path()}) {
        QString error;
        EXPECT_EQ(TraceWriter::Open(path, false, &error), nullptr);
        EXPECT_TRUE(error.startsWith("cannot write the trace file " + path + ": "))
            << error.toStdString();
    }
    // The radio of such a run is not made, so nothing can start talking to it.
    const RadioConnectionSource source = MakeRadioLibrary(
        QStringLiteral("demo"), QString(), {dir.filePath("no-such-dir/trace.jsonl"), false});
    EXPECT_EQ(source.library, nullptr);
    EXPECT_TRUE(source.error.contains("cannot write the trace file"));
}

namespace {

TraceEvent StatusPoll() {
    TraceEvent event;
    event.call = DfuCall(DfuCall::Kind::GetStatus);
    return event;
}

// The descriptor this process holds open on path, or -1.
int OpenDescriptorOf(const QString& path) {
    const QString wanted = QFileInfo(path).canonicalFilePath();
    for (const QFileInfo& fd : QDir("/proc/self/fd").entryInfoList(QDir::System | QDir::Files)) {
        if (fd.symLinkTarget() == wanted)
            return fd.fileName().toInt();
    }
    return -1;
}

} // namespace

TEST(TraceWriter, TheFileIsPrivateNotInheritedAndEmptiedUnlessAppending) {
    QTemporaryDir dir;
    const QString path = dir.filePath("trace.jsonl");
    const struct {
        bool append;
        int lines; // after a first run of one call and this run of one call
    } rows[] = {{false, 1}, {true, 2}};
    for (const auto& row : rows) {
        QFile::remove(path);
        TraceWriter::Open(path, false, nullptr)->Add(StatusPoll());
        {
            const auto writer = TraceWriter::Open(path, false, nullptr, row.append);
            ASSERT_NE(writer, nullptr);
            writer->Add(StatusPoll());
            writer->Flush();
            // The trace holds the radio's identity: only its owner may read it, and a program
            // started meanwhile (the decoder, a restarted window) does not inherit it.
            struct stat st {};
            ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u);
            const int fd = OpenDescriptorOf(path);
            ASSERT_GE(fd, 0);
            EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
        }
        const QByteArray text = ReadAll(path);
        EXPECT_FALSE(text.contains('\0'));
        EXPECT_EQ(text.count('\n'), row.lines) << row.append;
        for (const QByteArray& line : text.trimmed().split('\n'))
            EXPECT_EQ(QJsonDocument::fromJson(line)["call"].toString(), "get_status");
    }
}

TEST(TraceWriter, AWriteFailureIsKeptForTheEnd) {
    SmallDisk disk(16);
    SMALL_DISK_OR_SKIP(disk);
    const QString path = disk.File("trace.jsonl");
    const auto writer = TraceWriter::Open(path, true, nullptr);
    ASSERT_NE(writer, nullptr);
    disk.Fill();
    TraceEvent upload;
    upload.call = DfuCall(DfuCall::Kind::Upload);
    upload.data = TraceEvent::Data::Bytes;
    writer->Add(upload, std::vector<uint8_t>(8192, 0x5a));
    writer->Flush();
    EXPECT_EQ(writer->errorString(),
              "cannot write the trace file " + path + ": No space left on device");
}

TEST(TraceWriter, LinksFifosAndDevicesAreRefusedAndAnAppendedFileIsMadePrivate) {
    QTemporaryDir dir;
    const QString target = dir.filePath("identity.txt");
    {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep");
    }
    ASSERT_TRUE(QFile::link(target, dir.filePath("link")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("fifo")).constData(), 0600), 0);
    const struct {
        QString path;
        const char* why;
    } rows[] = {{dir.filePath("link"), "is a symbolic link"},
                {dir.filePath("fifo"), "is not a regular file"}, // must not wait for a reader
                {"/dev/null", "is not a regular file"},
                {dir.path(), nullptr}}; // the system's reason: a directory
    for (const auto& row : rows) {
        for (const bool append : {false, true}) {
            QString error;
            EXPECT_EQ(TraceWriter::Open(row.path, false, &error, append), nullptr);
            if (row.why)
                EXPECT_EQ(error, "cannot write the trace file " + row.path + ": it " + row.why);
            else
                EXPECT_EQ(error, "cannot write the trace file " + row.path + ": Is a directory");
        }
    }
    EXPECT_EQ(ReadAll(target), "keep");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    // Continuing a trace that others could read makes it private before a line is added.
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0644), 0);
    TraceWriter::Open(target, false, nullptr, true)->Add(StatusPoll());
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(ReadAll(target).startsWith("keep{"));
}

TEST(TraceWriter, CallsWithoutDataWaitForAStalledFileInsteadOfPilingUp) {
    // A reader that reads nothing yet: the writer's thread blocks once the pipe is full.
    int pipeEnds[2];
    ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
    const int reader = pipeEnds[0];
    ::fcntl(reader, F_SETFL, ::fcntl(reader, F_GETFL) | O_NONBLOCK);
    auto writer = TraceWriter::Adopt(pipeEnds[1], "pipe", false);
    ASSERT_NE(writer, nullptr);

    // Far more calls than may wait in memory: 32 MiB at 128 bytes a call is 262,144 of them,
    // besides the batch the writer is stuck on.
    constexpr int kCalls = 500'000;
    constexpr int kMostWaiting = 300'000;
    std::atomic<int> added{0};
    std::thread caller([&] {
        for (int i = 0; i < kCalls; ++i) {
            writer->Add(StatusPoll());
            added.store(i + 1);
        }
    });
    // Wait until the caller stops getting on (or, wrongly, finishes).
    for (int last = -1; added.load() != last && added.load() < kCalls;) {
        last = added.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    EXPECT_LE(added.load(), kMostWaiting);

    // Reading the pipe lets it go on; every call reaches the file.
    int flags = ::fcntl(reader, F_GETFL);
    ::fcntl(reader, F_SETFL, flags & ~O_NONBLOCK);
    size_t lines = 0;
    std::thread drain([&] {
        char buffer[1 << 16];
        for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;)
            lines += size_t(std::count(buffer, buffer + n, '\n'));
    });
    caller.join();
    writer.reset();
    drain.join();
    ::close(reader);
    EXPECT_EQ(lines, size_t(kCalls));
}
