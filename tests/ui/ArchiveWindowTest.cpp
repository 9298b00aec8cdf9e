#include "app/LoadLanguage.h"
#include "archive/ArchiveIndex.h"
#include "catalogue/WavPaths.h"
#include "oplog/OperationRecordText.h"
#include "playback/RecordingWaveOut.h"
#include "sim/DemoVocoder.h"
#include "support/ArchiveFixtures.h"
#include "support/CliRun.h"
#include "support/FakeDesktop.h"
#include "support/FakePrompter.h"
#include "support/TestSupport.h"
#include "support/UiSupport.h"
#include "ui/ArchiveListModel.h"
#include "ui/DlgArchive.h"
#include "ui/DlgArchiveIds.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTableView>
#include <gtest/gtest.h>

using namespace DlgArchiveIds;

namespace {

QString Tr(const char* key) {
    return theLanguage.GetString(QLatin1String(key));
}

// An archive of three radios and 1,200 recordings, written as exports would write it.
void FillArchive(const TestHome& home) {
    ArchiveStore store(
        std::make_unique<SqliteDatabase>(ArchiveIndex::SqlitePath(home.Path()), 1000));
    ASSERT_TRUE(store.Open());
    for (int radio = 0; radio < 3; ++radio) {
        const QString id = QStringLiteral("123456700%1").arg(radio);
        std::vector<ArchiveRecording> recordings;
        for (int n = 0; n < 400; ++n)
            recordings.push_back(TestRecording(id, n * 60 + radio, "00002001", "00000007"));
        ASSERT_TRUE(store.RecordExport(TestExport(id, "DMR", recordings)));
    }
}

// The window opened on the filled archive.
struct FilledWindow {
    FilledWindow() { FillArchive(home); }
    TestHome home;
    FakePrompter prompter;
    RecordingWaveOut out;
    FakeDesktop desktop;
    std::unique_ptr<CDlgArchive> window;
    CDlgArchive& Open() {
        window = std::make_unique<CDlgArchive>(prompter, home.Path(), &out, nullptr, &desktop);
        return *window;
    }
};

TEST(ArchiveWindow, TheListReadsAPageAtATimeAndFiltersByRadio) {
    FilledWindow w;
    CDlgArchive& dlg = w.Open();
    FakePrompter& prompter = w.prompter;
    ArchiveListModel* model = dlg.Model();
    EXPECT_TRUE(prompter.Texts().isEmpty()) << prompter.Texts().join('\n').toStdString();
    // The first page only, until the view asks for more.
    EXPECT_EQ(model->rowCount(), ArchiveListModel::kPage);
    EXPECT_TRUE(model->canFetchMore({}));
    EXPECT_EQ(static_cast<QLabel*>(dlg.Control(IDC_COUNT))->text(),
              Tr("IDS_ARCHIVE_MORE").arg(500));
    while (model->canFetchMore({}))
        model->fetchMore({});
    EXPECT_EQ(model->rowCount(), 1200);
    EXPECT_EQ(static_cast<QLabel*>(dlg.Control(IDC_COUNT))->text(),
              Tr("IDS_ARCHIVE_ALL").arg(1200));
    // Columns: number, radio, then the record list's; rows in time order.
    EXPECT_EQ(model->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(),
              Tr("IDS_ARCHIVE_RADIO"));
    EXPECT_EQ(model->index(0, 1).data().toString(), "1234567000");
    EXPECT_EQ(model->index(1, 1).data().toString(), "1234567001");
    // The time as the main window shows it, the rows in the order of their time names.
    EXPECT_EQ(model->index(0, 4).data().toString(),
              OperationRecordText::DisplayTime(TestRecording("x", 0, "", "").timeName));
    EXPECT_EQ(model->index(0, 8).data().toString(), "00002001");
    for (int r = 1; r < model->rowCount(); ++r)
        ASSERT_LE(model->index(r - 1, 4).data().toString(), model->index(r, 4).data().toString());
    // Every row comes ticked, and the select-all box says so.
    EXPECT_TRUE(static_cast<QCheckBox*>(dlg.Control(IDC_SELECT_ALL))->isChecked());

    // The radio filter offers the archive's radios.
    auto* radio = static_cast<QComboBox*>(dlg.Control(IDC_RADIO));
    ASSERT_EQ(radio->count(), 3);
    EXPECT_FALSE(radio->isEnabled());
    static_cast<QCheckBox*>(dlg.Control(IDC_RADIO_FILTER))->setChecked(true);
    EXPECT_TRUE(radio->isEnabled());
    radio->setCurrentIndex(2);
    dlg.OnSearch();
    while (model->canFetchMore({}))
        model->fetchMore({});
    ASSERT_EQ(model->rowCount(), 400);
    for (int r = 0; r < model->rowCount(); ++r)
        ASSERT_EQ(model->DeviceId(r), "1234567002");
}

TEST(ArchiveWindow, PlayTakesOneRadioAndAConvertedRowRevealsItsWav) {
    FilledWindow w;
    CDlgArchive& dlg = w.Open();
    FakePrompter& prompter = w.prompter;
    const TestHome& home = w.home;
    ArchiveListModel* model = dlg.Model();
    // Every row starts ticked: they are of three radios.
    dlg.OnPlay();
    EXPECT_EQ(prompter.Texts(), QStringList{Tr("IDS_ARCHIVE_ONERADIO")});
    EXPECT_EQ(dlg.TaskState(), 0);

    // A row whose WAV file is there shows it converted and reveals it.
    const QString wav = model->WavPath(3);
    QDir().mkpath(QFileInfo(wav).absolutePath());
    QFile(wav).open(QIODevice::WriteOnly);
    dlg.OnSearch();
    ASSERT_TRUE(model->IsConverted(3));
    EXPECT_EQ(model->index(3, ArchiveListModel::kConvertedColumn).data().toString(),
              Tr("IDS_PROMPT_CONVERTED"));
    EXPECT_FALSE(model->IsConverted(2));
    dlg.OnClickList(model->index(2, ArchiveListModel::kViewColumn));
    EXPECT_TRUE(w.desktop.revealed.isEmpty());
    dlg.OnClickList(model->index(3, ArchiveListModel::kViewColumn));
    EXPECT_EQ(w.desktop.revealed, QStringList{wav});
    EXPECT_TRUE(wav.startsWith(WavFolder(home.Path(), model->DeviceId(3))));
}

// Convert goes through the main window's converter, radio after radio: each recording's WAV
// file lands in its own radio's WAV folder.
TEST(ArchiveWindow, ConvertDecodesTheTickedRowsOfEveryRadio) {
    TestHome home;
    QTemporaryDir dmr, dpmr;
    for (const auto& [model, dir] : {std::pair{"dmr2", &dmr}, std::pair{"dpmr0", &dpmr}}) {
        ASSERT_EQ(Cli({"make-radio", "--model", model, "--folders", "1", "--recordings", "1",
                       dir->path()})
                      .status,
                  0);
        ASSERT_EQ(Cli({"--home", home.Path(), "--radio", "sim:" + dir->path(), "export"}).status,
                  0);
    }
    const auto vocoder = StartDemoVocoder();
    FakePrompter prompter;
    RecordingWaveOut out;
    CDlgArchive dlg(prompter, home.Path(), &out);
    ASSERT_EQ(dlg.Model()->rowCount(), 2);
    EXPECT_NE(dlg.Model()->DeviceId(0), dlg.Model()->DeviceId(1));
    dlg.OnConvert();
    Settle(dlg);
    EXPECT_EQ(prompter.Texts(), QStringList{Tr("IDS_PROMPT_CONVERTSUCC")});
    for (int row = 0; row < 2; ++row) {
        EXPECT_GT(QFileInfo(dlg.Model()->WavPath(row)).size(), 44) << row;
        EXPECT_TRUE(dlg.Model()->IsConverted(row));
    }
}

TEST(ArchiveWindow, AnArchiveThatCannotBeUsedIsSaid) {
    TestHome home;
    home.WriteFile("archive.sqlite", QByteArray("no database here\n").repeated(300));
    FakePrompter prompter;
    RecordingWaveOut out;
    CDlgArchive dlg(prompter, home.Path(), &out);
    ASSERT_EQ(prompter.Texts().size(), 1);
    EXPECT_TRUE(prompter.Texts()[0].startsWith(Tr("IDS_ARCHIVE_FAILED")));
    EXPECT_TRUE(prompter.Texts()[0].contains("not an archive database"));
    EXPECT_EQ(dlg.Model()->rowCount(), 0);
    dlg.OnSearch(); // nothing to search, nothing breaks
}

} // namespace
