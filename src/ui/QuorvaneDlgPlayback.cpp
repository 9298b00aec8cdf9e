// The main window's Play, Pause and Stop: they hand the record list to the playback engine and
// run its worker; everything else happens in the engine.
#include "PlaybackWindowHost.h"
#include "QuorvaneDlg.h"
#include "RecordListModel.h"
#include "audio/QtWaveOut.h"
#include "playback/PlaybackEngine.h"

#include <QComboBox>

void CQuorvaneDlg::CreatePlayback(WaveOut* waveOut) {
    if (!waveOut) {
        m_ownWaveOut = std::make_unique<QtWaveOut>();
        waveOut = m_ownWaveOut.get();
    }
    m_playbackHost = std::make_unique<PlaybackWindowHost>(*this, m_prompter);
    m_playback = std::make_unique<PlaybackEngine>(
        m_nTaskState, *m_playbackHost, *waveOut,
        [this](const QString& wavPath, const QString& recordingPath, const QString& timeName,
               const std::function<bool()>& stop) {
            return DecodeToWav(m_strAppDir, wavPath, recordingPath, timeName, stop);
        });
    m_playback->SetRadioChannel(m_usb.get());
}

void CQuorvaneDlg::OnPlay() {
    if (m_nTaskState != TASK_IDLE)
        return;
    WaitForWorker(); // the playback fields are the next worker's only once the last has ended
    const int task = PlaybackEngine::PlayDestination(
        m_nPlayType, static_cast<QComboBox*>(Control(1056))->currentIndex());
    if (!m_playback->Play(task, {m_recordModel->Rows(), m_image->m_strDataDir, m_strAppDir,
                                 m_image->GetDeviceId(),
                                 m_image->GetModelFamily() == QLatin1String("DPMR")}))
        return;
    StartWorker([this] { m_playback->PlayThreadProc(); });
    ApplyLayout(Layout::Playing);
}

void CQuorvaneDlg::OnPause() {
    m_playback->Pause();
}

void CQuorvaneDlg::OnStop() {
    m_playback->Stop();
}
