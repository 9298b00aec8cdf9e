#include "PlaybackEngine.h"

#include "app/LoadLanguage.h"
#include "catalogue/WavPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>

PlaybackEngine::PlaybackEngine(std::atomic<int>& taskState, PlaybackHost& host, WaveOut& out,
                               Decode decode, PlaybackClock clock)
    : m_nTaskState(taskState), m_host(host), m_decode(std::move(decode)), m_clock(std::move(clock)),
      m_player(out, [&host](std::function<void()> f) { host.Post(std::move(f)); }) {}

PlaybackEngine::~PlaybackEngine() = default;

int PlaybackEngine::PlayDestination(int playType, int destinationIndex) {
    switch (playType) {
    case 0:
        return TASK_PLAY_RADIO;
    case 1:
        return TASK_PLAY_PC;
    case 2:
        return destinationIndex == 0   ? TASK_PLAY_RADIO
               : destinationIndex == 1 ? TASK_PLAY_PC
                                       : TASK_IDLE;
    default:
        return TASK_IDLE;
    }
}

uint32_t PlaybackEngine::DurationMs(QStringView text) {
    bool ok = false;
    const double seconds = text.trimmed().toDouble(&ok);
    if (!ok || !(seconds > 0))
        return 0;
    const double ms = std::trunc(seconds * 1000);
    return ms >= double(UINT32_MAX) ? UINT32_MAX : uint32_t(ms);
}

bool PlaybackEngine::Play(int destination, Source source) {
    if (m_nTaskState != TASK_IDLE)
        return false;
    m_host.ClearPlayStatus();
    // A playback paused on the PC and resumed on the radio never restarts the PC's output, which
    // would stay paused and silence the next PC playback: it is let go now.
    if (m_bPaused && m_nPausedTask == TASK_PLAY_PC && destination == TASK_PLAY_RADIO)
        m_player.Close();
    m_source = std::move(source);
    m_bOnChannel = destination == TASK_PLAY_RADIO; // before the worker runs: Pause may come first
    m_nTaskState = destination;
    return true;
}

int PlaybackEngine::PlayThreadProc() {
    if (m_nTaskState == TASK_PLAY_PC)
        return PlayOnPc();
    if (m_nTaskState == TASK_PLAY_RADIO)
        PlayOnRadio();
    m_bOnChannel = false;
    return 0;
}

int PlaybackEngine::PlayOnPc() {
    const Source& s = m_source;
    if (s.dataDir.isEmpty())
        return 0;
    QDir().mkpath(WavFolder(s.appDir, s.deviceId));
    const Texts texts{theLanguage.GetString(QStringLiteral("IDS_PROMPT_PLAY")),
                      theLanguage.GetString(QStringLiteral("IDS_PROMPT_PAUSE")),
                      theLanguage.GetString(QStringLiteral("IDS_PROMPT_PLAYED")),
                      theLanguage.GetString(QStringLiteral("IDS_PROMPT_DATAPROCESSING"))};
    m_lastStatus = {};
    int current = -1;
    const int rows = int(s.rows.Size());
    for (int row = m_bPaused ? m_nResumeRow.load() : 0; row < rows; ++row) {
        if (StopSeen()) {
            EndOnStop(current);
            return 0;
        }
        if (!m_host.IsChecked(row))
            continue;
        const uint32_t durationMs = DurationMs(s.rows.Text(size_t(row), RecordTable::ColDuration));
        m_nResumeRow = current = row;
        Outcome outcome = m_bPaused ? ResumeRow(row, durationMs) : PlayRow(row, durationMs, texts);
        if (outcome == Outcome::Finished)
            outcome = Complete(row, texts);
        switch (outcome) {
        case Outcome::Finished:
            break;
        case Outcome::Stopped:
            EndOnStop(row);
            return 0;
        case Outcome::Paused:
            SetStatus(row, texts.pause);
            return 0;
        case Outcome::Failed:
            return 0;
        }
    }
    m_bPaused = false;
    m_nRemainingMs = 0;
    m_nResumeRow = 0;
    m_host.Post([this] { m_host.ApplyLayout(PlaybackHost::Layout::Idle); });
    return 0;
}

PlaybackEngine::Outcome PlaybackEngine::Watch() {
    if (StopSeen())
        return Outcome::Stopped;
    if (m_bPaused)
        return Outcome::Paused;
    return Outcome::Finished;
}

PlaybackEngine::Outcome PlaybackEngine::PlayRow(int row, uint32_t durationMs, const Texts& texts) {
    const Source& s = m_source;
    const QString folder = s.rows.Text(size_t(row), RecordTable::ColFolder).toString();
    const QString timeName = s.rows.Text(size_t(row), RecordTable::ColTimeName).toString();
    QDir().mkpath(WavSubfolder(s.appDir, s.deviceId, folder));
    const QString wavPath = WavPath(s.appDir, s.deviceId, folder, timeName);

    // A WAV file from an earlier playback or conversion is played as it is.
    if (QFile existing(wavPath); !existing.open(QIODevice::ReadOnly)) {
        m_host.Post([this, row, text = texts.processing] { m_host.SetConvertedText(row, text); });
        const DecodeResult decoded = m_decode(wavPath, RecordingPath(s.dataDir, folder, timeName),
                                              timeName, [this] { return StopSeen(); });
        m_host.Post([this, row, converted = QFileInfo(wavPath).isFile()] {
            m_host.UpdateConvertedState(row, converted);
        });
        if (!decoded) {
            if (decoded.stopped || StopSeen())
                return Outcome::Stopped; // the operator's stop, not a fault to report
            m_host.ShowError(theLanguage.GetString(QStringLiteral("IDS_PROMPT_DECODEFAILED")) +
                             QLatin1Char('\n') + decoded.reason);
            return Outcome::Failed;
        }
        // A pause now still starts the output (paused), so the resume has this recording's sound.
        if (Wait(1000, false) == Outcome::Stopped)
            return Outcome::Stopped;
    }

    SetStatus(row, texts.play);
    if (!m_player.StartWavePlayback(wavPath)) {
        QString text = theLanguage.GetString(QStringLiteral("IDS_PROMPT_PLAYWAVEFAILED"));
        if (const QString reason = m_player.ErrorText(); !reason.isEmpty())
            text += QLatin1Char('\n') + reason;
        m_host.ShowError(text);
        return Outcome::Failed;
    }
    const uint32_t t0 = m_clock.tickCount();
    for (;;) {
        const Outcome seen = Watch();
        if (seen == Outcome::Stopped)
            return seen;
        const uint32_t elapsed = m_clock.tickCount() - t0;
        if (seen == Outcome::Paused) {
            // Seen after the listed length has passed, nothing is left (not 2^32 - overshoot).
            m_nRemainingMs = elapsed >= durationMs ? 0 : durationMs - elapsed;
            return seen;
        }
        if (durationMs > 0)
            ShowProgress(row, double(elapsed) / durationMs * 100);
        if (elapsed >= durationMs)
            return Outcome::Finished;
        m_clock.sleep(std::min(m_clock.pollMs, durationMs - elapsed));
    }
}

PlaybackEngine::Outcome PlaybackEngine::ResumeRow(int row, uint32_t durationMs) {
    m_player.Restart();
    m_bPaused = false;
    const uint32_t remaining = m_nRemainingMs;
    const uint32_t t0 = m_clock.tickCount();
    for (;;) {
        const Outcome seen = Watch();
        if (seen == Outcome::Stopped)
            return seen;
        const uint32_t elapsed = m_clock.tickCount() - t0;
        if (seen == Outcome::Paused) {
            m_nRemainingMs = elapsed >= remaining ? 0 : remaining - elapsed;
            return seen;
        }
        if (durationMs > 0) {
            // The played share of the whole recording; the sum wraps in 32 bits by design and
            // comes out right as long as the remaining time is at most the duration.
            const uint32_t played = elapsed - remaining + durationMs;
            ShowProgress(row, double(played) / durationMs * 100);
        }
        if (elapsed >= remaining)
            return Outcome::Finished;
        m_clock.sleep(std::min(m_clock.pollMs, remaining - elapsed));
    }
}

PlaybackEngine::Outcome PlaybackEngine::Complete(int row, const Texts& texts) {
    SetStatus(row, QStringLiteral("100%"));
    // The first wait lets the last buffer drain; the output then stays open for the next row.
    for (uint32_t ms : {200u, 1800u}) {
        const Outcome seen = Wait(ms, true);
        if (seen == Outcome::Paused)
            m_nRemainingMs = 0;
        if (seen != Outcome::Finished)
            return seen;
    }
    SetStatus(row, texts.played);
    return Outcome::Finished;
}

PlaybackEngine::Outcome PlaybackEngine::Wait(uint32_t ms, bool watchPause) {
    const uint32_t start = m_clock.tickCount();
    for (;;) {
        const Outcome seen = Watch();
        if (seen == Outcome::Stopped || (seen == Outcome::Paused && watchPause))
            return seen;
        const uint32_t elapsed = m_clock.tickCount() - start;
        if (elapsed >= ms)
            return Outcome::Finished;
        m_clock.sleep(std::min(m_clock.pollMs, ms - elapsed));
    }
}

void PlaybackEngine::EndOnStop(int row) {
    if (row >= 0)
        SetStatus(row, QString());
    m_player.RequestClose();
}

void PlaybackEngine::ShowProgress(int row, double percent) {
    const QString text = QString::asprintf("%.2f", percent);
    bool ok = false;
    const qlonglong whole = text.left(text.indexOf(QLatin1Char('.'))).toLongLong(&ok);
    if (ok && whole % 5 == 0)
        SetStatus(row, text + QLatin1Char('%'));
}

void PlaybackEngine::SetStatus(int row, const QString& text) {
    // Polls repeat a text many times; the window gets each change once.
    const QString key = QString::number(row) + QLatin1Char(':') + text;
    if (key == m_lastStatus)
        return;
    m_lastStatus = key;
    m_host.Post([this, row, text] { m_host.SetPlayStatus(row, text); });
}

void PlaybackEngine::Pause() {
    if (m_nTaskState == TASK_PLAY_RADIO) {
        PauseOnRadio();
    } else if (m_nTaskState == TASK_PLAY_PC) {
        m_nPausedTask = TASK_PLAY_PC;
        m_bPaused = true;
        m_player.Pause();
        m_host.ApplyLayout(PlaybackHost::Layout::Playing);
    }
}

void PlaybackEngine::Stop() {
    const int state = m_nTaskState;
    // The paused flag alone cannot tell where the paused playback was; the paused task can.
    const bool pausedOnPc = m_bPaused && m_nPausedTask == TASK_PLAY_PC;
    if (state == TASK_PLAY_RADIO || (m_bPaused && m_nPausedTask == TASK_PLAY_RADIO)) {
        StopOnRadio();
        return;
    }
    if (state == TASK_PLAY_PC || (state != TASK_PLAY_RADIO && pausedOnPc)) {
        m_host.SetPlayStatus(m_nResumeRow, QString());
        int playing = TASK_PLAY_PC;
        m_nTaskState.compare_exchange_strong(playing, TASK_IDLE);
        ResumeReset();
        m_nRemainingMs = 0;
        m_player.CloseWaveFile();
        if (state != TASK_PLAY_PC)
            m_player.Close(); // paused: no worker is left to ask for the close
    }
    m_host.ApplyLayout(PlaybackHost::Layout::Idle);
}

void PlaybackEngine::ResumeReset() {
    m_bPaused = false;
    m_nPausedTask = TASK_IDLE;
    m_nResumeRow = 0;
    m_nResumeOffset = 64;
}

void PlaybackEngine::ReleaseOutput() {
    m_player.Close();
}
