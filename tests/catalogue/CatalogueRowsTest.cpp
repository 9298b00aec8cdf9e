/*
 * Checks how OpenCatalogue hands a catalogue file to a sink, how a stop ends it and which files it
 * refuses. WriteCatalogue makes a small file with QvxWriter, OpenCatalogue reads it into a
 * CatalogueImage, and RecordingSink notes what it is told so that the tests can compare both the
 * order and the content. The image outlives a single open, which is why the last test fills it
 * from a good file before trying the bad ones.
 */
#include "catalogue/CatalogueRows.h"
#include "app/LoadLanguage.h"
#include "catalogue/QvxWriter.h"
#include "support/CatalogueFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

// Keeps the order of the calls in one list and their content beside it. Information and Folders
// overwrite what an earlier call left, while rows add up, so each open gets a fresh sink.
struct RecordingSink : CatalogueRowSink {
    QStringList calls, information, folders;
    uint64_t entries = 0;
    RecordTable rows;
    void Information(const QStringList& texts) override {
        calls << "information", information = texts;
    }
    void Folders(const QStringList& names, const std::vector<uint32_t>&, uint64_t n) override {
        calls << "folders", folders = names, entries = n;
    }
    void Row(const RecordTable::Row& row) override { calls << "row", rows.Append(row); }
};

// Three entries, the middle one an empty header (no time name), of folders "one" and "two".
QString WriteCatalogue(const TestHome& home) {
    auto image = std::make_unique<CatalogueImage>();
    image->m_radioInfo = MakeInfo(false, 4);
    PutSlot(*image, 0, 1, 1, "one");
    PutSlot(*image, 1, 2, 2, "two");
    const QString path = home.File("dev.qvx");
    QvxWriter writer;
    writer.Create(path, image->m_radioInfo, std::span(image->m_folderIndex).first(31040));
    // The start 0xFFFFFFFF makes the empty header. The first two entries go to slot 0, "one", and
    // the last to slot 1, "two".
    for (const uint32_t start : {0x10000000u, 0xFFFFFFFFu, 0x10000001u}) {
        HeaderFields fields;
        fields.start = start;
        fields.direction = 1;
        writer.AppendEntry(image->Slot(start == 0x10000001u ? 1 : 0), MakeHeader(fields));
    }
    // Closed before the path is handed out, since the callers read the file at once.
    writer.Close();
    return path;
}

} // namespace

TEST(CatalogueRows, OpenHandsInformationFoldersAndRowsInOrder) {
    TestHome home;
    const QString path = WriteCatalogue(home);
    const RecordListTexts texts = RecordListTexts::FromLanguage(theLanguage);
    auto image = std::make_unique<CatalogueImage>();
    RecordingSink sink;
    ASSERT_EQ(OpenCatalogue(*image, path, texts, sink), CatalogueOpen::Opened);
    EXPECT_EQ(sink.calls, QStringList({"information", "folders", "row", "row"}));
    EXPECT_EQ(sink.information,
              QStringList({image->GetModelName(), image->GetMcuVersion(), image->GetSerialNumber(),
                           image->GetDeviceId(), image->GetLocalRadioId()}));
    EXPECT_EQ(sink.folders, QStringList({"one", "two"}));
    // The announced number includes the empty header, so it may be higher than the number of rows
    // that follow: three entries, two rows.
    EXPECT_EQ(sink.entries, 3u);
    ASSERT_EQ(sink.rows.Size(), 2u);
    // Row 1 is the third entry of the file, because the empty one between them takes no row
    // number.
    EXPECT_EQ(sink.rows.Text(1, RecordTable::ColFolder), u"two");
    EXPECT_EQ(sink.rows.Text(1, RecordTable::ColDirection), u"Transmit");

    // The same rows through the table form the command line uses.
    RecordTable table;
    ASSERT_TRUE(ReadCatalogueRows(*image, path, texts, table));
    ASSERT_EQ(table.Size(), 2u);
    // Walks the columns by number, so ColFolder to ColSource have to stay consecutive.
    for (int c = RecordTable::ColFolder; c <= RecordTable::ColSource; ++c)
        EXPECT_EQ(table.Text(0, c), sink.rows.Text(0, c)) << "column " << c;
}

TEST(CatalogueRows, AStopEndsTheOpenAndAMissingFileHandsNothing) {
    TestHome home;
    const QString path = WriteCatalogue(home);
    const RecordListTexts texts = RecordListTexts::FromLanguage(theLanguage);
    auto image = std::make_unique<CatalogueImage>();
    RecordingSink stopped;
    EXPECT_EQ(OpenCatalogue(*image, path, texts, stopped, [] { return true; }),
              CatalogueOpen::Stopped);
    // The stop answers true from the start and yet one row arrives, so it takes effect only after
    // a row has been handed over.
    EXPECT_EQ(stopped.rows.Size(), 1u);

    RecordingSink missing;
    EXPECT_EQ(OpenCatalogue(*image, home.File("none.qvx"), texts, missing),
              CatalogueOpen::NotOpened);
    EXPECT_TRUE(missing.calls.isEmpty());
}

// What is no catalogue is refused before anything is read: a text, a file whose information
// block is cut short, one whose block carries bytes past the radio's fields. The image keeps
// the catalogue it held and the sink hears nothing.
TEST(CatalogueRows, AFileThatIsNoCatalogueIsRefusedAndChangesNothing) {
    TestHome home;
    const QString good = WriteCatalogue(home);
    const RecordListTexts texts = RecordListTexts::FromLanguage(theLanguage);
    auto image = std::make_unique<CatalogueImage>();
    RecordingSink first;
    ASSERT_EQ(OpenCatalogue(*image, good, texts, first), CatalogueOpen::Opened);
    // What the good file left in the image; every refused open below must leave both values equal
    // to these.
    const auto info = image->m_radioInfo;
    const QString dataDir = image->m_strDataDir;

    QByteArray stray = ReadAll(good);
    // The rest of stray.qvx equals the good file, so its refusal hangs on this one byte.
    stray[600] = 0x00;
    // The text file is 2600 bytes long, more than the 1023 of the cut one, so its length alone
    // does not give it away.
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"notes.txt", QByteArray("[RadioInfo]\r\nRadioName=X\r\n").repeated(100)},
        {"empty.qvx", QByteArray()},
        {"short.qvx", ReadAll(good).left(1023)},
        {"stray.qvx", stray},
    };
    // The bad files get a folder of their own, so a data folder taken from a refused path would
    // differ from dataDir.
    QDir(home.Path()).mkpath("other");
    for (const auto& c : cases) {
        const QString path = home.File(QStringLiteral("other/") + c.name);
        home.WriteFile(QStringLiteral("other/") + c.name, c.bytes);
        EXPECT_FALSE(IsCatalogueFile(path)) << c.name;
        RecordingSink sink;
        EXPECT_EQ(OpenCatalogue(*image, path, texts, sink), CatalogueOpen::NotACatalogue) << c.name;
        EXPECT_TRUE(sink.calls.isEmpty()) << c.name;
        EXPECT_EQ(image->m_radioInfo, info) << c.name;
        EXPECT_EQ(image->m_strDataDir, dataDir) << c.name;
    }
    EXPECT_TRUE(IsCatalogueFile(good));
    EXPECT_FALSE(IsCatalogueFile(home.Path())); // a folder
}
