#include "app/LoadLanguage.h"
#include "catalogue/QvxWriter.h"
#include "catalogue/WavPaths.h"
#include "sim/DemoVocoder.h"
#include "sim/SimulatedVocoder.h"
#include "support/CatalogueFixtures.h"
#include "support/FakeDesktop.h"
#include "support/FakePrompter.h"
#include "support/SimFixtures.h"
#include "support/TestSupport.h"
#include "support/UiSupport.h"
#include "ui/QuorvaneDlg.h"
#include "ui/QuorvaneDlgIds.h"
#include "ui/RecordListModel.h"
#include "vocoder/Dv3000Packet.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstring>
#include <gtest/gtest.h>

using namespace QuorvaneDlgIds;

using Dlg = CQuorvaneDlg;

namespace {

// A window on a catalogue of one folder with one recording file per row (frames voice frames
// each), decoded by Convert through a simulated vocoder.
struct ConvertWindow {
    TestHome home;
    FakePrompter prompter;
    SimRig rig{Options(RadioBuildOptions::Model::Dmr3, 1, 1)};
    std::unique_ptr<VocoderSimServer> vocoder = StartDemoVocoder();
    std::unique_ptr<Dlg> dlg;
    FakeDesktop desktop;

    explicit ConvertWindow(
        int rows, const QString& settings = QStringLiteral("language=english\nplaytype=2\n"),
        bool withDeviceId = true)
        : home(settings) {
        dlg = std::make_unique<Dlg>(prompter, *rig.radio, nullptr, nullptr, &desktop);
        auto image = std::make_unique<CatalogueImage>();
        image->m_radioInfo = MakeInfo(false, 3);
        if (withDeviceId) { // "AAAAAAA005"
            WriteU32(image->m_radioInfo, 64, 5);
            image->m_radioInfo[68] = 0;
            for (int i = 0; i < 7; ++i)
                image->m_radioInfo[size_t(69 + i)] = 'A';
        }
        PutSlot(*image, 0, 1, 1, "dayA");
        QvxWriter w;
        w.Create(home.File("cat.qvx"), image->m_radioInfo,
                 std::span(image->m_folderIndex).first(32768));
        for (int r = 0; r < rows; ++r) {
            HeaderFields h;
            h.start = 0x10000000;
            h.length = 27;
            h.minute = unsigned(r);
            w.AppendEntry(image->Slot(0), MakeHeader(h));
        }
        w.Close();
        prompter.openPath = home.File("cat.qvx");
        dlg->OnOpenFile();
        Settle(*dlg);
        for (int r = 0; r < rows; ++r) {
            QDir().mkpath(RecordingFolder(home.Path(), "dayA"));
            QFile f(RecordingPath(home.Path(), "dayA", TimeName(r)));
            f.open(QIODevice::WriteOnly);
            f.write(QByteArray(64, 'h') + Voice(r));
        }
    }
    ~ConvertWindow() { qunsetenv("QUORVANE_VOCODER"); }

    QString TimeName(int row) const {
        return dlg->RecordModel()->Rows().Text(size_t(row), RecordTable::ColTimeName).toString();
    }
    QString WavOf(int row) const {
        return WavPath(home.Path(), dlg->Image().GetDeviceId(), "dayA", TimeName(row));
    }
    static QByteArray Voice(int row) {
        QByteArray voice;
        for (int i = 0; i < 9 * (3 + row); ++i)
            voice.append(char(i * 31 + row * 7));
        return voice;
    }
    static QByteArray ExpectedSamples(int row) {
        const QByteArray voice = Voice(row);
        QByteArray pcm;
        for (qsizetype at = 0; at + 9 <= voice.size(); at += 9) {
            Dv3000::Frame frame;
            std::memcpy(frame.data(), voice.constData() + at, frame.size());
            for (const int16_t s : SimulatedVocoder::SamplesFor(frame)) {
                pcm.append(char(uint16_t(s) & 0xFF));
                pcm.append(char(uint16_t(s) >> 8));
            }
        }
        return pcm;
    }
    QString Column(int row, int column) const {
        return dlg->RecordModel()->index(row, column).data().toString();
    }
    void Tick(int row, bool ticked) {
        dlg->RecordModel()->setData(dlg->RecordModel()->index(row, 0),
                                    ticked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
    }
    void Click(int row, int column) {
        dlg->OnClickRecordList(dlg->RecordModel()->index(row, column));
    }
    bool ProgressShown() const {
        return dlg->Control(IDC_PROGRESS_TEXT)->isVisibleTo(dlg.get()) &&
               dlg->Control(IDC_PROGRESS_STOP)->isVisibleTo(dlg.get()) &&
               !dlg->Control(IDC_SELECT_ALL_FOLDERS)->isVisibleTo(dlg.get()) &&
               !dlg->Control(IDC_SELECT_ALL_RECORDS)->isVisibleTo(dlg.get());
    }
};

QString Text(const char* key) {
    return theLanguage.GetString(QString::fromLatin1(key));
}

} // namespace

TEST(ConvertWindow, ConvertsTheTickedRowsReplacingWavFilesAndRevealsThem) {
    ConvertWindow w(3);
    ASSERT_TRUE(w.vocoder);
    w.home.WriteFile(QDir(w.home.Path()).relativeFilePath(w.WavOf(2)), "RIFF-old");
    w.dlg->OnRefresh(); // the list learns of the old file
    Settle(*w.dlg);
    ASSERT_EQ(w.Column(2, RecordListModel::kConvertedColumn), Text("IDS_PROMPT_CONVERTED"));
    w.Tick(1, false);

    w.dlg->OnConvertToWav();
    EXPECT_EQ(w.dlg->TaskState(), Dlg::TASK_CONVERT);
    EXPECT_TRUE(w.ProgressShown());
    w.Click(2, RecordListModel::kViewColumn); // busy: nothing
    EXPECT_TRUE(w.desktop.revealed.isEmpty());
    Settle(*w.dlg);

    EXPECT_FALSE(w.dlg->Control(IDC_PROGRESS_TEXT)->isVisibleTo(w.dlg.get()));
    EXPECT_TRUE(w.dlg->Control(IDC_SELECT_ALL_FOLDERS)->isVisibleTo(w.dlg.get()));
    const auto messages = w.prompter.Messages();
    ASSERT_EQ(messages.size(), 1u);
    // How many, how large and where, with a button to the WAV folder.
    EXPECT_TRUE(messages[0].text.startsWith("Conversion finished: 2 recordings converted to WAV, "))
        << messages[0].text.toStdString();
    EXPECT_TRUE(messages[0].text.endsWith(
        ", in " +
        QDir::toNativeSeparators(QFileInfo(QFileInfo(w.WavOf(0)).absolutePath()).absolutePath()) +
        "."));
    EXPECT_EQ(QDir(messages[0].folder), QFileInfo(w.WavOf(0)).dir().absolutePath() + "/..");
    EXPECT_EQ(messages[0].icon, Prompter::Icon::None);
    for (int row : {0, 2}) {
        const QByteArray wav = ReadAll(w.WavOf(row));
        EXPECT_EQ(wav.left(4), "RIFF") << row;
        EXPECT_TRUE(wav.mid(44) == ConvertWindow::ExpectedSamples(row)) << row;
        EXPECT_EQ(w.Column(row, RecordListModel::kConvertedColumn), Text("IDS_PROMPT_CONVERTED"));
    }
    EXPECT_FALSE(QFileInfo::exists(w.WavOf(1)));
    EXPECT_EQ(w.Column(1, RecordListModel::kConvertedColumn), Text("IDS_PROMPT_NOTCONVERTED"));

    w.Click(1, RecordListModel::kViewColumn); // not converted: nothing
    EXPECT_TRUE(w.desktop.revealed.isEmpty());
    w.Click(0, RecordListModel::kViewColumn);
    EXPECT_EQ(w.desktop.revealed, QStringList{w.WavOf(0)});
}

TEST(ConvertWindow, NoTickedRowSaysSoAndStartsNothing) {
    ConvertWindow w(2);
    w.Tick(0, false);
    w.Tick(1, false);
    w.dlg->OnConvertToWav();
    EXPECT_EQ(w.dlg->TaskState(), Dlg::TASK_IDLE);
    EXPECT_FALSE(w.ProgressShown());
    Settle(*w.dlg);
    const auto messages = w.prompter.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "No recording is ticked: tick the recordings to convert to WAV in "
                                "the list first.");
    EXPECT_FALSE(QFileInfo::exists(w.WavOf(0)));
    EXPECT_TRUE(w.dlg->Control(IDC_REFRESH)->isEnabled()); // still the idle layout
}

TEST(ConvertWindow, DecodeFailureSaysWhyOnceAndEndsLikeAStop) {
    ConvertWindow w(3);
    QFile::remove(RecordingPath(w.home.Path(), "dayA", w.TimeName(1)));
    w.dlg->OnConvertToWav();
    Settle(*w.dlg);
    const auto messages = w.prompter.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.startsWith(Text("IDS_PROMPT_CONVERTFAILED") + "\n"));
    EXPECT_TRUE(messages[0].text.contains("recording")) << messages[0].text.toStdString();
    EXPECT_EQ(messages[0].icon, Prompter::Icon::Error);
    EXPECT_TRUE(QFileInfo::exists(w.WavOf(0)));
    EXPECT_FALSE(QFileInfo::exists(w.WavOf(2))); // rows after the failure are left alone
    EXPECT_EQ(w.Column(1, RecordListModel::kConvertedColumn), Text("IDS_PROMPT_NOTCONVERTED"));
    EXPECT_EQ(w.Column(2, RecordListModel::kConvertedColumn), Text("IDS_PROMPT_NOTCONVERTED"));
    EXPECT_FALSE(w.dlg->Control(IDC_PROGRESS_TEXT)->isVisibleTo(w.dlg.get()));
    EXPECT_TRUE(w.dlg->Control(IDC_SELECT_ALL_RECORDS)->isVisibleTo(w.dlg.get()));
    EXPECT_TRUE(w.dlg->Control(IDC_REFRESH)->isEnabled()); // the idle layout
}

TEST(ConvertWindow, PlaytypeZeroNeverWritesTheConvertedColumns) {
    ConvertWindow w(1, QStringLiteral("language=english\nplaytype=0\n"));
    w.dlg->OnConvertToWav();
    Settle(*w.dlg);
    EXPECT_TRUE(QFileInfo::exists(w.WavOf(0)));
    EXPECT_EQ(w.dlg->RecordModel()->columnCount(), 10);
    EXPECT_FALSE(w.dlg->RecordModel()->IsConverted(0));
    w.Click(0, RecordListModel::kViewColumn);
    EXPECT_TRUE(w.desktop.revealed.isEmpty());
}

TEST(ConvertWindow, WithoutADeviceIdItSaysSoInsteadOfAnimatingForever) {
    ConvertWindow w(1, QStringLiteral("language=english\nplaytype=2\n"), false);
    ASSERT_TRUE(w.dlg->Image().GetDeviceId().isEmpty());
    w.dlg->OnConvertToWav();
    Settle(*w.dlg);
    const auto messages = w.prompter.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, Text("IDS_PROMPT_NODEVICEID"));
    EXPECT_FALSE(w.dlg->Control(IDC_PROGRESS_STOP)->isVisibleTo(w.dlg.get()));
    EXPECT_TRUE(w.dlg->Control(IDC_SELECT_ALL_FOLDERS)->isVisibleTo(w.dlg.get()));
    EXPECT_EQ(w.Column(0, RecordListModel::kConvertedColumn), Text("IDS_PROMPT_NOTCONVERTED"));
}

TEST(ConvertWindow, TheProgressTextCountsTheRecordingsAndShowsHowFarTheDecodeIs) {
    // A decoder that reports half of its frames done, then waits for the test.
    ConvertWindow w(2,
                    QStringLiteral("language=english\nplaytype=2\n[decoder]\nprogram=gate.sh\n"));
    w.home.WriteFile("gate.sh", "#!/bin/sh\np=\"$(dirname \"$3\")/.partial\"\ncp \"$2\" \"$p\"\n"
                                "echo \"partial $p\"\necho 'frames 3 6'\n"
                                "while [ ! -e \"$(dirname \"$0\")/go\" ]; do sleep 0.02; done\n"
                                "mv \"$p\" \"$3\"\n");
    QFile::setPermissions(w.home.File("gate.sh"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    w.dlg->OnConvertToWav();
    const QString expected = Text("IDS_PROMPT_CONVERTCOUNT").arg(1).arg(2).arg(50);
    EXPECT_EQ(expected, "Converting 1 of 2 (50%)");
    QElapsedTimer clock;
    clock.start();
    while (!w.dlg->ProgressText().startsWith(expected) && clock.elapsed() < 20000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(w.dlg->ProgressText().startsWith(expected)) << w.dlg->ProgressText().toStdString();
    w.home.WriteFile("go", {});
    Settle(*w.dlg);
    ASSERT_EQ(w.prompter.Messages().size(), 1u);
    EXPECT_TRUE(w.prompter.Messages()[0].text.startsWith("Conversion finished: "));
}
