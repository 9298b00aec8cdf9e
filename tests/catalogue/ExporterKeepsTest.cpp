// What an export keeps of what is already on disk, and what it tells its callers: the report of
// every recording with its hash, the manifest, recordings that share a time name, incremental
// exports, kept catalogues, WAV files and the leftovers of killed exports.
#include "app/LoadLanguage.h"
#include "catalogue/CatalogueRows.h"
#include "catalogue/ExportManifest.h"
#include "catalogue/Exporter.h"
#include "catalogue/WavPaths.h"
#include "support/CatalogueFixtures.h"
#include "support/RadioImageFixtures.h"
#include "support/SimFixtures.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

using Model = RadioBuildOptions::Model;
using namespace RadioLayout;

namespace {

class CountingSink : public ExportSink {
  public:
    void ClearRecords() override {}
    void RecordingExported(const ExportedRecording& r) override { exported.push_back(r); }
    std::vector<ExportedRecording> exported;
};

struct KeepRun {
    ExportResult result;
    ExportReport report;
    std::vector<ExportedRecording> exported;
};

KeepRun Export(
    SimRig& rig, const QString& home, const std::vector<QString>& only = {},
    bool incremental = false, std::function<bool()> stop = [] { return false; }) {
    std::vector<ExportFolder> folders;
    for (uint32_t s : rig.image->FolderListSlots())
        folders.push_back(
            {s, only.empty() || std::find(only.begin(), only.end(), rig.image->GetFolderName(s)) !=
                                    only.end()});
    CountingSink sink;
    Exporter exporter(*rig.usb, *rig.image, sink, std::move(stop));
    KeepRun run;
    run.result = exporter.ExportRecordings(home, folders, {.incremental = incremental});
    run.report = exporter.Report();
    run.exported = sink.exported;
    return run;
}

QByteArray Sha256(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

// Relative path -> bytes of every file under dir (the lock file left out).
std::map<QString, QByteArray> FilesUnder(const QString& dir) {
    std::map<QString, QByteArray> files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (it.fileName() != ".export.lock")
            files[QDir(dir).relativeFilePath(path)] = ReadAll(path);
    }
    return files;
}

void Put(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A DMR type 2 radio with one folder "day" whose headers are given; recording i's audio is
// 3000 bytes of the value i + 1 at cluster i + 1.
SimRadioImage AreaRadio(const std::vector<HeaderFields>& headers) {
    SimRadioImage image = Blank(Model::Dmr2);
    PutSlotBytes(image, 0, 1, 1, "day");
    std::vector<uint8_t> catalogue(8192, 0xFF);
    for (size_t i = 0; i < headers.size(); ++i) {
        HeaderFields h = headers[i];
        h.start = 0x10000000 + uint32_t(i) * 256 * 1024;
        h.length = 3000;
        const auto bytes = MakeHeader(h);
        std::copy(bytes.begin(), bytes.end(), catalogue.begin() + ptrdiff_t(i) * 64);
        const std::vector<uint8_t> audio(3000, uint8_t(i + 1));
        image.Write(h.start, audio.data(), audio.size());
    }
    image.Write(kAreaCatalogueBase, catalogue.data(), catalogue.size());
    return image;
}

} // namespace

// Every recording is reported with its file, size and the hash of its bytes as they came from
// the radio, and the manifest beside the catalogue is one the real sha256sum checks.
TEST(ExporterKeeps, ReportsEveryRecordingAndWritesAManifestSha256sumChecks) {
    const QString sha256sum = QStandardPaths::findExecutable("sha256sum");
    for (Model m : {Model::Dmr2, Model::Dmr0}) {
        TestHome home;
        SimRig rig(Options(m, 2, 3));
        ASSERT_EQ(rig.Connect(), ConnectResult::Ok);
        const KeepRun run = Export(rig, home.Path());
        ASSERT_EQ(run.result, ExportResult::Done);
        const ExportReport& r = run.report;
        EXPECT_EQ(r.outcome, ExportOutcome::Complete);
        EXPECT_TRUE(r.catalogueWritten);
        EXPECT_EQ(r.listed, 6u);
        EXPECT_EQ(r.fromRadio, 6u);
        ASSERT_EQ(r.recordings.size(), 6u);
        ASSERT_EQ(run.exported.size(), 6u);
        uint64_t audio = 0;
        for (const ExportedRecording& rec : r.recordings) {
            const QByteArray bytes = ReadAll(rec.path);
            EXPECT_EQ(rec.size, uint64_t(bytes.size()));
            EXPECT_EQ(rec.sha256, Sha256(bytes));
            EXPECT_EQ(rec.relativePath, QDir(home.Path()).relativeFilePath(rec.path));
            EXPECT_EQ(rec.fileName, rec.timeName);
            EXPECT_EQ(bytes.left(64),
                      QByteArray(reinterpret_cast<const char*>(rec.header.data()), 64));
            audio += rec.size - 64;
        }
        EXPECT_EQ(r.audioBytesFromRadio, audio);
        EXPECT_EQ(r.manifestPath, r.exportDir + "/" + r.deviceId + ".sha256");
        EXPECT_EQ(ReadExportManifest(r.manifestPath).size(), 6);

        if (sha256sum.isEmpty())
            GTEST_SKIP() << "sha256sum is not installed";
        auto check = [&] {
            QProcess p;
            p.setWorkingDirectory(r.exportDir);
            p.start(sha256sum, {"--check", "--strict", r.deviceId + ".sha256"});
            p.waitForFinished();
            return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        };
        EXPECT_EQ(check(), 0);
        QFile changed(r.recordings[4].path);
        ASSERT_TRUE(changed.open(QIODevice::ReadWrite));
        changed.seek(70);
        changed.write("!");
        changed.close();
        EXPECT_EQ(check(), 1); // a real check: one changed byte fails it
    }
}

// Two recordings of one folder and one time name (two headers of one second, a clock reset)
// each keep their own file; the catalogue row of each names its own file, so each row plays its
// own audio. Exported again, the names stay; a file of that name holding another recording is
// never overwritten.
TEST(ExporterKeeps, RecordingsOfOneTimeNameEachKeepTheirOwnFile) {
    TestHome home;
    HeaderFields a, b;
    a.firstId = 1;
    b.firstId = 2; // same time, another call
    SimRig rig(AreaRadio({a, b}));
    ASSERT_EQ(rig.Connect(), ConnectResult::Ok);
    const QString dir = home.File(rig.image->GetDeviceId() + "/day/");
    Put(dir + "20171018143507-3", "not ours: left alone"); // a name the export may not need
    Put(dir + "20171018143507", "another recording, exported before the radio was cleared");

    for (int round = 0; round < 2; ++round) {
        const KeepRun run = Export(rig, home.Path());
        ASSERT_EQ(run.result, ExportResult::Done);
        ASSERT_EQ(run.report.recordings.size(), 2u);
        EXPECT_EQ(run.report.recordings[0].fileName, "20171018143507-2") << round;
        EXPECT_EQ(run.report.recordings[1].fileName, "20171018143507-4") << round;
        EXPECT_EQ(ReadAll(dir + "20171018143507"),
                  "another recording, exported before the radio was cleared");
        EXPECT_EQ(ReadAll(dir + "20171018143507-3"), "not ours: left alone");

        RecordTable rows;
        auto image = std::make_unique<CatalogueImage>();
        ASSERT_TRUE(ReadCatalogueRows(*image, run.report.cataloguePath,
                                      RecordListTexts::FromLanguage(theLanguage), rows));
        ASSERT_EQ(rows.Size(), 2u);
        for (size_t r = 0; r < 2; ++r) {
            // The path playback and conversion take from the row holds that row's recording.
            const QString path =
                RecordingPath(image->m_strDataDir, rows.Text(r, RecordTable::ColFolder).toString(),
                              rows.Text(r, RecordTable::ColTimeName).toString());
            const QByteArray bytes = ReadAll(path);
            ASSERT_EQ(bytes.size(), 64 + 3000) << path.toStdString();
            EXPECT_EQ(uint8_t(bytes[100]), r + 1);
            EXPECT_EQ(uint8_t(bytes[44]), r + 1); // the header is that row's too
        }
        EXPECT_NE(rows.Text(0, RecordTable::ColTimeName), rows.Text(1, RecordTable::ColTimeName));
    }
}

// An incremental export reads from the radio only the recordings that are not on disk whole and
// verified; the catalogue still lists them all.
TEST(ExporterKeeps, AnIncrementalExportReadsOnlyWhatIsNotOnDiskVerified) {
    TestHome home;
    RadioBuildOptions o = Options(Model::Dmr2, 2, 3);
    o.recordingBytes = 5000;
    SimRig rig(o);
    ASSERT_EQ(rig.Connect(), ConnectResult::Ok);
    const KeepRun first = Export(rig, home.Path());
    ASSERT_EQ(first.result, ExportResult::Done);
    const QByteArray catalogue = ReadAll(first.report.cataloguePath);

    rig.radio->ClearRecord();
    const KeepRun again = Export(rig, home.Path(), {}, true);
    ASSERT_EQ(again.result, ExportResult::Done);
    EXPECT_EQ(again.report.fromRadio, 0u);
    EXPECT_EQ(again.report.fromDisk, 6u);
    EXPECT_EQ(rig.radio->GetCounters().setAddress, 2u); // the two folder catalogues only
    EXPECT_EQ(ReadAll(again.report.cataloguePath), catalogue);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_FALSE(again.report.recordings[i].fromRadio);
        EXPECT_EQ(again.report.recordings[i].sha256, first.report.recordings[i].sha256);
    }

    // A file changed on disk, one cut short and one gone are read again; the rest are not.
    const auto& recs = first.report.recordings;
    QFile changed(recs[1].path);
    ASSERT_TRUE(changed.open(QIODevice::ReadWrite));
    changed.seek(2000);
    changed.write("x");
    changed.close();
    QFile::resize(recs[2].path, 3000);
    QFile::remove(recs[4].path);
    const KeepRun repaired = Export(rig, home.Path(), {}, true);
    ASSERT_EQ(repaired.result, ExportResult::Done);
    EXPECT_EQ(repaired.report.fromRadio, 3u);
    EXPECT_EQ(repaired.report.fromDisk, 3u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(Sha256(ReadAll(recs[i].path)), recs[i].sha256) << i;
        EXPECT_EQ(repaired.report.recordings[i].fromRadio, i == 1 || i == 2 || i == 4) << i;
    }
}

// Another radio with the same device ID (a replaced board), or the same radio cleared and
// recording again: nothing on disk is lost or overwritten, the earlier catalogue is kept, and
// the new recordings take names beside the old ones.
TEST(ExporterKeeps, ARadioClearedSinceOverwritesNothingOnDisk) {
    for (const bool incremental : {false, true}) {
        TestHome home;
        RadioBuildOptions o = Options(Model::Dmr2, 1, 3);
        o.recordingBytes = 4000;
        SimRig before(o);
        ASSERT_EQ(before.Connect(), ConnectResult::Ok);
        ASSERT_EQ(Export(before, home.Path()).result, ExportResult::Done);
        const QString id = before.image->GetDeviceId();
        const auto onDisk = FilesUnder(home.File(id));

        o.recordingBytes = 6000; // same times and ID, other recordings
        SimRig after(o);
        ASSERT_EQ(after.Connect(), ConnectResult::Ok);
        ASSERT_EQ(after.image->GetDeviceId(), id);
        const KeepRun run = Export(after, home.Path(), {}, incremental);
        ASSERT_EQ(run.result, ExportResult::Done);
        const auto now = FilesUnder(home.File(id));
        for (const auto& [name, bytes] : onDisk) {
            if (!name.endsWith(".qvx") && !name.endsWith(".sha256")) {
                EXPECT_EQ(now.at(name), bytes) << name.toStdString();
            }
        }
        ASSERT_EQ(run.report.recordings.size(), 3u);
        for (const ExportedRecording& rec : run.report.recordings) {
            EXPECT_TRUE(rec.fileName.endsWith("-2")) << rec.fileName.toStdString();
            EXPECT_EQ(rec.size, 64u + 6000u);
        }
        EXPECT_FALSE(run.report.keptCatalogue.isEmpty());
        EXPECT_EQ(run.report.keptOnlyRecordings, 3u);
        EXPECT_EQ(ReadAll(run.report.keptCatalogue), onDisk.at(id + ".qvx"));
        EXPECT_EQ(ReadAll(run.report.keptCatalogue.chopped(4) + ".sha256"),
                  onDisk.at(id + ".sha256"));
    }
}

// The earlier catalogue is kept only when it lists a recording that neither the new catalogue
// nor a catalogue kept before lists, so exporting the days in turn does not pile up copies.
TEST(ExporterKeeps, AnEarlierCatalogueIsKeptOnlyForRecordingsNoOtherLists) {
    TestHome home;
    SimRig rig(Options(Model::Dmr3, 3, 2));
    ASSERT_EQ(rig.Connect(), ConnectResult::Ok);
    const QString dir = home.File(rig.image->GetDeviceId());
    std::vector<QString> names;
    for (uint32_t s : rig.image->FolderListSlots())
        names.push_back(rig.image->GetFolderName(s));
    auto keptFiles = [&] { return QDir(dir).entryList({"*-*.qvx"}, QDir::Files).size(); };
    struct Step {
        std::vector<QString> folders;
        uint64_t keptOnly; // 0: nothing kept
    };
    const Step steps[] = {
        {{}, 0},                   // the first catalogue
        {{}, 0},                   // the same again
        {{names[0]}, 4},           // the other two days are only in the earlier one: kept
        {{names[1]}, 0},           // day 0 is listed by the kept catalogue
        {{names[2]}, 0},           // day 1 likewise
        {{names[0], names[2]}, 0}, // nothing new
    };
    int kept = 0;
    for (const Step& step : steps) {
        const KeepRun run = Export(rig, home.Path(), step.folders);
        ASSERT_EQ(run.result, ExportResult::Done);
        EXPECT_EQ(run.report.keptOnlyRecordings, step.keptOnly);
        EXPECT_EQ(run.report.keptCatalogue.isEmpty(), step.keptOnly == 0);
        kept += step.keptOnly ? 1 : 0;
        EXPECT_EQ(keptFiles(), kept);
    }
}

// WAV files stay unless the recording they were made from changed, or no catalogue of the
// radio lists it any more; a failed export removes none but those of changed recordings; files
// of other names are never touched.
TEST(ExporterKeeps, WavFilesStayWhileTheirRecordingsDo) {
    TestHome home;
    RadioBuildOptions o = Options(Model::Dmr2, 2, 2);
    o.recordingBytes = 3000;
    SimRig rig(o);
    ASSERT_EQ(rig.Connect(), ConnectResult::Ok);
    const KeepRun first = Export(rig, home.Path());
    ASSERT_EQ(first.result, ExportResult::Done);
    const QString id = rig.image->GetDeviceId();
    const auto& recs = first.report.recordings;
    auto wav = [&](const ExportedRecording& r) {
        return WavPath(home.Path(), id, r.folder, r.fileName);
    };
    for (const ExportedRecording& r : recs)
        Put(wav(r), "RIFF converted");
    const QString vanished = WavPath(home.Path(), id, recs[0].folder, "20990101000000");
    const QString foreign = home.File(id + "-WAV/" + recs[0].folder + "/notes.wav");
    Put(vanished, "RIFF of a recording no catalogue lists");
    Put(foreign, "the user's own");

    // Unplugged mid-export: nothing goes.
    rig.radio->ClearRecord();
    rig.radio->Behaviour().failTransfer = 20;
    EXPECT_EQ(Export(rig, home.Path()).result, ExportResult::ReadFailed);
    rig.radio->Behaviour().failTransfer = 0;
    for (const ExportedRecording& r : recs)
        EXPECT_TRUE(QFile::exists(wav(r)));
    EXPECT_TRUE(QFile::exists(vanished));

    // The first recording's file was changed on disk, so the export rewrites it: its WAV goes.
    // The second day is left out, but the kept catalogue lists it: its WAVs stay.
    ASSERT_EQ(rig.Connect(), ConnectResult::Ok);
    Put(recs[0].path, ReadAll(recs[0].path).left(100));
    const KeepRun day = Export(rig, home.Path(), {recs[0].folder});
    ASSERT_EQ(day.result, ExportResult::Done);
    EXPECT_FALSE(day.report.keptCatalogue.isEmpty());
    EXPECT_FALSE(QFile::exists(wav(recs[0])));
    for (size_t i = 1; i < recs.size(); ++i)
        EXPECT_EQ(ReadAll(wav(recs[i])), "RIFF converted") << i;
    EXPECT_FALSE(QFile::exists(vanished));
    EXPECT_EQ(ReadAll(foreign), "the user's own");
}

// A WAV folder that is a link to a folder the program never wrote: nothing behind the link is
// deleted; the link itself goes once a WAV in it would have to.
TEST(ExporterKeeps, ALinkedWavFolderIsNeverEmptied) {
    TestHome home, outside;
    SimRig rig(Options(Model::Dmr3, 2, 2));
    ASSERT_EQ(rig.Connect(), ConnectResult::Ok);
    const QString id = rig.image->GetDeviceId();
    const QString day = rig.image->GetFolderName(rig.image->FolderListSlots()[0]);
    outside.WriteFile("keep.txt", "precious");
    outside.WriteFile("sub/deeper.bin", "also precious");
    outside.WriteFile(day + "/20990101000000.wav", "named like ours, in a folder not ours");
    ASSERT_TRUE(QFile::link(outside.Path(), home.File(id + "-WAV")));
    const auto before = FilesUnder(outside.Path());

    ASSERT_EQ(Export(rig, home.Path(), {day}).result, ExportResult::Done);
    EXPECT_EQ(FilesUnder(outside.Path()), before);
    EXPECT_FALSE(QFileInfo(home.File(id + "-WAV")).isSymLink());
}

// Temporary files of our naming that a killed export left are removed by the next export of
// the radio; other hidden files and links are not.
TEST(ExporterKeeps, TheNextExportRemovesStaleTemporaries) {
    TestHome home;
    SimRig rig(Options(Model::Dmr2, 1, 1));
    ASSERT_EQ(rig.Connect(), ConnectResult::Ok);
    const QString id = rig.image->GetDeviceId();
    const QString day = rig.image->GetFolderName(rig.image->FolderListSlots()[0]);
    const QString dir = home.File(id) + "/";
    const QStringList stale{day + "/.20240503080000.1k2j3h", day + "/.20240503080000-2.zz",
                            "." + id + ".qvx.abc", "." + id + ".sha256.9",
                            "." + id + "-20240101-101010.qvx.q1"};
    const QStringList kept{day + "/.hidden", day + "/.20240503080000.TOOLONG1", ".other.qvx.abc",
                           day + "/20240503080000.abc"};
    for (const QString& name : stale + kept)
        Put(dir + name, "x");
    ASSERT_TRUE(QFile::link(dir + day + "/.hidden", dir + day + "/.20240503080001.link"));
    ASSERT_EQ(Export(rig, home.Path()).result, ExportResult::Done);
    for (const QString& name : stale)
        EXPECT_FALSE(QFile::exists(dir + name)) << name.toStdString();
    for (const QString& name : kept)
        EXPECT_TRUE(QFile::exists(dir + name)) << name.toStdString();
    EXPECT_TRUE(QFileInfo(dir + day + "/.20240503080001.link").isSymLink());
}

// Headers that each claim far more than the radio holds, on a ring of clusters: the export reads
// no more audio in all than the data area holds, and says where it stopped.
TEST(ExporterKeeps, TheAudioReadIsBoundedByTheDataArea) {
    TestHome home;
    SimRadioImage image = Blank(Model::Dmr0);
    constexpr uint32_t kClusters = 3952;
    PutSlotBytes(image, 0, 1, 1, "day");
    PutEntry(image, 0, 4, 0xFFFFFFFE); // the catalogue is cluster 1 alone
    for (uint32_t c = 2; c <= kClusters; ++c)
        PutEntry(image, c - 1, 4, c == kClusters ? 2 : c + 1); // 2 -> 3 -> ... -> 3952 -> 2
    std::vector<uint8_t> catalogue(4096, 0xFF);
    for (int i = 0; i < 3; ++i) {
        HeaderFields h;
        h.start = 2;
        h.length = 0xFFFFFFFF;
        h.second = unsigned(i);
        const auto b = MakeHeader(h);
        std::copy(b.begin(), b.end(), catalogue.begin() + i * 64);
    }
    image.Write(kChainedClusterBase, catalogue.data(), catalogue.size());
    SimRig rig(image);
    ASSERT_EQ(rig.Connect(), ConnectResult::Ok);
    const KeepRun run = Export(rig, home.Path());
    ASSERT_EQ(run.result, ExportResult::Done);
    ASSERT_EQ(run.report.recordings.size(), 3u);
    EXPECT_LE(run.report.audioBytesFromRadio, uint64_t(kClusters) * 4096);
    uint64_t onDisk = 0;
    for (const ExportedRecording& r : run.report.recordings)
        onDisk += uint64_t(QFileInfo(r.path).size()) - 64;
    EXPECT_EQ(onDisk, run.report.audioBytesFromRadio);
    int beyond = 0;
    for (const DamagedChain& d : run.report.damaged)
        beyond += d.kind == DamagedChain::Kind::TotalBeyondDataArea;
    EXPECT_EQ(beyond, 2);
}
