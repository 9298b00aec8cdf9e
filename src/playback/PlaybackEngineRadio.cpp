// Playback on the radio: the worker streams each ticked recording's coded voice to the radio in
// blocks of 20 voice units, asking before every block whether the radio can take it, and waits
// after each recording until the radio has sounded what it holds. Pause and Stop talk to the
// radio from the window's thread, once the worker has let go of the channel.
#include "PlaybackEngine.h"

#include "app/LoadLanguage.h"
#include "catalogue/WavPaths.h"
#include "device/RadioConnection.h"
#include "device/RadioFailure.h"

#include <QFile>
#include <thread>
#include <vector>

namespace {

constexpr uint8_t kPlayControl = 0x91;
constexpr uint8_t kPlayBegin = 0x40;
constexpr uint8_t kPlayContinue = 0x41;
constexpr uint8_t kPlayStop = 0x42;
constexpr uint8_t kPlayPause = 0x43;
constexpr uint8_t kPlayStatus = 0x40; // information item of the play status
constexpr uint8_t kAudioData = 0xD8;
constexpr uint32_t kUnitsPerBlock = 20;
constexpr int kReadinessPolls = 10;
constexpr int kDrainPolls = 10;
constexpr uint32_t kRadioPollMs = 2000;
constexpr uint64_t kHeaderBytes = 64;

} // namespace

QString PlaybackEngine::Text(const char* key) const {
    return m_language.GetString(QLatin1String(key));
}

bool PlaybackEngine::StatusUnlessEnded(RadioStatus& status) {
    if (StopSeen())
        return false;
    if (ReadRadioStatus(status))
        return true;
    RadioPlayFailure();
    return false;
}

bool PlaybackEngine::ReadRadioStatus(RadioStatus& status) {
    uint8_t reply[6] = {};
    if (!ReadInfoItem(*m_radio, kPlayStatus, reply, sizeof reply))
        return false;
    status.readiness = reply[0];
    status.playState = reply[1];
    status.pending = uint16_t((reply[2] << 8) | reply[3]);
    return true;
}

int PlaybackEngine::RadioPlayFailure(int row) {
    ResumeReset();
    m_nCutRow = -1;
    EndConnection(*m_radio);
    if (row >= 0)
        SetStatus(row, QString());
    // A radio pulled out, or too slow, is worth saying: trying again will not help at once.
    m_host.ShowError(
        RadioFailureText(m_language, QStringLiteral("IDS_PROMPT_PLAYFAILED"), *m_radio));
    return 0;
}

int PlaybackEngine::PlayOnRadio() {
    const Source& s = m_source;
    if (s.dataDir.isEmpty() || !m_radio)
        return 0;
    const uint32_t unit = s.dpmr ? 36 : 27;
    m_radio->FindDevice();
    if (!m_radio->OpenDevice()) {
        ResumeReset();
        m_host.ShowError(Text("IDS_PROMPT_USBOPENFAILED"));
        return 0;
    }
    const Texts texts{Text("IDS_PROMPT_PLAY"), Text("IDS_PROMPT_PAUSE"), Text("IDS_PROMPT_PLAYED"),
                      QString()};
    m_lastStatus = {};
    const int rows = int(s.rows.Size());
    for (int row = m_bPaused ? m_nResumeRow.load() : 0; row < rows; ++row) {
        if (StopSeen())
            return 0;
        if (!m_host.IsChecked(row))
            continue;
        m_nResumeRow = m_nCutRow = row;
        SetStatus(row, texts.play);
        const QString path =
            RecordingPath(s.dataDir, s.rows.Text(size_t(row), RecordTable::ColFolder).toString(),
                          s.rows.Text(size_t(row), RecordTable::ColTimeName).toString());
        if (m_bPaused) {
            RadioStatus status;
            if (!ReadRadioStatus(status))
                return RadioPlayFailure();
            if (status.pending != 0 && status.playState == 2 &&
                !SendRadioCommand(*m_radio, kPlayControl, kPlayContinue))
                return RadioPlayFailure();
        }
        if (SendRecording(row, path, unit) == RadioStep::Ended)
            return 0;
        if (DrainRadio() == RadioStep::Ended)
            return 0;
        SetStatus(row, texts.played);
        m_nCutRow = -1;
    }
    if (!SendRadioCommand(*m_radio, kPlayControl, kPlayStop))
        return RadioPlayFailure();
    ResumeReset();
    m_host.Post([this] { m_host.ApplyLayout(PlaybackHost::Layout::Idle); });
    return 0;
}

PlaybackEngine::RadioStep PlaybackEngine::SendRecording(int row, const QString& path,
                                                        uint32_t unit) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return RadioStep::Next; // nothing to send; the radio still sounds what it holds
    const uint64_t length = uint64_t(file.size());
    file.seek(qint64(m_bPaused ? m_nResumeOffset.load() : kHeaderBytes));
    if (!SendRadioCommand(*m_radio, kPlayControl, kPlayBegin)) {
        RadioPlayFailure();
        return RadioStep::Ended;
    }
    const uint32_t blockSize = unit * kUnitsPerBlock;
    std::vector<uint8_t> block(blockSize + 3);
    block[0] = kAudioData;
    // Wraps for a file shorter than its header, so such a file still gets its (empty) block.
    const uint64_t count = (length - kHeaderBytes) / unit;
    for (uint64_t j = 0; j < count; ++j) {
        // A recording paused after its last block counts as completely sent.
        if (m_nResumeOffset == kHeaderBytes && m_bPaused) {
            m_bPaused = false;
            return RadioStep::Next;
        }
        if (StopSeen())
            return RadioStep::Ended;
        for (int poll = 1;; ++poll) {
            RadioStatus status;
            if (!StatusUnlessEnded(status))
                return RadioStep::Ended;
            if (status.readiness == 1)
                break;
            if (status.readiness == 2) {
                ResumeReset();
                m_nCutRow = -1;
                file.close();
                EndConnection(*m_radio);
                SetStatus(row, QString());
                m_host.ShowError(Text("IDS_PROMPT_CURANALOG"));
                return RadioStep::Ended;
            }
            if (poll == kReadinessPolls) {
                RadioPlayFailure(row);
                return RadioStep::Ended;
            }
            if (Wait(kRadioPollMs, false) == Outcome::Stopped)
                return RadioStep::Ended;
        }
        const qint64 got = file.read(reinterpret_cast<char*>(block.data() + 3), blockSize);
        const uint32_t n = got > 0 ? uint32_t(got) : 0;
        m_nResumeOffset = uint64_t(file.pos());
        block[1] = uint8_t(n & 0xFF);
        block[2] = uint8_t(n >> 8);
        if (!m_radio->SendCommand(block.data(), n + 3)) {
            RadioPlayFailure();
            return RadioStep::Ended;
        }
        if (length > 0)
            SetStatus(row,
                      QString::asprintf("%.02f", double(m_nResumeOffset) / double(length) * 100) +
                          QLatin1Char('%'));
        if (n < blockSize) {
            m_nResumeOffset = kHeaderBytes;
            m_bPaused = false;
            SetStatus(row, QStringLiteral("100%"));
            return RadioStep::Next;
        }
    }
    return RadioStep::Next;
}

PlaybackEngine::RadioStep PlaybackEngine::DrainRadio() {
    for (int poll = 0; poll < kDrainPolls; ++poll) {
        RadioStatus status;
        if (!StatusUnlessEnded(status))
            return RadioStep::Ended;
        if (Wait(kRadioPollMs, false) == Outcome::Stopped)
            return RadioStep::Ended;
        if (status.pending == 0)
            break;
    }
    return RadioStep::Next;
}

void PlaybackEngine::WaitOffChannel() {
    // The worker notices the idle state at its next check; its poll waits are cut short too.
    while (m_bOnChannel) {
        m_host.ProcessPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    m_host.ProcessPending();
}

void PlaybackEngine::PauseOnRadio() {
    m_nTaskState = TASK_IDLE;
    WaitOffChannel();
    // After the worker's last texts, which the wait has shown.
    m_host.SetPlayStatus(m_nResumeRow, Text("IDS_PROMPT_PAUSE"));
    if (!m_radio) {
        ResumeReset();
        m_host.ShowError(Text("IDS_PROMPT_PAUSEFAILED"));
        return;
    }
    enum class Paused { Yes, NothingToPause, Failed };
    Paused paused = Paused::Failed;
    m_host.RunExchange([this, &paused] {
        RadioStatus status;
        if (!ReadRadioStatus(status))
            paused = Paused::Failed;
        else if (status.pending == 0 && status.playState != 1)
            paused = Paused::NothingToPause;
        else
            paused =
                SendRadioCommand(*m_radio, kPlayControl, kPlayPause) ? Paused::Yes : Paused::Failed;
        if (paused == Paused::Failed)
            EndConnection(*m_radio);
    });
    if (paused == Paused::Failed) {
        ResumeReset();
        m_host.ShowError(
            RadioFailureText(m_language, QStringLiteral("IDS_PROMPT_PAUSEFAILED"), *m_radio));
        return;
    }
    if (paused == Paused::NothingToPause) {
        ResumeReset(); // the radio has nothing to pause
    } else {
        m_nPausedTask = TASK_PLAY_RADIO;
        m_bPaused = true;
    }
    m_host.ApplyLayout(PlaybackHost::Layout::Playing);
}

void PlaybackEngine::StopOnRadio() {
    m_nTaskState = TASK_IDLE;
    ResumeReset();
    m_nRemainingMs = 0;
    m_player.ResetLastRead();
    WaitOffChannel();
    // Once the worker has ended, the row it was sending or draining (or the paused one) is
    // known for sure; a row it finished keeps its "Played".
    if (const int row = m_nCutRow.exchange(-1); row >= 0)
        m_host.SetPlayStatus(row, Text("IDS_PROMPT_PLAYSTOPPED"));
    bool stopped = true;
    if (m_radio)
        m_host.RunExchange([this, &stopped] {
            stopped = SendRadioCommand(*m_radio, kPlayControl, kPlayStop);
            if (!stopped)
                EndConnection(*m_radio);
        });
    if (!stopped) {
        m_host.ShowError(
            RadioFailureText(m_language, QStringLiteral("IDS_PROMPT_STOPFAILED"), *m_radio));
    }
    m_host.ApplyLayout(PlaybackHost::Layout::Idle);
}
