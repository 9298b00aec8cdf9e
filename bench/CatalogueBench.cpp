// Reading a full DMR type 3 catalogue (1024 folders, 196,608 recordings) and filtering it.
#include "BenchSupport.h"
#include "app/LoadLanguage.h"
#include "catalogue/CatalogueRows.h"
#include "catalogue/QvxWriter.h"
#include "catalogue/RecordFilter.h"
#include "device/Bytes.h"

#include <benchmark/benchmark.h>
#include <memory>

namespace {

constexpr uint32_t kFolders = 1024;
constexpr uint32_t kPerFolder = 192;

} // namespace

QString WriteFullDmr3Qvx(const QString& dir) {
    auto image = std::make_unique<CatalogueImage>();
    auto& info = image->m_radioInfo;
    info.fill(0);
    info[104] = info[105] = info[106] = 0;
    info[107] = 3;
    for (uint32_t s = 0; s < kFolders; ++s) {
        std::span<uint8_t> slot(image->m_folderIndex.data() + s * 32, 32);
        std::fill(slot.begin(), slot.end(), 0);
        WriteU32(slot, 0, s + 1);
        WriteU16(slot, 12, uint16_t(s + 1));
        const QString name = QStringLiteral("F%1").arg(s, 4, 10, QLatin1Char('0'));
        for (qsizetype i = 0; i < name.size(); ++i)
            WriteU16(slot, 14 + size_t(i) * 2, name[i].unicode());
    }
    const QString path = dir + QStringLiteral("/full.qvx");
    QvxWriter writer;
    writer.Create(path, info, std::span(image->m_folderIndex).first(32768));
    std::array<uint8_t, 64> h{};
    for (uint32_t s = 0; s < kFolders; ++s) {
        for (uint32_t r = 0; r < kPerFolder; ++r) {
            h.fill(0);
            WriteU32(h, 0, 0x10000000 + r * 4096);
            WriteU32(h, 4, 2700 * (1 + r % 20));
            WriteU16(h, 8, r % 3 == 0 ? 0xFFFF : 'A');
            WriteU32(h, 44, (12345 + r % 50) | ((r % 3) << 24));
            WriteU32(h, 48, 2000 + s % 100);
            WriteU16(h, 56, uint16_t(((r / 8) % 24) << 11 | (r % 60) << 5));
            WriteU16(h, 58, uint16_t((24 << 9) | (1 + s % 12) << 5 | (1 + s % 28)));
            h[60] = uint8_t(r % 60);
            h[61] = uint8_t(r % 2);
            writer.AppendEntry(image->Slot(s), h);
        }
    }
    writer.Close();
    return path;
}

namespace {

struct Fixture {
    BenchHome home;
    QString path = WriteFullDmr3Qvx(home.dir.path());
};

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

RecordTable ReadAllRows(const QString& path) {
    auto image = std::make_unique<CatalogueImage>();
    RecordTable table;
    table.Reserve(kFolders * kPerFolder);
    ReadCatalogueRows(*image, path, RecordListTexts::FromLanguage(theLanguage), table);
    return table;
}

void BM_ReadFullDmr3Catalogue(benchmark::State& state) {
    Fixture& f = Shared();
    size_t rows = 0;
    for (auto _ : state) {
        RecordTable table = ReadAllRows(f.path);
        rows = table.Size();
        benchmark::DoNotOptimize(table);
    }
    state.counters["rows"] = double(rows);
    state.counters["peak_rss_MiB"] = PeakRssMiB();
}
BENCHMARK(BM_ReadFullDmr3Catalogue)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_FilterPass(benchmark::State& state) {
    static const RecordTable table = ReadAllRows(Shared().path);
    RecordFilter filter;
    switch (state.range(0)) {
    case 0:
        filter.time = RecordFilter::TimeRange{20240301000000, 20240615235959};
        break;
    case 1:
        filter.direction = theLanguage.GetIndexedText("RXTX", 1);
        break;
    case 2:
        filter.callType = theLanguage.GetIndexedText("CallType", 1);
        break;
    case 3:
        filter.destinationId = QStringLiteral("00012349");
        break;
    case 4:
        filter.sourceId = QStringLiteral("00002042");
        break;
    }
    size_t kept = 0;
    for (auto _ : state) {
        const auto result = ApplyRecordFilter(table, filter, [] { return false; });
        kept = result->size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["kept"] = double(kept);
    state.counters["peak_rss_MiB"] = PeakRssMiB();
}
BENCHMARK(BM_FilterPass)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

} // namespace
