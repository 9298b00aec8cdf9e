// The main window's Play, Pause, Stop and Convert to WAV: they hand the record list to the
// playback engine or the converter and run its worker; everything else happens there.
#include "DataSizeText.h"
#include "PlaybackWindowHost.h"
#include "Prompter.h"
#include "QuorvaneDlg.h"
#include "QuorvaneDlgIds.h"
#include "RecordListModel.h"
#include "app/LoadLanguage.h"
#include "app/ReasonText.h"
#include "audio/QtWaveOut.h"
#include "catalogue/WavPaths.h"
#include "playback/PlaybackEngine.h"
#include "playback/WavConverter.h"
#include "vocoder/VocoderList.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>

using namespace QuorvaneDlgIds;

void CQuorvaneDlg::CreatePlayback(WaveOut* waveOut) {
    if (!waveOut) {
        m_ownWaveOut = std::make_unique<QtWaveOut>();
        waveOut = m_ownWaveOut.get();
    }
    m_waveOut = waveOut;
    m_playbackHost = std::make_unique<PlaybackWindowHost>(*this, m_prompter);
    m_playback = std::make_unique<PlaybackEngine>(
        m_nTaskState, *m_playbackHost, *waveOut, theLanguage,
        [this](const QString& wavPath, const QString& recordingPath, const QString& timeName,
               const std::function<bool()>& stop, DecodeStream& stream) {
            return DecodeToWav(m_strAppDir, wavPath, recordingPath, timeName, stop, &stream);
        });
    m_playback->SetRadioChannel(m_usb.get());
}

bool CQuorvaneDlg::TickedRowsReady(const QString& noneKey) {
    // The playback fields are the next worker's only once the last has ended.
    if (!m_activity.Settle())
        return false;
    if (m_recordModel->AnyChecked())
        return true;
    ShowMessage(noneKey, false);
    return false;
}

void CQuorvaneDlg::OnPlay() {
    // Playback goes over the ticked rows; with none it would end at once without a word.
    if (!TickedRowsReady(QStringLiteral("IDS_PROMPT_NOPLAYROW")))
        return;
    const int task = PlaybackEngine::PlayDestination(
        m_nPlayType, static_cast<QComboBox*>(Control(IDC_PLAY_TYPE))->currentIndex());
    if (!m_playback->Play(task, {m_recordModel->Rows(), m_image->m_strDataDir, m_strAppDir,
                                 m_image->GetDeviceId(),
                                 m_image->GetModelFamily() == QLatin1String("DPMR")}))
        return;
    m_bPlaybackWorker = true;
    StartWorker([this] { m_playback->PlayThreadProc(); });
    ApplyLayout(Layout::Playing);
}

void CQuorvaneDlg::OnPause() {
    m_playback->Pause();
}

void CQuorvaneDlg::OnStop() {
    m_playback->Stop();
}

void CQuorvaneDlg::OnConvertToWav() {
    // The conversion goes over the ticked rows; with none it would report a finished conversion
    // of nothing.
    if (!TickedRowsReady(QStringLiteral("IDS_PROMPT_NOCONVERTROW")))
        return;
    auto converter = std::make_shared<WavConverter>(
        m_nTaskState,
        [this](const QString& wavPath, const QString& recordingPath, const QString& timeName,
               const std::function<bool()>& stop, DecodeStream& stream) {
            return DecodeToWav(m_strAppDir, wavPath, recordingPath, timeName, stop, &stream);
        });
    if (!converter->Start({m_recordModel->Rows(), m_image->m_strDataDir, m_strAppDir,
                           m_image->GetDeviceId(), ConfiguredVocoders(m_strAppDir)}))
        return;
    m_notifier.Start();
    int ticked = 0;
    for (int row = 0; row < m_recordModel->rowCount(); ++row)
        ticked += m_recordModel->IsChecked(row) ? 1 : 0;
    m_nConvertNumber = 0;
    m_nConvertTotal = ticked;
    m_nConvertPercent = 0;
    ShowProgress(true);
    m_progressTimer.start();
    auto bytes = std::make_shared<uint64_t>(0); // of the WAV files written, for the end message
    const QString wavFolder = WavFolder(m_strAppDir, m_image->GetDeviceId());
    StartWorker([this, converter, bytes, wavFolder] {
        WavConverter::Events events;
        events.isChecked = [this](int row) { return m_playbackHost->IsChecked(row); };
        events.started = [this](int) {
            m_nConvertPercent = 0;
            ++m_nConvertNumber;
        };
        events.progress = [this](int, int percent) { m_nConvertPercent = percent; };
        events.finished = [this, bytes](int row, const QString& wavPath, bool, bool converted) {
            if (converted)
                *bytes += uint64_t(std::max<qint64>(0, QFileInfo(wavPath).size()));
            m_playbackHost->Post(
                [this, row, converted] { m_playbackHost->UpdateConvertedState(row, converted); });
        };
        const WavConverter::Result result = converter->ConvertTickedRecords(events);
        const QString done = theLanguage.GetString(QStringLiteral("IDS_PROMPT_CONVERTDONE"))
                                 .arg(result.converted)
                                 .arg(DataSizeText(*bytes))
                                 .arg(QDir::toNativeSeparators(wavFolder));
        Post([this, result, done, wavFolder] {
            m_strConvertDone = done;
            m_strConvertFolder = wavFolder;
            EndConversion(int(result.outcome), result.reason, result.vocoderFailures);
        });
    });
}

void CQuorvaneDlg::EndConversion(int outcome, const QString& reason,
                                 const QStringList& vocoderFailures) {
    using Outcome = WavConverter::Outcome;
    if (Outcome(outcome) == Outcome::Stopped)
        return; // the stop button or the disconnect has restored the display
    m_progressTimer.stop();
    ShowProgress(false);
    m_notifier.Finished(this, windowTitle(),
                        theLanguage.GetString(Outcome(outcome) == Outcome::Done
                                                  ? QStringLiteral("IDS_PROMPT_CONVERTSUCC")
                                                  : QStringLiteral("IDS_NOTIFY_CONVERTFAILED")));
    // A vocoder that failed while others carried on is said once, at the end.
    const QString dropped =
        vocoderFailures.isEmpty()
            ? QString()
            : QStringLiteral("\n\n") +
                  theLanguage.GetString(QStringLiteral("IDS_PROMPT_VOCODERFAILED")) +
                  QLatin1Char('\n') + vocoderFailures.join(QLatin1Char('\n'));
    if (Outcome(outcome) == Outcome::Done) {
        m_prompter.ShowFilesMessage(
            m_strConvertDone + dropped, theLanguage.GetString(QStringLiteral("IDS_PROMPT")),
            dropped.isEmpty() ? Prompter::Icon::None : Prompter::Icon::Information,
            m_strConvertFolder);
        return;
    }
    // A failure ends like a stop, after saying why once.
    ApplyLayout(Layout::Idle);
    m_prompter.ShowMessage(
        Outcome(outcome) == Outcome::NoDeviceId
            ? theLanguage.GetString(QStringLiteral("IDS_PROMPT_NODEVICEID"))
            : WithReason(theLanguage.GetString(QStringLiteral("IDS_PROMPT_CONVERTFAILED")),
                         reason) +
                  dropped,
        theLanguage.GetString(QStringLiteral("IDS_PROMPT")), Prompter::Icon::Error);
}
