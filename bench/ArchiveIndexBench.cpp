// What the archive adds to an export (a full DMR type 2 radio from the simulated radio, 512
// recordings of 256 KiB, indexed into SQLite as the window and the command line do), and the
// import of 100,000 recordings of exports made before the archive.
#include "BenchSupport.h"
#include "archive/ArchiveImporter.h"
#include "archive/ArchiveIndex.h"
#include "archive/ArchiveOfExport.h"
#include "catalogue/CatalogueImage.h"
#include "catalogue/Exporter.h"
#include "device/PublicUsb.h"
#include "device/RadioConnection.h"
#include "sim/RadioBuilder.h"
#include "sim/SimulatedRadio.h"

#include <QDir>
#include <QFile>
#include <benchmark/benchmark.h>
#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

// Keeps fractions of a millisecond, so short indexing times are not rounded away when they are
// summed.
double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Lets the exporter run without a window: the call to clear the records has nothing to act on
// here.
class QuietSink : public ExportSink {
  public:
    void ClearRecords() override {}
};

// Exports 4 * 128 recordings in each iteration and times the export and the indexing with separate
// clocks, while the benchmark's own time also covers connecting and disconnecting. The simulated
// radio and the home directory serve all iterations, so later exports go into a directory that
// already holds the earlier ones.
void BM_ArchiveShareOfExport(benchmark::State& state) {
    BenchHome home;
    RadioBuildOptions o;
    o.model = RadioBuildOptions::Model::Dmr2;
    o.folders = 4;
    o.recordings = 128;
    o.recordingBytes = 256 * 1024;
    o.firstOffset = 0;
    SimRadioImage image;
    if (!BuildRadioImage(o, image, nullptr)) {
        state.SkipWithError("cannot build the radio");
        return;
    }
    SimulatedRadio radio(std::move(image));
    double exportMs = 0, indexMs = 0;
    size_t recordings = 0;
    for (auto _ : state) {
        CPublicUsb usb(radio);
        // Waits made through this hook return at once, so they add nothing to export_ms.
        usb.SetSleep([](uint32_t) {});
        auto catalogue = std::make_unique<CatalogueImage>();
        catalogue->ResetImage();
        // Fills the radio information, folder index and cluster table of the catalogue. It has to
        // come before FolderListSlots, which supplies the folders to export, and after ResetImage,
        // which would undo it.
        ConnectRadio(usb, catalogue->m_radioInfo, catalogue->m_folderIndex,
                     catalogue->m_clusterTable, {RadioCommand::kRecordingArea, "1", {}});
        std::vector<ExportFolder> folders;
        for (uint32_t s : catalogue->FolderListSlots())
            folders.push_back({s, true});
        QuietSink sink;
        Exporter exporter(usb, *catalogue, sink, [] { return false; });
        const QString startedAt = ArchiveNow();
        auto start = Clock::now();
        // The result and the exporter's report both go to the indexing step, so the exporter must
        // live until that is done.
        const ExportResult result = exporter.ExportRecordings(home.dir.path(), folders);
        exportMs += MsSince(start);
        EndConnection(usb);
        // Restarted after EndConnection, so the end of the connection counts neither as export nor
        // as indexing.
        start = Clock::now();
        QStringList notes;
        QString error;
        if (!IndexEndedExport(home.dir.path(), *catalogue, exporter.Report(), result,
                              QStringLiteral("export"), startedAt, notes, &error))
            state.SkipWithError(error.toStdString().c_str());
        indexMs += MsSince(start);
        recordings = exporter.Report().recordings.size();
    }
    const double n = double(state.iterations());
    state.counters["export_ms"] = exportMs / n;
    state.counters["index_ms"] = indexMs / n;
    // The share is relative to the export alone, not to the sum: 400 ms of export and 20 ms of
    // indexing give 5 percent.
    state.counters["index_share_percent"] = 100.0 * indexMs / exportMs;
    state.counters["recordings"] = double(recordings);
}
BENCHMARK(BM_ArchiveShareOfExport)->Unit(benchmark::kMillisecond)->Iterations(3);

// One device folder as an export writes it, with 100 folders of 1,000 recordings each (a
// header and 300 bytes of audio) and its catalogue, by the catalogue's own layout.
bool WriteOldExport(const QString& programDir, QString& deviceDir) {
    constexpr int kFolders = 100, kPerFolder = 1000, kIndexBytes = 32768;
    // The index has room for 32768 / 32 = 1,024 folder slots, and the 100 used ones are
    // overwritten below. Each recording then appends 96 bytes, so the finished catalogue has
    // 33,792 + 100,000 * 96 = 9,633,792 bytes.
    QByteArray qvx(1024 + kIndexBytes, char(0xFF));
    // Stores the low byte first, and put32 builds on it with the low half first: 0x1234 becomes 34
    // 12. The bytes must already exist, as neither helper grows the array.
    auto put16 = [](QByteArray& b, qsizetype at, uint16_t v) {
        b[at] = char(v & 0xFF);
        b[at + 1] = char(v >> 8);
    };
    auto put32 = [&](QByteArray& b, qsizetype at, uint32_t v) {
        put16(b, at, uint16_t(v & 0xFFFF));
        put16(b, at + 2, uint16_t(v >> 16));
    };
    // A DMR type 3 radio named BBBBBBB005.
    qvx[104] = qvx[105] = qvx[106] = 0;
    qvx[107] = 3;
    // The number 5 and the seven letters make up the device name. The directory, the .qvx file and
    // the .sha256 file removed in BM_ArchiveImport100k spell that name out by hand, so a change
    // here has to be made there too.
    put32(qvx, 64, 5);
    qvx[68] = 0;
    for (int i = 0; i < 7; ++i)
        qvx[69 + i] = 'B';
    deviceDir = QDir(programDir).filePath(QStringLiteral("BBBBBBB005"));
    for (int f = 0; f < kFolders; ++f) {
        // Folder 2 has its slot at 1024 + 64 = 1088, with number 3 and the name F002.
        const qsizetype slot = 1024 + f * 32;
        put32(qvx, slot, uint32_t(f + 1));
        put16(qvx, slot + 12, uint16_t(f + 1));
        const QString name = QStringLiteral("F%1").arg(f, 3, 10, QLatin1Char('0'));
        // The name field takes nine 16-bit units. Those after the four characters are set to zero,
        // because the array was filled with 0xFF.
        for (int c = 0; c < 9; ++c)
            put16(qvx, slot + 14 + 2 * c, c < name.size() ? name[c].unicode() : 0);
        const QString folderDir = QDir(deviceDir).filePath(name);
        // Also creates the device directory, into which the catalogue is written at the end.
        if (!QDir().mkpath(folderDir))
            return false;
        for (int r = 0; r < kPerFolder; ++r) {
            QByteArray header(64, char(0xFF));
            put32(header, 0, 0x10000000);
            put32(header, 4, 300);
            put32(header, 44, uint32_t(2001 + r % 50));
            put32(header, 48, uint32_t(7 + f));
            // Recording 125 of folder 30 gets minute 2, second 5, day 3 and month 2, at the fixed
            // hour 8. Days stop at 28, so each date exists, and 1,000 recordings reach only 16:39
            // past the hour, so no time repeats within a folder.
            const int minute = (r / 60) % 60, second = r % 60, day = 1 + f % 28, month = 1 + f / 28;
            // The minute sits above five low bits and the hour above eleven, so 08:02 is 64 +
            // 16384 = 16448. The seconds go into byte 60 instead.
            put16(header, 56, uint16_t(minute << 5 | 8 << 11));
            // Day, month and years since 2000 are packed from the low bits up: 3 February 2026 is
            // 3 + 64 + 13312 = 13379.
            put16(header, 58, uint16_t(day | month << 5 | 26 << 9));
            header[60] = char(second);
            header[61] = char(r % 2);
            // A catalogue entry is the folder's 18 name bytes, 14 zero bytes and the 64-byte
            // header. The header must be complete by now, since its bytes are copied.
            qvx.append(qvx.mid(slot + 14, 18)).append(14, '\0').append(header);
            // Built from the same values as the header, so the file name and the catalogue entry
            // agree: the example above gives 20260203080205.
            const QString timeName = QStringLiteral("2026%1%2%3%4%5")
                                         .arg(month, 2, 10, QLatin1Char('0'))
                                         .arg(day, 2, 10, QLatin1Char('0'))
                                         .arg(8, 2, 10, QLatin1Char('0'))
                                         .arg(minute, 2, 10, QLatin1Char('0'))
                                         .arg(second, 2, 10, QLatin1Char('0'));
            QFile file(QDir(folderDir).filePath(timeName));
            if (!file.open(QIODevice::WriteOnly))
                return false;
            // The 300 bytes of audio match the length stored at offset 4 of the header.
            file.write(header + QByteArray(300, char(r)));
        }
    }
    QFile catalogue(QDir(deviceDir).filePath(QStringLiteral("BBBBBBB005.qvx")));
    // A short write counts as failure, so the import is not measured on a truncated catalogue.
    return catalogue.open(QIODevice::WriteOnly) && catalogue.write(qvx) == qvx.size();
}

// Writes the export once before the timed loop and imports it afresh in each iteration.
void BM_ArchiveImport100k(benchmark::State& state) {
    BenchHome home;
    QString deviceDir;
    if (!WriteOldExport(home.dir.path(), deviceDir)) {
        state.SkipWithError("cannot write the old export");
        return;
    }
    uint64_t found = 0, added = 0;
    for (auto _ : state) {
        // Both files are removed so that an iteration does not build on the one before. On the
        // first pass there may be nothing to remove, which does no harm.
        QFile::remove(ArchiveIndex::SqlitePath(home.dir.path()));
        QFile::remove(QDir(deviceDir).filePath(QStringLiteral("BBBBBBB005.sha256")));
        QStringList notes;
        QString error;
        auto store = ArchiveIndex::Open(home.dir.path(), notes, &error);
        if (!store) {
            state.SkipWithError(error.toStdString().c_str());
            return;
        }
        ArchiveImporter::Events events;
        // Missing and refused recordings are not reported, so they would show only as counters
        // below 100,000.
        events.missing = [](const QString&) {};
        events.refused = [](const QString&, const QString&) {};
        // The counts are assigned, not added up, which fits the single device folder passed to
        // Import.
        events.imported = [&](const ArchiveImporter::Imported& i) {
            found = i.found;
            added = i.added;
        };
        if (!ArchiveImporter::Import(*store, home.dir.path(), {deviceDir}, events, &error))
            state.SkipWithError(error.toStdString().c_str());
    }
    state.counters["recordings_found"] = double(found);
    state.counters["recordings_added"] = double(added);
}
BENCHMARK(BM_ArchiveImport100k)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
