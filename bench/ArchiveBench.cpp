// The archive index: searches over 1,000,000 recordings of 200 radios on SQLite and on a
// PostgreSQL server of its own (a one-day window with a device ID or a source ID, and the first
// row of a full-range search), and two processes writing 1,000 exports each into one PostgreSQL
// archive at once.
#include "BenchSupport.h"
#include "archive/ArchiveIndex.h"
#include "archive/ArchiveStore.h"
#include "archive/PostgresDatabase.h"
#include "archive/SqliteDatabase.h"
#include "support/PostgresCluster.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Times searches and concurrent writes on invented exports whose recordings follow from the radio
// number alone. The search benchmark asks for a filled archive, which is built and kept on the
// first request for its engine, then runs searches whose day, device or source moves on each time.
// The writer benchmark uses a second database on the same server, forks two processes that record
// exports of the same ten radios, and reports the counts found beside those expected. Setup
// failures become the benchmark's skip message.
constexpr int kRadios = 200;
constexpr int kPerRadio = 5000; // 1,000,000 in all
constexpr int kDays = 100;      // 10,000 recordings a day across the fleet
constexpr int kSources = 5000;  // talk groups and radios the calls come from

// Five padded digits after the prefix: radio 7 gives 123456700007.
QString DeviceId(int radio) {
    return QStringLiteral("1234567%1").arg(radio, 5, 10, QLatin1Char('0'));
}

// The second counts from midnight and must stay within 0 to 86399. TimeName(10, 3661) gives
// 20260111010101. The fields have fixed widths, so comparing names as numbers compares times,
// which the search window relies on.
QString TimeName(int day, int second) {
    const QDate date = QDate(2026, 1, 1).addDays(day);
    return date.toString(QStringLiteral("yyyyMMdd")) +
           QStringLiteral("%1%2%3")
               .arg(second / 3600, 2, 10, QLatin1Char('0'))
               .arg((second / 60) % 60, 2, 10, QLatin1Char('0'))
               .arg(second % 60, 2, 10, QLatin1Char('0'));
}

// Two calls for one radio give different uids but the same recordings. BM_ArchiveTwoWriters needs
// this, as both processes must produce common paths.
ArchiveExport RadioExport(int radio) {
    ArchiveExport e;
    e.uid = ArchiveIndex::NewUid();
    const QString id = DeviceId(radio);
    e.radio = {id,
               QStringLiteral("DMR"),
               QStringLiteral("QV-100"),
               QStringLiteral("SN"),
               QStringLiteral("V012.345"),
               QString::number(radio)};
    e.actor = ArchiveActor::Current();
    e.startedAt = e.endedAt = ArchiveNow();
    e.via = QStringLiteral("export");
    e.listed = kPerRadio;
    e.directory = id;
    // The unsigned arithmetic wraps at 32 bits, which the number sequence depends on.
    uint32_t seed = uint32_t(radio) * 2654435761u;
    for (int n = 0; n < kPerRadio; ++n) {
        seed = seed * 1664525u + 1013904223u;
        // Taking the days in turn gives each radio 50 recordings a day, and its first 100
        // recordings fall on 100 different days.
        const int day = n % kDays;
        const int second = int(seed % 86400);
        const QString timeName = TimeName(day, second);
        const QString folder = QDate(2026, 1, 1).addDays(day).toString(QStringLiteral("yyMMdd"));
        // One seed supplies a 0 or 1, a value from 0 to 2, and two numbers from 1 to 50 and 1 to
        // 5000, padded to eight digits. An eight-digit hex seed repeated eight times fills 64
        // characters.
        e.recordings.push_back(
            {folder, timeName, QString(), QStringLiteral("12.34"), int(seed >> 31),
             int((seed >> 8) % 3),
             QStringLiteral("%1").arg(1 + (seed >> 12) % 50, 8, 10, QLatin1Char('0')),
             QStringLiteral("%1").arg(1 + (seed >> 5) % kSources, 8, 10, QLatin1Char('0')),
             QStringLiteral("%1/%2/%3").arg(id, folder, timeName), uint64_t(64 + 5000 + n % 1000),
             QString::number(seed, 16).repeated(8).left(64)});
    }
    return e;
}

// One filled archive per engine, built on first use and kept for every benchmark of the run.
struct FilledArchive {
    std::unique_ptr<ArchiveStore> store;
    double fillSeconds = 0;
    QString error;
};

QTemporaryDir& SqliteDir() {
    static QTemporaryDir dir;
    return dir;
}

// Created at the first call, so a run of SQLite searches alone does not create a cluster.
PostgresCluster& Cluster() {
    static PostgresCluster cluster;
    return cluster;
}

// The first call creates both databases, whichever is asked for. Keeping them apart keeps the
// writers' exports out of the search results.
QString PostgresUri(const char* database) {
    static bool created = false;
    if (!created) {
        Cluster().CreateDatabase(QStringLiteral("search"));
        Cluster().CreateDatabase(QStringLiteral("writers"));
        created = true;
    }
    return Cluster().Uri(QLatin1String(database));
}

std::unique_ptr<ArchiveDatabase> Connection(ArchiveDatabase::Engine engine) {
    if (engine == ArchiveDatabase::Engine::Sqlite)
        return std::make_unique<SqliteDatabase>(
            SqliteDir().filePath(QStringLiteral("archive.sqlite")), 10000);
    return std::make_unique<PostgresDatabase>(PostgresUri("search"));
}

// Fills the engine's archive on the first call. A failure is kept as well: later calls return the
// same error at once instead of trying again.
FilledArchive& Filled(ArchiveDatabase::Engine engine) {
    static FilledArchive archives[2];
    FilledArchive& a = archives[engine == ArchiveDatabase::Engine::Sqlite ? 0 : 1];
    if (a.store || !a.error.isEmpty())
        return a;
    if (engine == ArchiveDatabase::Engine::Postgres && !Cluster().Running()) {
        a.error = Cluster().Why();
        return a;
    }
    a.store = std::make_unique<ArchiveStore>(Connection(engine));
    if (!a.store->Open()) {
        a.error = a.store->errorString();
        a.store.reset();
        return a;
    }
    // The clock starts after Open and stops before VACUUM ANALYZE, so fill_s covers building and
    // recording the 200 exports.
    const auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < kRadios; ++r) {
        if (!a.store->RecordExport(RadioExport(r))) {
            a.error = a.store->errorString();
            // Callers test the store pointer, so dropping it keeps a half-filled archive from
            // being measured.
            a.store.reset();
            return a;
        }
    }
    a.fillSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (engine == ArchiveDatabase::Engine::Postgres) {
        // PostgreSQL refuses VACUUM inside a transaction block, so it runs on a connection of its
        // own. ANALYZE refreshes the statistics from which the planner chooses its indexes after
        // the bulk fill.
        PostgresDatabase analyse(PostgresUri("search"));
        analyse.Connect();
        analyse.Exec(QStringLiteral("VACUUM ANALYZE"));
    }
    return a;
}

// The values travel as the second benchmark argument and are cast back in BM_ArchiveSearch.
enum Query { DayAndDevice, DayAndSource, FullRangeFirstRow };

void BM_ArchiveSearch(benchmark::State& state) {
    const auto engine =
        state.range(0) == 0 ? ArchiveDatabase::Engine::Sqlite : ArchiveDatabase::Engine::Postgres;
    const auto query = Query(state.range(1));
    // Called before the timed loop, so the fill does not count as search time.
    FilledArchive& a = Filled(engine);
    if (!a.store) {
        state.SkipWithError(a.error.toStdString().c_str());
        return;
    }
    uint64_t rows = 0;
    int turn = 0;
    for (auto _ : state) {
        ArchiveFilter filter;
        // Days 10 to 89 lie inside the 100 filled ones. Fifty iterations use days 10 to 59, so no
        // window comes up twice.
        const int day = 10 + turn % 80;
        if (query != FullRangeFirstRow) {
            // Day 10 gives the window 20260111000000 to 20260111235959.
            const uint64_t from = TimeName(day, 0).toULongLong();
            filter.time = TimeNameRange{from, TimeName(day, 86399).toULongLong()};
        }
        if (query == DayAndDevice)
            filter.deviceId = DeviceId(turn % kRadios);
        if (query == DayAndSource)
            filter.source = QString::number(1 + turn % kSources);
        ++turn;
        uint64_t got = 0;
        // Returning false at the first row asks for no more rows; the other two queries take each
        // row offered.
        const bool ok = a.store->Search(filter, [&](const ArchiveRow&) {
            ++got;
            return query != FullRangeFirstRow;
        });
        if (!ok)
            state.SkipWithError(a.store->errorString().toStdString().c_str());
        rows += got;
    }
    state.counters["rows_per_search"] = double(rows) / double(state.iterations());
    state.counters["fill_s"] = a.fillSeconds;
}
BENCHMARK(BM_ArchiveSearch)
    ->ArgNames({"postgres", "query"})
    ->ArgsProduct({{0, 1}, {DayAndDevice, DayAndSource, FullRangeFirstRow}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50);

// Two processes, each 1,000 exports of 20 recordings into one PostgreSQL archive, half of every
// export's recordings shared with the other process's exports of the same radio.
void BM_ArchiveTwoWriters(benchmark::State& state) {
    if (!Cluster().Running()) {
        state.SkipWithError(Cluster().Why().toStdString().c_str());
        return;
    }
    constexpr int kExports = 1000, kRecordings = 20, kRadiosHere = 10;
    const QString uri = PostgresUri("writers");
    {
        // Opened before the fork, so the children do not both start on an untouched database. The
        // enclosing block ends this store's life, so neither child inherits it.
        ArchiveStore setup(std::make_unique<PostgresDatabase>(uri));
        if (!setup.Open()) {
            state.SkipWithError(setup.errorString().toStdString().c_str());
            return;
        }
    }
    int failed = 0;
    for (auto _ : state) {
        pid_t children[2];
        for (int w = 0; w < 2; ++w) {
            children[w] = ::fork();
            // The child makes its own store, since processes cannot share a PostgreSQL connection.
            // It leaves through _exit, which skips the destructors of inherited static objects
            // such as the cluster and the temporary directory.
            if (children[w] == 0) {
                ArchiveStore mine(std::make_unique<PostgresDatabase>(uri));
                // A failed Open skips the loop and still leads to exit status 1; the first failed
                // export ends the loop too.
                int failures = mine.Open() ? 0 : kExports;
                for (int e = 0; e < kExports && failures == 0; ++e) {
                    const int radio = e % kRadiosHere;
                    ArchiveExport x = RadioExport(radio);
                    x.recordings.resize(kRecordings);
                    // Recordings 0 to 9 keep the paths both processes produce. The rest get a
                    // suffix of process and export: export 13 of process 1 belongs to radio 3 and
                    // adds -1-13.
                    for (int n = kRecordings / 2; n < kRecordings; ++n)
                        x.recordings[size_t(n)].path += QStringLiteral("-%1-%2").arg(w).arg(e);
                    if (!mine.RecordExport(x))
                        ++failures;
                }
                ::_exit(failures == 0 ? 0 : 1);
            }
        }
        for (pid_t child : children) {
            int status = 0;
            ::waitpid(child, &status, 0);
            // A child ended by a signal counts as failed too.
            failed += !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
    }
    ArchiveStore check(std::make_unique<PostgresDatabase>(uri));
    ArchiveStats stats;
    uint64_t exports = 0;
    if (!check.Open() || !check.Stats(stats) ||
        !check.Audit([&](const ArchiveAudit& a, const QString&) {
            exports += a.action == QLatin1String("export");
        })) {
        state.SkipWithError(check.errorString().toStdString().c_str());
        return;
    }
    const uint64_t runs = uint64_t(state.iterations());
    state.counters["failed_processes"] = failed;
    state.counters["exports_indexed"] = double(exports);
    // One iteration expects 2 * 1000 = 2,000 exports and 10 * 10 + 2 * 1000 * 10 = 20,100
    // recordings.
    state.counters["exports_expected"] = double(2 * kExports * runs);
    state.counters["recordings_indexed"] = double(stats.recordings);
    // Per radio the shared half once, and each export's own half.
    state.counters["recordings_expected"] =
        double(kRadiosHere * (kRecordings / 2) + 2 * kExports * runs * (kRecordings / 2));
}
// Keep this at one iteration: the suffixes hold only process and export numbers, so a second pass
// would write the same paths again.
BENCHMARK(BM_ArchiveTwoWriters)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
