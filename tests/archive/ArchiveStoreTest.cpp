/*
 * Runs one set of tests against both a SQLite and a PostgreSQL archive. Each test gets its own
 * factory and an opened store from the fixture, writes through RecordExport or AddAudit, and reads
 * back through Search, Stats and Audit. The counts expected at the end of the tests rely on the
 * archive being empty at the start. Where the database itself has to be probed, a second
 * connection from the factory runs plain SQL beside the store, and the writers test opens one
 * further store per thread.
 */
#include "support/ArchiveFixtures.h"

#include "catalogue/RecordFilter.h"

#include <QSet>
#include <thread>

namespace {

using Engine = ArchiveDatabase::Engine;

// The test parameter is the engine, so each TEST_P below runs once for every engine instantiated
// at the end.
class ArchiveStoreTest : public ::testing::TestWithParam<Engine> {
  protected:
    void SetUp() override {
        QString why;
        // FAIL and ASSERT leave SetUp at once, and googletest then skips the test body, so no test
        // runs on a store that is null or not open.
        if (!factory.Ready(why))
            FAIL() << "no database: " << why.toStdString();
        store = factory.Store();
        ASSERT_TRUE(store->Open()) << store->errorString().toStdString();
    }
    // Collects the rows in the order the store hands them over; returning true asks for the next
    // one. A failed search is only an EXPECT, because ASSERT cannot be used in a function that
    // returns a value, so the caller then gets the rows that came before the failure.
    std::vector<ArchiveRow> SearchAll(const ArchiveFilter& filter = {}) {
        std::vector<ArchiveRow> rows;
        EXPECT_TRUE(store->Search(filter, [&](const ArchiveRow& r) {
            rows.push_back(r);
            return true;
        })) << store->errorString().toStdString();
        return rows;
    }
    // Declared before the store so that it is destroyed after it: members go in reverse order, and
    // the store's connection comes from this factory.
    ArchiveDatabaseFactory factory{GetParam()};
    std::unique_ptr<ArchiveStore> store;
};

TEST_P(ArchiveStoreTest, ExportsAreIndexedOnceInTimeOrderWithEveryField) {
    const QString dmr = QStringLiteral("1234567001");
    // Given with time 30 before time 10, so the ascending order checked below has to come from the
    // search and not from the order of insertion.
    ArchiveExport first = TestExport(dmr, QStringLiteral("DMR"),
                                     {TestRecording(dmr, 30, "00002001", "00000007"),
                                      TestRecording(dmr, 10, "00002002", "00000007")});
    uint64_t added = 0;
    ASSERT_TRUE(store->RecordExport(first, &added)) << store->errorString().toStdString();
    EXPECT_EQ(added, 2u);
    // Exported again with one more recording: the two known ones stay those of the first export.
    ArchiveExport second = TestExport(dmr, QStringLiteral("DMR"),
                                      {TestRecording(dmr, 10, "00002002", "00000007"),
                                       TestRecording(dmr, 20, "00002001", "00000008"),
                                       TestRecording(dmr, 30, "00002001", "00000007")});
    ASSERT_TRUE(store->RecordExport(second, &added));
    EXPECT_EQ(added, 1u);
    // The same export caught up a second time adds nothing.
    ASSERT_TRUE(store->RecordExport(second, &added));
    EXPECT_EQ(added, 0u);

    const auto rows = SearchAll();
    ASSERT_EQ(rows.size(), 3u);
    // The earliest recording was the second one of the first export. Building it again from the
    // same arguments gives every field to compare with what came back.
    const ArchiveRecording expected = TestRecording(dmr, 10, "00002002", "00000007");
    const ArchiveRecording& got = rows[0].recording;
    EXPECT_EQ(rows[0].deviceId, dmr);
    EXPECT_EQ(got.folder, expected.folder);
    EXPECT_EQ(got.timeName, expected.timeName);
    EXPECT_EQ(got.text, expected.text);
    EXPECT_EQ(got.duration, expected.duration);
    EXPECT_EQ(got.direction, expected.direction);
    EXPECT_EQ(got.callType, expected.callType);
    EXPECT_EQ(got.destination, expected.destination);
    EXPECT_EQ(got.source, expected.source);
    EXPECT_EQ(got.path, expected.path);
    EXPECT_EQ(got.size, expected.size);
    EXPECT_EQ(got.sha256, expected.sha256);
    EXPECT_EQ(rows[0].host, ArchiveActor::Current().host);
    // Strictly less, as the three recordings have the different times 10, 20 and 30.
    EXPECT_LT(rows[0].timeValue, rows[1].timeValue);
    EXPECT_LT(rows[1].timeValue, rows[2].timeValue);

    ArchiveStats stats;
    ASSERT_TRUE(store->Stats(stats));
    EXPECT_EQ(stats.radios, 1u);
    EXPECT_EQ(stats.recordings, 3u);
    // Each recording counts once, however often it was exported: 3 * 2764 + 60 = 8352 bytes.
    EXPECT_EQ(stats.bytes, 3 * (64 + 2700) + 10u + 20u + 30u);
    ASSERT_EQ(stats.perRadio.size(), 1u);
    EXPECT_EQ(stats.perRadio[0].lastExport, second.endedAt);

    // Two export lines in the audit (the replay wrote none).
    int exportLines = 0;
    ASSERT_TRUE(store->Audit([&](const ArchiveAudit& a, const QString&) {
        // The comparison adds 0 or 1, so only export lines of this radio are counted.
        exportLines += a.action == QLatin1String("export") && a.deviceId == dmr;
    }));
    EXPECT_EQ(exportLines, 2);
}

// The search compares as `list` does: each radio's own texts against the typed identifier as
// that radio's family writes it, inclusive time bounds, the list texts of direction and call type.
TEST_P(ArchiveStoreTest, SearchMatchesWhatTheListFilterKeeps) {
    const QString dmr = QStringLiteral("1234567001"), dpmr = QStringLiteral("0a0b0c0d0e0f");
    // The position in this list is the stored direction: 0 is Receive, 1 is Transmit. Both sides
    // of the comparison below translate through it.
    const QStringList directionTexts = {QStringLiteral("Receive"), QStringLiteral("Transmit")};
    std::vector<ArchiveRecording> dmrRecordings, dpmrRecordings;
    const QStringList dmrIds = {"00002001", "00012345", ""};
    const QStringList dpmrIds = {"0002001", "00007D1", "2001ABC"};
    // The indexes n % 3 and (n / 3) % 3 run through all nine pairs of ids in nine steps; n = 5
    // takes ids 2 and 1. The dPMR offsets are one higher than the DMR ones, so no time is shared
    // between the two radios.
    for (int n = 0; n < 24; ++n) {
        dmrRecordings.push_back(
            TestRecording(dmr, n * 600, dmrIds[n % 3], dmrIds[(n / 3) % 3], n % 2, n % 4));
        dpmrRecordings.push_back(TestRecording(dpmr, n * 600 + 1, dpmrIds[n % 3],
                                               dpmrIds[(n / 3) % 3], n % 3 == 0, n % 2));
    }
    ASSERT_TRUE(store->RecordExport(TestExport(dmr, QStringLiteral("DMR"), dmrRecordings)));
    ASSERT_TRUE(store->RecordExport(TestExport(dpmr, QStringLiteral("DPMR"), dpmrRecordings)));

    // An unset optional means no condition, which differs from a set but empty text: that one must
    // match empty ids only. The cases are filled by position, so the order of the members matters,
    // with device ahead of callType.
    struct Case {
        const char* name;
        std::optional<TimeNameRange> time;
        std::optional<QString> direction, destination, source, device;
        std::optional<int> callType;
    };
    const Case cases[] = {
        {"everything", {}, {}, {}, {}, {}, {}},
        {"an hour, bounds inclusive",
         TimeNameRange{20270101010000, 20270101020000},
         {},
         {},
         {},
         {},
         {}},
        {"transmit", {}, QStringLiteral("Transmit"), {}, {}, {}, {}},
        {"call type 1", {}, {}, {}, {}, {}, 1},
        {"short DMR id finds the padded one only on DMR",
         {},
         {},
         QStringLiteral("2001"),
         {},
         {},
         {}},
        {"seven digits: DMR padded, dPMR as typed", {}, {}, QStringLiteral("0002001"), {}, {}, {}},
        {"a hexadecimal dPMR id", {}, {}, {}, QStringLiteral("00007D1"), {}, {}},
        {"empty id only matches empty", {}, {}, QString(""), {}, {}, {}},
        {"one radio and a time",
         TimeNameRange{20270101000000, 20270101013000},
         {},
         {},
         {},
         dpmr,
         {}},
        {"all filters",
         TimeNameRange{20270101000000, 20270101235959},
         QStringLiteral("Receive"),
         QStringLiteral("12345"),
         {},
         dmr,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // What `list` keeps of each radio's catalogue.
        QSet<QString> expected;
        for (const auto& [device, family, recordings] :
             {std::tuple{dmr, RadioInfo::Family::Dmr, &dmrRecordings},
              std::tuple{dpmr, RadioInfo::Family::Dpmr, &dpmrRecordings}}) {
            if (c.device && *c.device != device)
                continue;
            // Rows are appended in the order of the recordings, so a row number kept by the filter
            // is also the index of its recording.
            RecordTable table;
            for (const ArchiveRecording& r : *recordings)
                table.Append({r.folder, r.text, r.timeName, r.duration,
                              directionTexts.value(r.direction), QString::number(r.callType),
                              r.destination, r.source});
            RecordFilter filter;
            filter.time = c.time;
            filter.direction = c.direction;
            if (c.callType)
                filter.callType = QString::number(*c.callType);
            // Here the typed id is rewritten for the radio's family before it is compared, while
            // the store below gets it exactly as typed and has to reach the same result by itself.
            if (c.destination)
                filter.destinationId = TypedIdText(*c.destination, family);
            if (c.source)
                filter.sourceId = TypedIdText(*c.source, family);
            const auto kept = ApplyRecordFilter(table, filter);
            for (uint32_t r : *kept)
                expected.insert((*recordings)[r].path);
        }
        ArchiveFilter filter;
        filter.time = c.time;
        // The archive filters on numbers where the table filters on texts, so the text becomes its
        // index: Transmit gives 1.
        if (c.direction)
            filter.directions = std::vector<int>{int(directionTexts.indexOf(*c.direction))};
        if (c.callType)
            filter.callTypes = std::vector<int>{*c.callType};
        filter.destination = c.destination;
        filter.source = c.source;
        filter.deviceId = c.device;
        QSet<QString> got;
        uint64_t lastTime = 0;
        for (const ArchiveRow& row : SearchAll(filter)) {
            got.insert(row.recording.path);
            // The sets compared below say nothing about order, so it is checked here; equal times
            // are allowed.
            EXPECT_GE(row.timeValue, lastTime);
            lastTime = row.timeValue;
        }
        EXPECT_EQ(got, expected);
        // Two empty sets would also be equal, so the unfiltered case has to have found something.
        EXPECT_FALSE(expected.isEmpty() && QLatin1String(c.name) == QLatin1String("everything"));
    }
}

TEST_P(ArchiveStoreTest, PagesFollowEachOther) {
    const QString id = QStringLiteral("1234567009");
    std::vector<ArchiveRecording> recordings;
    for (int n = 0; n < 25; ++n)
        recordings.push_back(TestRecording(id, n / 2, "00000001", "00000002")); // equal times
    // Recordings n = 0 and 1, 2 and 3 and so on are built from equal arguments; the number added
    // to the path tells them apart.
    for (int n = 0; n < 25; ++n)
        recordings[size_t(n)].path += QString::number(n);
    ASSERT_TRUE(store->RecordExport(TestExport(id, QStringLiteral("DMR"), recordings)));
    const auto all = SearchAll();
    std::vector<int64_t> paged;
    // The cursor needs the id as well as the time. Page one ends with n = 6 at time 3, and n = 7
    // has time 3 too, so a cursor of time alone would either skip or repeat a row.
    std::optional<ArchiveCursor> after;
    // The 25 rows come as 7, 7, 7 and 4, and the short fourth page ends the loop. The bound of ten
    // keeps a cursor that does not advance from looping for ever.
    for (int page = 0; page < 10; ++page) {
        int got = 0;
        ASSERT_TRUE(store->Search(
            {},
            [&](const ArchiveRow& r) {
                paged.push_back(r.id);
                after = ArchiveCursor{r.timeValue, r.id};
                ++got;
                return true;
            },
            after, 7));
        if (got < 7)
            break;
    }
    ASSERT_EQ(paged.size(), all.size());
    for (size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(paged[i], all[i].id);
}

// Texts from a radio are bound as parameters: a folder or text made of SQL comes back as it
// went in, and every table is still there.
TEST_P(ArchiveStoreTest, HostileTextsAreDataNotStatements) {
    // Closes a quoted literal, starts a statement and comments out the rest; the double quote, the
    // backslash and the LIKE wildcards % and _ must survive as well.
    const QString hostile = QStringLiteral("x'); DROP TABLE recordings; --\"\\%_");
    ArchiveRecording r = TestRecording(hostile, 1, hostile, hostile);
    r.folder = hostile;
    r.text = hostile + QStringLiteral(" 你好");
    ArchiveExport e = TestExport(hostile, QStringLiteral("DMR"), {r});
    e.radio.model = hostile;
    ASSERT_TRUE(store->RecordExport(e)) << store->errorString().toStdString();
    ArchiveFilter filter;
    // The same text goes into the search, so the conditions of a query are tried as well as the
    // inserts.
    filter.deviceId = hostile;
    filter.destination = hostile;
    const auto rows = SearchAll(filter);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].recording.folder, hostile);
    EXPECT_EQ(rows[0].recording.text, hostile + QStringLiteral(" 你好"));
    EXPECT_EQ(rows[0].deviceId, hostile);
    ArchiveStats stats;
    ASSERT_TRUE(store->Stats(stats));
    EXPECT_EQ(stats.recordings, 1u);
}

TEST_P(ArchiveStoreTest, TheAuditCannotBeChangedOrDeleted) {
    ASSERT_TRUE(store->AddAudit({QStringLiteral("clear"), QStringLiteral("1234567001"),
                                 QStringLiteral("cleared 3 folders")},
                                ArchiveActor::Current()));
    // Goes past the store with its own connection, so the refusal has to come from the database.
    auto db = factory.Connection();
    ASSERT_TRUE(db->Connect());
    EXPECT_FALSE(db->Exec(QStringLiteral("UPDATE audit SET detail = 'nothing'")));
    // The message is checked too, since a misspelt statement would also fail.
    EXPECT_TRUE(db->errorString().contains(QLatin1String("append-only")))
        << db->errorString().toStdString();
    EXPECT_FALSE(db->Exec(QStringLiteral("DELETE FROM audit")));
    int lines = 0;
    ASSERT_TRUE(store->Audit([&](const ArchiveAudit& a, const QString& at) {
        ++lines;
        EXPECT_EQ(a.detail, QStringLiteral("cleared 3 folders"));
        EXPECT_FALSE(at.isEmpty());
    }));
    EXPECT_EQ(lines, 1);
}

TEST_P(ArchiveStoreTest, ANewerSchemaIsRefusedAndLeftAsItIs) {
    auto db = factory.Connection();
    ASSERT_TRUE(db->Connect());
    ASSERT_TRUE(db->Exec(QStringLiteral("INSERT INTO archive_schema (version) VALUES (99)")));
    // The first store goes before the archive is opened again; db stays connected to look at the
    // table afterwards.
    store.reset();
    auto again = factory.Store();
    EXPECT_FALSE(again->Open());
    EXPECT_TRUE(again->errorString().contains(QLatin1String("newer Quorvane")))
        << again->errorString().toStdString();
    EXPECT_TRUE(again->errorString().contains(QLatin1String("version 99")));
    int versions = 0;
    ASSERT_TRUE(db->Query(QStringLiteral("SELECT version FROM archive_schema"), {},
                          [&](const SqlRow&) { return ++versions, true; }));
    // The row that was there after SetUp and the 99 added here: the refused open neither added nor
    // removed one.
    EXPECT_EQ(versions, 2);
}

// Several writers at once (docking PCs, or radios of one PC): every export is indexed once,
// none is lost, none waits for ever.
TEST_P(ArchiveStoreTest, WritersAtOnceLoseAndDoubleNothing) {
    constexpr int kWriters = 3, kExports = 15;
    std::vector<std::thread> writers;
    std::atomic<int> failures{0};
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&, w] {
            // Each thread has its own store and connection. Failures are only counted here and
            // checked after the join, which also keeps the captured locals alive for as long as
            // the threads use them.
            ArchiveStore mine(factory.Connection(20000));
            if (!mine.Open()) {
                ++failures;
                return;
            }
            for (int e = 0; e < kExports; ++e) {
                // Every writer exports the same two radios; half of each export is shared.
                const QString id = QStringLiteral("12345670%1").arg(e % 2);
                std::vector<ArchiveRecording> recordings;
                for (int n = 0; n < 8; ++n)
                    recordings.push_back(TestRecording(id, n < 4 ? n : 100 * (w * kExports + e) + n,
                                                       "00000001", "00000002"));
                if (!mine.RecordExport(TestExport(id, QStringLiteral("DMR"), recordings)))
                    ++failures;
            }
        });
    for (auto& t : writers)
        t.join();
    EXPECT_EQ(failures, 0);
    ArchiveStats stats;
    ASSERT_TRUE(store->Stats(stats));
    EXPECT_EQ(stats.radios, 2u);
    // Four shared recordings for each of two radios and four of its own for each of 45 exports: 8
    // + 180 = 188.
    EXPECT_EQ(stats.recordings, 2u * 4u + uint64_t(kWriters * kExports * 4));
    int exports = 0;
    ASSERT_TRUE(store->Audit([&](const ArchiveAudit& a, const QString&) {
        exports += a.action == QLatin1String("export");
    }));
    // Every export brings four new recordings, so none counts as a replay and each writes its
    // audit line.
    EXPECT_EQ(exports, kWriters * kExports);
}

// Separate instantiations give the tests of each engine their own name prefix, so one engine can
// be picked with a test filter.
INSTANTIATE_TEST_SUITE_P(Sqlite, ArchiveStoreTest, ::testing::Values(Engine::Sqlite));
INSTANTIATE_TEST_SUITE_P(Postgres, ArchiveStoreTest, ::testing::Values(Engine::Postgres));

} // namespace
