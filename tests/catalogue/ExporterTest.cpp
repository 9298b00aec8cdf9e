#include "catalogue/Exporter.h"
#include "app/SafeName.h"
#include "support/CatalogueFixtures.h"
#include "support/RadioImageFixtures.h"
#include "support/SimFixtures.h"
#include "support/SmallDisk.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

using Model = RadioBuildOptions::Model;
using namespace RadioLayout;

namespace {

class RecordingSink : public ExportSink {
  public:
    void ClearRecords() override { rows.clear(); }
    void AddRecord(const QString& folder, std::span<const uint8_t> header,
                   const QString& fileName) override {
        rows.push_back(folder + QLatin1Char('/') + RecordDecoder(Family, Type).GetTimeName(header));
        fileNames.push_back(fileName);
    }
    void RecordingSaved(const QString& path, uint64_t) override { saved.push_back(path); }
    RadioInfo::Family Family = RadioInfo::Family::Dmr;
    int Type = 0;
    std::vector<QString> rows;
    std::vector<QString> saved;
    std::vector<QString> fileNames;
};

struct ExportRun {
    ExportResult result;
    RecordingSink sink;
    QString dir;
};

std::vector<ExportFolder> AllFolders(const CatalogueImage& image) {
    std::vector<ExportFolder> folders;
    for (uint32_t s : image.FolderListSlots())
        folders.push_back({s, true});
    return folders;
}

ExportRun Export(
    SimRig& rig, const QString& home, std::vector<ExportFolder> folders = {},
    std::function<bool()> stop = [] { return false; }) {
    if (folders.empty())
        folders = AllFolders(*rig.image);
    ExportRun run;
    run.sink.Type = rig.image->GetModelType();
    run.sink.Family = RadioInfo::GetFamily(rig.image->m_radioInfo);
    Exporter exporter(*rig.usb, *rig.image, run.sink, std::move(stop));
    run.result = exporter.ExportRecordings(home, folders);
    run.dir = exporter.ExportDir();
    return run;
}

std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t(seed + i * 13 + (i >> 10));
    return v;
}

QByteArray Bytes(const std::vector<uint8_t>& v, size_t from = 0, size_t n = SIZE_MAX) {
    n = std::min(n, v.size() - from);
    return QByteArray(reinterpret_cast<const char*>(v.data() + from), qsizetype(n));
}

QByteArray HeaderBytes(const std::array<uint8_t, 64>& h) {
    return QByteArray(reinterpret_cast<const char*>(h.data()), 64);
}

uint64_t SetAddressCount(const SimulatedRadio& radio) {
    uint64_t n = 0;
    for (const auto& c : radio.Commands())
        n += c[0] == 0x21;
    return n;
}

} // namespace

TEST(Exporter, AreaSchemeOffsetsZeroLengthAndClusterBoundaries) {
    TestHome home;
    SimRadioImage image = Blank(Model::Dmr2);
    const uint32_t cluster = 256 * 1024;
    const auto data = Pattern(2 * cluster, 7);
    image.Write(0x10000000, data.data(), data.size());
    PutSlotBytes(image, 0, 1, 1, "day");
    PutEntry(image, 1, 4, 2); // cluster 1 continues in cluster 2
    HeaderFields a, b, c;
    a.start = 0x10000000 + 5 * 1024 + 1000; // 1000 bytes into a block
    a.length = 100;
    a.second = 1;
    b.start = 0x10000000;
    b.length = 0;
    b.second = 2;
    c.start = 0x10000000 + cluster - 2048; // ends exactly on the cluster boundary
    c.length = 2048;
    c.second = 3;
    std::vector<uint8_t> catalogue(8192, 0xFF);
    for (int i = 0; i < 3; ++i) {
        const auto h = MakeHeader(i == 0 ? a : i == 1 ? b : c);
        std::copy(h.begin(), h.end(), catalogue.begin() + i * 64);
    }
    image.Write(kAreaCatalogueBase, catalogue.data(), catalogue.size());
    SimRig rig(image);
    ASSERT_EQ(rig.Connect(), ConnectResult::Ok);
    rig.radio->ClearRecord();
    const ExportRun run = Export(rig, home.Path());
    ASSERT_EQ(run.result, ExportResult::Done);
    ASSERT_EQ(run.sink.saved.size(), 3u);
    const QString dir = run.dir + "/day/";
    EXPECT_EQ(ReadAll(dir + "20171018143501"),
              HeaderBytes(MakeHeader(a)) + Bytes(data, 5 * 1024 + 1000, 100));
    EXPECT_EQ(ReadAll(dir + "20171018143502"), HeaderBytes(MakeHeader(b)));
    EXPECT_EQ(ReadAll(dir + "20171018143503"),
              HeaderBytes(MakeHeader(c)) + Bytes(data, cluster - 2048, 2048));
    // One set-address for the catalogue and one per recording: the boundary case did not
    // follow the chain into cluster 2.
    EXPECT_EQ(SetAddressCount(*rig.radio), 4u);
    EXPECT_TRUE(rig.radio->IsOpen()); // the device stays open after an export
}

TEST(Exporter, AreaSchemeFollowsTheClusterChain) {
    TestHome home;
    SimRadioImage image = Blank(Model::Dmr2);
    const uint32_t cluster = 256 * 1024;
    const auto first = Pattern(cluster, 1), third = Pattern(cluster, 99);
    image.Write(0x10000000, first.data(), first.size());
    image.Write(0x10000000 + 2 * cluster, third.data(), third.size());
    PutSlotBytes(image, 0, 1, 1, "day");
    PutEntry(image, 1, 4, 3);          // 1 -> 3
    PutEntry(image, 3, 4, 0xFFFFFFFE); // 3 ends the chain
    HeaderFields h;
    h.start = 0x10000000 + cluster - 100;
    h.length = 100 + 5000;
    const auto header = MakeHeader(h);
    image.Write(kAreaCatalogueBase, header.data(), 64);
    SimRig rig(image);
    ASSERT_EQ(rig.Connect(), ConnectResult::Ok);
    const ExportRun run = Export(rig, home.Path());
    ASSERT_EQ(run.result, ExportResult::Done);
    EXPECT_EQ(ReadAll(run.sink.saved.at(0)),
              HeaderBytes(header) + Bytes(first, cluster - 100) + Bytes(third, 0, 5000));
}

TEST(Exporter, ChainedSchemeOverClustersSevenAndNine) {
    TestHome home;
    SimRadioImage image = Blank(Model::Dmr0);
    auto clusterAt = [](uint32_t c) { return kChainedClusterBase + (c - 1) * 4096; };
    const auto seven = Pattern(4096, 7), nine = Pattern(4096, 9), eleven = Pattern(4096, 11);
    image.Write(clusterAt(7), seven.data(), 4096);
    image.Write(clusterAt(9), nine.data(), 4096);
    image.Write(clusterAt(11), eleven.data(), 4096);
    PutEntry(image, 6, 4, 9);  // successor of 7 is entry 6
    PutEntry(image, 8, 4, 11); // linked after 9: read, adds nothing
    PutEntry(image, 10, 4, 0xFFFFFFFE);
    PutEntry(image, 0, 4, 0xFFFFFFFE); // the catalogue is cluster 1 alone
    PutSlotBytes(image, 0, 1, 1, "day");
    HeaderFields h;
    h.start = 7;
    h.length = 5000;
    const auto header = MakeHeader(h);
    image.Write(clusterAt(1), header.data(), 64);
    SimRig rig(image);
    ASSERT_EQ(rig.Connect(), ConnectResult::Ok);
    rig.radio->ClearRecord();
    const ExportRun run = Export(rig, home.Path());
    ASSERT_EQ(run.result, ExportResult::Done);
    const QByteArray file = ReadAll(run.sink.saved.at(0));
    EXPECT_EQ(file.size(), 64 + 4096 + 904);
    EXPECT_EQ(file, HeaderBytes(header) + Bytes(seven) + Bytes(nine, 0, 904));
    EXPECT_EQ(SetAddressCount(*rig.radio), 1u + 3u);
}

TEST(Exporter, EmptyFirstHeaderTwinFoldersAndUncheckedFolders) {
    TestHome home;
    SimRadioImage image = Blank(Model::Dmr2);
    PutSlotBytes(image, 0, 1, 3, "empty");
    PutSlotBytes(image, 1, 2, 1, "twin");
    PutSlotBytes(image, 2, 3, 2, "twin");
    PutSlotBytes(image, 3, 4, 4, "skipped");
    for (uint32_t k = 2; k <= 4; ++k) {
        HeaderFields h;
        h.start = 0x10000000;
        h.length = 10;
        h.second = k;
        const auto header = MakeHeader(h);
        image.Write(kAreaCatalogueBase + (k - 1) * 8192, header.data(), 64);
    }
    image.Fill(0x10000000, 1024, 0x42);
    SimRig rig(image);
    ASSERT_EQ(rig.Connect(), ConnectResult::Ok);
    std::vector<ExportFolder> folders = AllFolders(*rig.image);
    ASSERT_EQ(folders.size(), 4u);
    folders[3].checked = false; // "skipped"
    const ExportRun run = Export(rig, home.Path(), folders);
    ASSERT_EQ(run.result, ExportResult::Done);
    // Each "twin" item exports its own slot's recordings into the one "twin" directory; "empty"
    // makes a directory only.
    EXPECT_EQ(run.sink.rows, (std::vector<QString>{"twin/20171018143502", "twin/20171018143503"}));
    EXPECT_EQ(run.sink.saved.size(), 2u);
    for (const QString& row : run.sink.rows)
        EXPECT_TRUE(QFile::exists(run.dir + "/" + row)) << row.toStdString();
    EXPECT_TRUE(QDir(run.dir + "/empty").exists());
    EXPECT_TRUE(QDir(run.dir + "/empty").isEmpty());
    EXPECT_FALSE(QDir(run.dir + "/skipped").exists());

    // Reopening the .qvx lists exactly what was exported; the unchecked folder is marked.
    auto back = std::make_unique<CatalogueImage>();
    std::vector<QString> reread;
    CatalogueImage::ReadHooks hooks;
    hooks.perEntry = [&](const QString& folder) {
        reread.push_back(folder + "/" + back->GetTimeName());
        return false;
    };
    ASSERT_TRUE(back->ReadCatalogueFile(run.dir + "/" + rig.image->GetDeviceId() + ".qvx", hooks));
    EXPECT_EQ(reread, run.sink.rows);
    EXPECT_EQ(back->Slot(3).FirstCluster(), 0xFFFFFFFFu);
    EXPECT_EQ(back->FolderListSlots().size(), 3u);
    EXPECT_EQ(rig.image->Slot(3).FirstCluster(), 4u); // the image itself is unchanged

    // Unchecking one twin leaves out its slot only.
    folders[1].checked = false;
    const ExportRun one = Export(rig, home.Path(), folders);
    EXPECT_EQ(one.sink.rows, (std::vector<QString>{"twin/20171018143502"}));
    reread.clear();
    ASSERT_TRUE(back->ReadCatalogueFile(one.dir + "/" + rig.image->GetDeviceId() + ".qvx", hooks));
    EXPECT_EQ(reread, one.sink.rows);
    EXPECT_EQ(back->Slot(1).FirstCluster(), 2u);
    EXPECT_EQ(back->Slot(2).FirstCluster(), 0xFFFFFFFFu);
}

TEST(Exporter, EveryModelRoundTripsAudioAndCatalogue) {
    for (Model m :
         {Model::Dmr0, Model::Dmr1, Model::Dmr2, Model::Dmr3, Model::Dmr4, Model::Dpmr0}) {
        TestHome home;
        RadioBuildOptions o = Options(m, 2, m == Model::Dmr1 ? 66 : 3); // 66: a chained catalogue
        SimRig rig(o);
        ASSERT_EQ(rig.Connect(), ConnectResult::Ok);
        const ExportRun run = Export(rig, home.Path());
        ASSERT_EQ(run.result, ExportResult::Done) << int(m);
        ASSERT_EQ(run.sink.saved.size(), size_t(o.folders * o.recordings)) << int(m);
        for (size_t r = 0; r < run.sink.saved.size(); ++r) {
            const QByteArray file = ReadAll(run.sink.saved[r]);
            ASSERT_GT(file.size(), 64);
            const uint32_t length =
                ReadU32(std::span(reinterpret_cast<const uint8_t*>(file.constData()), 64), 4);
            ASSERT_EQ(uint32_t(file.size() - 64), length) << int(m) << " " << r;
            for (qsizetype i = 64; i < file.size(); i += 97)
                ASSERT_EQ(uint8_t(file[i]), SimulatedAudioByte(uint32_t(r), uint64_t(i - 64)))
                    << int(m) << " recording " << r << " offset " << i;
        }
        size_t entries = 0;
        auto back = std::make_unique<CatalogueImage>();
        CatalogueImage::ReadHooks hooks;
        hooks.perEntry = [&](const QString&) { return ++entries, false; };
        back->ReadCatalogueFile(run.dir + "/" + rig.image->GetDeviceId() + ".qvx", hooks);
        EXPECT_EQ(entries, run.sink.saved.size());
    }
}

// The files under dir, relative to it, with their contents.
std::map<QString, QByteArray> FilesUnder(const QString& dir) {
    std::map<QString, QByteArray> files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (it.fileName() == ".export.lock")
            continue; // the export's lock stays, empty, for the next one
        files[QDir(dir).relativeFilePath(path)] = ReadAll(path);
    }
    return files;
}

// The recording files a .qvx lists, relative to its directory.
std::vector<QString> ListedRecordings(const QString& qvx) {
    auto image = std::make_unique<CatalogueImage>();
    std::vector<QString> listed;
    CatalogueImage::ReadHooks hooks;
    hooks.perEntry = [&](const QString& folder) {
        listed.push_back(SafePathComponent(folder) + "/" + image->GetTimeName());
        return false;
    };
    image->ReadCatalogueFile(qvx, hooks);
    return listed;
}

// A transfer failing anywhere in an export, or a stop at any check, leaves only whole recordings:
// every one the .qvx lists has the file a full export writes, and no partial file is left.
TEST(Exporter, FailedOrStoppedExportsLeaveOnlyCompleteRecordings) {
    for (Model m : {Model::Dmr2, Model::Dmr0}) {
        RadioBuildOptions o = Options(m, 1, 3);
        o.recordingBytes = 2500; // three blocks: a cut can fall inside a recording
        SimRig rig(o);
        const QString id = [&] {
            EXPECT_EQ(rig.Connect(), ConnectResult::Ok);
            return rig.image->GetDeviceId();
        }();
        TestHome full;
        rig.radio->ClearRecord();
        ASSERT_EQ(Export(rig, full.Path()).result, ExportResult::Done);
        const uint64_t transfers =
            rig.radio->GetCounters().downloads + rig.radio->GetCounters().uploads;
        const auto complete = FilesUnder(full.File(id));
        ASSERT_EQ(complete.size(), 2u + 3u); // the .qvx, its manifest and three recordings

        TestHome home;
        for (uint64_t n = 1; n <= transfers + 20; ++n) {
            const bool stopInstead = n > transfers; // then n - transfers counts stop checks
            QDir(home.File(id)).removeRecursively();
            ASSERT_EQ(rig.Connect(), ConnectResult::Ok);
            rig.radio->ClearRecord();
            rig.radio->Behaviour().failTransfer = stopInstead ? 0 : int(n);
            uint64_t checks = 0;
            const ExportRun run = Export(rig, home.Path(), {}, [&] {
                return stopInstead && ++checks >= 2 * (n - transfers);
            });
            rig.radio->Behaviour().failTransfer = 0;
            const std::vector<QString> listed = ListedRecordings(run.dir + "/" + id + ".qvx");
            const auto written = FilesUnder(run.dir);
            for (const QString& recording : listed) {
                ASSERT_TRUE(written.count(recording)) << int(m) << " " << n;
                EXPECT_EQ(written.at(recording), complete.at(recording)) << int(m) << " " << n;
            }
            // Nothing but the .qvx and its manifest (when the export got that far) and the
            // listed recordings.
            const bool qvx = QFile::exists(run.dir + "/" + id + ".qvx");
            EXPECT_EQ(QFile::exists(run.dir + "/" + id + ".sha256"), qvx) << int(m) << " " << n;
            EXPECT_EQ(written.size(), listed.size() + (qvx ? 2 : 0)) << int(m) << " " << n;
            EXPECT_EQ(run.sink.saved.size(), listed.size());
            if (run.result == ExportResult::Done) {
                EXPECT_EQ(listed.size(), 3u) << int(m) << " " << n;
            }
        }
    }
}

TEST(Exporter, TransferFailureEndsTheConnection) {
    TestHome home;
    SimRig rig(Options(Model::Dmr2, 1, 2));
    ASSERT_EQ(rig.Connect(), ConnectResult::Ok);
    rig.radio->ClearRecord();
    rig.radio->Behaviour().failTransfer = 12;
    const ExportRun run = Export(rig, home.Path());
    EXPECT_EQ(run.result, ExportResult::ReadFailed);
    EXPECT_FALSE(rig.radio->IsOpen());
}

// Chains that come back to a cluster already read end there, and a length beyond the data area
// is cut to it; each is reported.
TEST(Exporter, LoopingChainsAndOverlongRecordingsEndAndAreReported) {
    using Kind = DamagedChain::Kind;
    struct Case {
        const char* name;
        Model model;
        bool folderLoop; // the folder's catalogue chain loops
        uint32_t length; // of the single recording
        std::vector<Kind> expected;
        qint64 fileBytes; // audio bytes of the saved recording
    };
    const uint32_t areaCluster = 256 * 1024;
    const Case cases[] = {
        {"chained folder loop", Model::Dmr0, true, 100, {Kind::FolderLoop}, 100},
        {"chained recording loop", Model::Dmr0, false, 20000, {Kind::RecordingLoop}, 2 * 4096},
        {"area loop, length 0xFFFFFFFF",
         Model::Dmr2,
         false,
         0xFFFFFFFF,
         {Kind::LongerThanDataArea, Kind::RecordingLoop},
         2 * areaCluster},
    };
    for (const Case& c : cases) {
        TestHome home;
        SimRadioImage image = Blank(c.model);
        const bool area = c.model == Model::Dmr2;
        const uint32_t width = 4;
        PutSlotBytes(image, 0, 1, 1, "day");
        HeaderFields h;
        h.length = c.length;
        std::vector<uint8_t> catalogue(area ? 8192 : 4096, 0xFF);
        for (int i = 0; i < 12; ++i) {
            h.start = area ? 0x10000000 : 7;
            h.second = uint32_t(i);
            const auto header = MakeHeader(h);
            std::copy(header.begin(), header.end(), catalogue.begin() + i * 64);
            if (!c.folderLoop)
                break;
        }
        if (area) {
            image.Write(kAreaCatalogueBase, catalogue.data(), catalogue.size());
            PutEntry(image, 1, width, 2); // 1 -> 2 -> 1
            PutEntry(image, 2, width, 1);
        } else {
            auto clusterAt = [](uint32_t k) { return kChainedClusterBase + (k - 1) * 4096; };
            image.Write(clusterAt(1), catalogue.data(), catalogue.size());
            if (c.folderLoop) {
                PutEntry(image, 0, width, 2); // catalogue 1 -> 2 -> 1
                PutEntry(image, 1, width, 1);
                PutEntry(image, 6, width, 0xFFFFFFFE);
            } else {
                PutEntry(image, 0, width, 0xFFFFFFFE);
                PutEntry(image, 6, width, 8); // audio 7 -> 8 -> 7
                PutEntry(image, 7, width, 7);
            }
        }
        SimRig rig(image);
        ASSERT_EQ(rig.Connect(), ConnectResult::Ok) << c.name;
        std::vector<Kind> kinds;
        RecordingSink sink;
        Exporter reporting(*rig.usb, *rig.image, sink, [] { return false; });
        ASSERT_EQ(reporting.ExportRecordings(home.Path(), AllFolders(*rig.image)),
                  ExportResult::Done)
            << c.name;
        for (const DamagedChain& d : reporting.DamagedChains())
            kinds.push_back(d.kind);
        EXPECT_EQ(kinds, c.expected) << c.name;
        // The folder loop saved its twelve recordings once each, not round and round.
        EXPECT_EQ(sink.saved.size(), c.folderLoop ? 12u : 1u) << c.name;
        EXPECT_EQ(QFileInfo(sink.saved.at(0)).size(), 64 + c.fileBytes) << c.name;
    }
}

TEST(Exporter, RepeatedExportsReplaceTheCatalogueAndKeepOtherFiles) {
    TestHome home;
    SimRig rig(Options(Model::Dmr3, 1, 2));
    ASSERT_EQ(rig.Connect(), ConnectResult::Ok);
    const QString id = rig.image->GetDeviceId();
    home.WriteFile(id + "-WAV/day/a.wav", "x"); // not of the program's naming: left alone
    home.WriteFile(id + "-WAV/b.wav", "y");
    home.WriteFile(id + "/20240501/20990101000000", "a recording no longer on the radio");
    const ExportRun first = Export(rig, home.Path());
    ASSERT_EQ(first.result, ExportResult::Done);
    EXPECT_EQ(ReadAll(home.File(id + "-WAV/day/a.wav")), "x");
    EXPECT_EQ(ReadAll(home.File(id + "-WAV/b.wav")), "y");
    const QByteArray firstQvx = ReadAll(first.dir + "/" + id + ".qvx");
    const ExportRun second = Export(rig, home.Path());
    ASSERT_EQ(second.result, ExportResult::Done);
    EXPECT_EQ(ReadAll(second.dir + "/" + id + ".qvx"), firstQvx); // replaced, not appended
    EXPECT_TRUE(QFile::exists(home.File(id + "/20240501/20990101000000")));
}

TEST(Exporter, HostileNamesStayInsideTheExportDirectory) {
    TestHome home;
    SimRadioImage image = Blank(Model::Dmr2);
    // Device prefix "../../x" and a folder named "../up" with a slash.
    const char* prefix = "../../x";
    for (int i = 0; i < 7; ++i)
        image.item7[size_t(15 - i)] = uint8_t(prefix[i]);
    PutSlotBytes(image, 0, 1, 1, "../up/\x01");
    HeaderFields h;
    h.start = 0x10000000;
    h.length = 5;
    const auto header = MakeHeader(h);
    image.Write(kAreaCatalogueBase, header.data(), 64);
    SimRig rig(image);
    ASSERT_EQ(rig.Connect(), ConnectResult::Ok);
    const ExportRun run = Export(rig, home.Path());
    ASSERT_EQ(run.result, ExportResult::Done);
    ASSERT_EQ(run.sink.saved.size(), 1u);
    const QString saved = QFileInfo(run.sink.saved[0]).canonicalFilePath();
    EXPECT_TRUE(saved.startsWith(QFileInfo(home.Path()).canonicalFilePath() + "/"))
        << saved.toStdString();
    EXPECT_TRUE(saved.contains("/_._up__/")) << saved.toStdString(); // not hidden either
    EXPECT_EQ(run.sink.rows[0].section('/', 0, 1), "../up");         // the list keeps the raw name

    // A symbolic link inside the WAV folder is removed, never followed.
    TestHome outside;
    outside.WriteFile("keep.txt", "precious");
    const QString wav = run.dir + "-WAV";
    QDir().mkpath(wav);
    QFile::link(outside.Path(), wav + "/link");
    EXPECT_TRUE(Exporter::DeleteFolderTree(wav, [] { return false; }));
    EXPECT_EQ(ReadAll(outside.File("keep.txt")), "precious");
    EXPECT_FALSE(QDir(wav).exists());
}

TEST(Exporter, UnwritableExportDirectoryIsAFailureNotASuccess) {
    TestHome home;
    SimRig rig(Options(Model::Dmr2, 1, 1));
    ASSERT_EQ(rig.Connect(), ConnectResult::Ok);
    home.WriteFile("blocker", "a file where the export directory should go");
    const ExportRun run = Export(rig, home.File("blocker"));
    EXPECT_EQ(run.result, ExportResult::WriteFailed);
    EXPECT_TRUE(run.sink.saved.empty());
}

namespace {

class ProgressSink : public RecordingSink {
  public:
    void Progress(const ExportProgress& p) override { progress.push_back(p); }
    std::vector<ExportProgress> progress;
};

std::vector<ExportFolder> NoneTicked(const CatalogueImage& image) {
    std::vector<ExportFolder> folders = AllFolders(image);
    for (ExportFolder& f : folders)
        f.checked = false;
    return folders;
}

QStringList Catalogues(const QString& dir) {
    return QDir(dir).entryList({"*.qvx"}, QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace

// An export with nothing to save neither writes nor deletes anything: not the catalogue, not the
// converted WAV files.
TEST(Exporter, NoFolderTickedOrNoneOnTheRadioWritesNothing) {
    TestHome home;
    SimRig rig(Options(Model::Dmr2, 2, 2));
    ASSERT_EQ(rig.Connect(), ConnectResult::Ok);
    const QString id = rig.image->GetDeviceId();
    ASSERT_EQ(Export(rig, home.Path()).result, ExportResult::Done);
    const auto before = FilesUnder(home.File(id));
    home.WriteFile(id + "-WAV/day/a.wav", "converted");
    for (const std::vector<ExportFolder>& folders :
         {NoneTicked(*rig.image), std::vector<ExportFolder>{{9999, true}}}) {
        RecordingSink sink;
        Exporter exporter(*rig.usb, *rig.image, sink, [] { return false; });
        EXPECT_EQ(exporter.ExportRecordings(home.Path(), folders), ExportResult::NothingChecked);
        EXPECT_TRUE(sink.saved.empty());
    }
    EXPECT_EQ(FilesUnder(home.File(id)), before);
    EXPECT_EQ(ReadAll(home.File(id + "-WAV/day/a.wav")), "converted");

    TestHome empty;
    SimRig blank(Blank(Model::Dmr2));
    ASSERT_EQ(blank.Connect(), ConnectResult::Ok);
    EXPECT_EQ(Export(blank, empty.Path(), AllFolders(*blank.image)).result,
              ExportResult::NothingChecked);
    EXPECT_EQ(QDir(empty.Path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{});
}

// A re-export of fewer folders keeps the earlier catalogue beside the new one, named after the
// time it was written; both open with their own recordings. An identical re-export keeps none.
TEST(Exporter, TheEarlierCatalogueIsKeptUnderItsTimeUnlessUnchanged) {
    TestHome home;
    SimRig rig(Options(Model::Dmr3, 2, 3));
    ASSERT_EQ(rig.Connect(), ConnectResult::Ok);
    const QString id = rig.image->GetDeviceId();
    const ExportRun all = Export(rig, home.Path());
    ASSERT_EQ(all.result, ExportResult::Done);
    const QString qvx = all.dir + "/" + id + ".qvx";
    const QByteArray allBytes = ReadAll(qvx);
    const std::vector<QString> allListed = ListedRecordings(qvx);
    ASSERT_EQ(allListed.size(), 6u);
    const QString stamp = QFileInfo(qvx).lastModified().toString("yyyyMMdd-hhmmss");

    {
        RecordingSink sink;
        Exporter exporter(*rig.usb, *rig.image, sink, [] { return false; });
        ASSERT_EQ(exporter.ExportRecordings(home.Path(), AllFolders(*rig.image)),
                  ExportResult::Done);
        EXPECT_EQ(exporter.KeptCatalogue(), QString()); // the same catalogue again
    }
    EXPECT_EQ(Catalogues(all.dir), QStringList{id + ".qvx"});

    std::vector<ExportFolder> first = AllFolders(*rig.image);
    first[1].checked = false;
    RecordingSink sink;
    Exporter exporter(*rig.usb, *rig.image, sink, [] { return false; });
    ASSERT_EQ(exporter.ExportRecordings(home.Path(), first), ExportResult::Done);
    const QString kept = all.dir + "/" + id + "-" + stamp + ".qvx";
    EXPECT_EQ(exporter.KeptCatalogue(), kept);
    EXPECT_EQ(Catalogues(all.dir), (QStringList{id + "-" + stamp + ".qvx", id + ".qvx"}));
    EXPECT_EQ(ReadAll(kept), allBytes);
    EXPECT_EQ(ListedRecordings(kept), allListed);
    EXPECT_EQ(ListedRecordings(qvx).size(), 3u);
}

// Stopped after two recordings of six: the catalogue lists the two, which open, and the export
// says how many of how many it saved.
TEST(Exporter, AStoppedExportKeepsAnOpenableCatalogueOfWhatItSaved) {
    TestHome home;
    SimRig rig(Options(Model::Dmr2, 2, 3));
    ASSERT_EQ(rig.Connect(), ConnectResult::Ok);
    const QString id = rig.image->GetDeviceId();
    ASSERT_EQ(Export(rig, home.Path()).result, ExportResult::Done);
    const QString qvx = home.File(id + "/" + id + ".qvx");
    const QByteArray earlier = ReadAll(qvx);

    ProgressSink sink;
    Exporter exporter(*rig.usb, *rig.image, sink, [&] { return sink.saved.size() >= 2; });
    EXPECT_EQ(exporter.ExportRecordings(home.Path(), AllFolders(*rig.image)),
              ExportResult::Stopped);
    EXPECT_EQ(exporter.Saved(), 2u);
    EXPECT_EQ(exporter.Recordings(), 6u);
    const std::vector<QString> listed = ListedRecordings(qvx);
    ASSERT_EQ(listed.size(), 2u);
    for (size_t i = 0; i < 2; ++i)
        EXPECT_EQ(home.File(id + "/" + listed[i]), sink.saved[i]);
    ASSERT_FALSE(exporter.KeptCatalogue().isEmpty());
    EXPECT_EQ(ReadAll(exporter.KeptCatalogue()), earlier);
    // Its progress: the first day of two, then one more recording at a time.
    ASSERT_GE(sink.progress.size(), 3u);
    EXPECT_EQ(sink.progress[0].day, 1u);
    EXPECT_EQ(sink.progress[0].days, 2u);
    EXPECT_EQ(sink.progress[0].saved, 0u);
    EXPECT_EQ(sink.progress[0].recordings, 6u);
    EXPECT_EQ(sink.progress.back().saved, 2u);

    // Stopped before anything was saved: the catalogue stays as it was.
    const QByteArray partial = ReadAll(qvx);
    Exporter early(*rig.usb, *rig.image, sink, [] { return true; });
    EXPECT_EQ(early.ExportRecordings(home.Path(), AllFolders(*rig.image)), ExportResult::Stopped);
    EXPECT_EQ(early.Saved(), 0u);
    EXPECT_EQ(ReadAll(qvx), partial);
}

// A second export of the same radio into the same program directory is refused while one runs;
// the lock is the one any other process would take.
TEST(Exporter, ASecondExportOfTheSameRadioIsRefused) {
    TestHome home;
    SimRig rig(Options(Model::Dmr2, 1, 2));
    ASSERT_EQ(rig.Connect(), ConnectResult::Ok);
    const QString id = rig.image->GetDeviceId();
    ASSERT_EQ(Export(rig, home.Path()).result, ExportResult::Done);
    const auto before = FilesUnder(home.File(id));
    home.WriteFile(id + "-WAV/a.wav", "converted");
    const int fd =
        ::open(QFile::encodeName(home.File(id + "/.export.lock")).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(Export(rig, home.Path()).result, ExportResult::AlreadyRunning);
    EXPECT_EQ(FilesUnder(home.File(id)), before);
    EXPECT_EQ(ReadAll(home.File(id + "-WAV/a.wav")), "converted");
    ::close(fd);
    EXPECT_EQ(Export(rig, home.Path()).result, ExportResult::Done);
}

// A disk that fills up during a re-export: the export fails with the system's reason, and the
// recordings and the catalogue already on the disk stay whole. Recordings replaced by the same
// ones take no room, so the disk runs out in the folder that is new this time.
TEST(Exporter, AFullDiskFailsTheExportAndKeepsWhatWasOnTheDisk) {
    SmallDisk disk(1024);
    SMALL_DISK_OR_SKIP(disk);
    RadioBuildOptions o = Options(Model::Dmr2, 2, 2);
    o.recordingBytes = 40000;
    SimRig rig(o);
    ASSERT_EQ(rig.Connect(), ConnectResult::Ok);
    std::vector<ExportFolder> firstDay = AllFolders(*rig.image);
    firstDay[1].checked = false;
    const ExportRun first = Export(rig, disk.Path(), firstDay);
    ASSERT_EQ(first.result, ExportResult::Done);
    const auto before = FilesUnder(first.dir);
    ASSERT_EQ(before.size(), 4u); // the catalogue, its manifest and two recordings

    for (const int freeKiB : {0, 60}) {
        disk.Fill();
        if (freeKiB > 0) {
            ASSERT_EQ(::truncate(QFile::encodeName(disk.File("filler")).constData(),
                                 QFileInfo(disk.File("filler")).size() - freeKiB * 1024),
                      0);
        }
        ProgressSink sink;
        Exporter exporter(*rig.usb, *rig.image, sink, [] { return false; });
        EXPECT_EQ(exporter.ExportRecordings(disk.Path(), AllFolders(*rig.image)),
                  ExportResult::WriteFailed);
        EXPECT_TRUE(exporter.errorString().endsWith(": No space left on device"))
            << exporter.errorString().toStdString();
        // The two recordings already on the disk, byte for byte, are left in place and need no
        // room; the disk runs out in the new folder.
        EXPECT_EQ(sink.saved.size(), freeKiB ? 3u : 2u);
        auto after = FilesUnder(first.dir);
        for (const QString& saved : sink.saved) {
            const QString name = QDir(first.dir).relativeFilePath(saved);
            ASSERT_TRUE(after.count(name)) << name.toStdString();
            EXPECT_EQ(after[name].size(), 64 + 40000);
            if (!before.count(name))
                after.erase(name); // saved whole in a folder that is new
        }
        EXPECT_EQ(after, before) << freeKiB; // nothing cut, no temporary file left
        QFile::remove(disk.File("filler"));
    }
}
