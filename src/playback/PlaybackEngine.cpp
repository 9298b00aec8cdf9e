#include "PlaybackEngine.h"

#include "DecoderProcess.h"
#include "WavFile.h"

#include "app/LoadLanguage.h"
#include "app/ReasonText.h"
#include "catalogue/WavPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>

PlaybackEngine::PlaybackEngine(std::atomic<int>& taskState, PlaybackHost& host, WaveOut& out,
                               const CLoadLanguage& language, Decode decode, PlaybackClock clock)
    : m_nTaskState(taskState), m_host(host), m_language(language), m_decode(std::move(decode)),
      m_clock(std::move(clock)),
      m_player(out, [&host](std::function<void()> f) { host.Post(std::move(f)); }) {}

PlaybackEngine::~PlaybackEngine() {
    CancelDecode();
}

namespace {
// While the first samples of a decode are awaited, they are looked for this often.
constexpr uint32_t kFirstSamplesPollMs = 5;
} // namespace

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
    if (m_bPaused && m_nPausedTask == TASK_PLAY_PC && destination == TASK_PLAY_RADIO) {
        m_player.Close();
        CancelDecode();
    }
    if (!m_bPaused)
        m_nCutRow = -1;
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
    const Texts texts{Text("IDS_PROMPT_PLAY"), Text("IDS_PROMPT_PAUSE"), Text("IDS_PROMPT_PLAYED"),
                      Text("IDS_PROMPT_DATAPROCESSING")};
    m_decodePercentText = Text("IDS_PROMPT_DECODEPERCENT");
    m_lastStatus = {};
    const int rows = int(s.rows.Size());
    for (int row = m_bPaused ? m_nResumeRow.load() : 0; row < rows; ++row) {
        if (StopSeen()) {
            EndOnStop(m_nCutRow); // between rows: none, as the last one has played
            return 0;
        }
        if (!m_host.IsChecked(row))
            continue;
        const uint32_t durationMs = DurationMs(s.rows.Text(size_t(row), RecordTable::ColDuration));
        m_nResumeRow = m_nCutRow = row;
        Outcome outcome = m_bPaused ? ResumeRow(row, durationMs) : PlayRow(row, durationMs, texts);
        if (outcome == Outcome::Finished) {
            CancelDecode(); // it has ended: its thread is joined and its files let go
            outcome = Complete(row, texts);
        }
        switch (outcome) {
        case Outcome::Finished:
            m_nCutRow = -1;
            break;
        case Outcome::Stopped:
            EndOnStop(row);
            return 0;
        case Outcome::Paused:
            SetStatus(row, texts.pause);
            return 0;
        case Outcome::Failed:
            EndOnFailure(row);
            return 0;
        case Outcome::DecodeFailed:
            ShowDecodeFailure();
            EndOnFailure(row);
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

    // A WAV file from an earlier playback or conversion is played as it is; otherwise the
    // sound starts with the first decoded samples. The output opens while the decoder starts,
    // so that neither waits for the other: its buffers wait for the stream.
    const bool decoding = !QFile(wavPath).exists();
    if (decoding) {
        m_host.Post([this, row, text = texts.processing] { m_host.SetConvertedText(row, text); });
        StartDecode(row, wavPath, RecordingPath(s.dataDir, folder, timeName), timeName);
    } else {
        SetStatus(row, texts.play);
    }
    const bool started = decoding ? m_player.StartStreamPlayback(m_job->stream)
                                  : m_player.StartWavePlayback(wavPath);
    if (!started) {
        m_host.ShowError(WithReason(Text("IDS_PROMPT_PLAYWAVEFAILED"), m_player.errorString()));
        return Outcome::Failed;
    }
    if (decoding) {
        if (const Outcome seen = WaitForFirstSamples(); seen != Outcome::Finished)
            return seen;
        SetStatus(row, texts.play);
    }
    return PlayFor(row, durationMs, 0);
}

PlaybackEngine::Outcome PlaybackEngine::WaitForFirstSamples() {
    const DecodeStream& stream = *m_job->stream;
    for (;;) {
        if (StopSeen())
            return Outcome::Stopped;
        const bool finished = stream.IsFinished(); // once, so both tests see the same end
        if (finished && !stream.Succeeded()) {
            ShowDecodeState();
            return Outcome::DecodeFailed;
        }
        // A pause now still starts the output (paused), so the resume has this recording's sound.
        if (finished || stream.Available() > 0 || m_bPaused)
            return Outcome::Finished;
        ShowDecodeState();
        m_clock.sleep(kFirstSamplesPollMs);
    }
}

PlaybackEngine::Outcome PlaybackEngine::ResumeRow(int row, uint32_t durationMs) {
    if (m_job && m_job->row != row)
        CancelDecode(); // the ticks changed while paused: that decode is not this row's
    m_player.Restart();
    m_bPaused = false;
    const uint32_t remaining = std::min<uint32_t>(m_nRemainingMs, durationMs);
    // The played share of the whole recording goes on from where the pause left it.
    return PlayFor(row, durationMs, durationMs - remaining);
}

PlaybackEngine::Outcome PlaybackEngine::PlayFor(int row, uint32_t durationMs, uint32_t playedMs) {
    DecodeStream* stream = m_job && m_job->row == row ? m_job->stream.get() : nullptr;
    uint32_t last = m_clock.tickCount();
    uint32_t played = playedMs;
    for (;;) {
        const Outcome seen = Watch();
        if (seen == Outcome::Stopped)
            return seen;
        const uint32_t now = m_clock.tickCount();
        const uint32_t step = now - last;
        last = now;
        const bool decoding = stream && !stream->IsFinished();
        if (decoding) {
            // The sound cannot be ahead of the decode: time spent waiting for it is not played.
            const uint64_t decodedMs =
                uint64_t(stream->Available()) * 1000 / WaveOut::kBytesPerSecond;
            const uint64_t reach = std::max<uint64_t>(played, decodedMs);
            played = uint32_t(std::min<uint64_t>({uint64_t(played) + step, reach, UINT32_MAX}));
        } else {
            played = uint32_t(std::min<uint64_t>(uint64_t(played) + step, UINT32_MAX));
        }
        if (seen == Outcome::Paused) {
            // Seen after the listed length has passed, nothing is left (not 2^32 - overshoot).
            m_nRemainingMs = played >= durationMs ? 0 : durationMs - played;
            return seen;
        }
        if (stream) {
            ShowDecodeState();
            if (stream->IsFinished() && !stream->Succeeded())
                return Outcome::DecodeFailed;
        }
        if (durationMs > 0)
            ShowProgress(row, double(played) / durationMs * 100);
        if (played >= durationMs && !decoding)
            return Outcome::Finished;
        m_clock.sleep(played >= durationMs ? m_clock.pollMs
                                           : std::min(m_clock.pollMs, durationMs - played));
    }
}

void PlaybackEngine::StartDecode(int row, const QString& wavPath, const QString& recordingPath,
                                 const QString& timeName) {
    CancelDecode();
    m_job = std::make_unique<DecodeJob>();
    DecodeJob* job = m_job.get();
    job->row = row;
    job->wavPath = wavPath;
    job->thread = std::thread([this, job, recordingPath, timeName] {
        DecodeStream& stream = *job->stream;
        DecodeResult result = m_decode(
            job->wavPath, recordingPath, timeName, [job] { return job->cancel.load(); }, stream);
        // A decoder that handed nothing over has its samples in the WAV file.
        if (result.ok && !stream.HasFile() && stream.Attach(job->wavPath, kWavHeaderSize)) {
            const qint64 bytes =
                std::max<qint64>(QFileInfo(job->wavPath).size() - kWavHeaderSize, 0);
            stream.Grow(bytes, bytes / kSynBytesPerFrame, bytes / kSynBytesPerFrame);
        }
        job->result = std::move(result);
        stream.Finish(job->result.ok);
    });
}

void PlaybackEngine::CancelDecode() {
    if (!m_job)
        return;
    m_job->cancel = true;
    if (m_job->thread.joinable())
        m_job->thread.join();
    const bool unshown = !m_job->shown;
    const int row = m_job->row;
    const bool converted = QFileInfo(m_job->wavPath).isFile();
    m_job.reset();
    if (unshown)
        m_host.Post([this, row, converted] { m_host.UpdateConvertedState(row, converted); });
}

void PlaybackEngine::ShowDecodeState() {
    if (!m_job || m_job->shown)
        return;
    const DecodeStream& stream = *m_job->stream;
    const int row = m_job->row;
    if (stream.IsFinished()) {
        m_job->shown = true;
        m_host.Post([this, row, converted = QFileInfo(m_job->wavPath).isFile()] {
            m_host.UpdateConvertedState(row, converted);
        });
        return;
    }
    const int percent = int(stream.Percent());
    if (percent == m_job->shownPercent)
        return;
    m_job->shownPercent = percent;
    m_host.Post([this, row, text = m_decodePercentText.arg(percent)] {
        m_host.SetConvertedText(row, text);
    });
}

void PlaybackEngine::ShowDecodeFailure() {
    if (!m_job || m_job->result.stopped)
        return;
    m_host.ShowError(WithReason(Text("IDS_PROMPT_DECODEFAILED"), m_job->result.reason));
}

void PlaybackEngine::EndOnFailure(int row) {
    // As a stop: the decode ends, the row's play state is emptied, the output closes and the
    // window gets its idle layout back.
    CancelDecode();
    m_nCutRow = -1;
    if (row >= 0)
        SetStatus(row, QString());
    int playing = TASK_PLAY_PC;
    m_nTaskState.compare_exchange_strong(playing, TASK_IDLE);
    ResumeReset();
    m_nRemainingMs = 0;
    m_player.CloseWaveFile();
    m_player.RequestClose();
    m_host.Post([this] { m_host.ApplyLayout(PlaybackHost::Layout::Idle); });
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
    CancelDecode();
    m_nCutRow = -1;
    if (row >= 0)
        SetStatus(row, Text("IDS_PROMPT_PLAYSTOPPED"));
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
        // A running worker says itself where it stopped; a paused playback has none left.
        if (const int row = m_nCutRow; state != TASK_PLAY_PC && row >= 0) {
            m_nCutRow = -1;
            m_host.SetPlayStatus(row, Text("IDS_PROMPT_PLAYSTOPPED"));
        }
        int playing = TASK_PLAY_PC;
        m_nTaskState.compare_exchange_strong(playing, TASK_IDLE);
        ResumeReset();
        m_nRemainingMs = 0;
        m_player.CloseWaveFile();
        if (state != TASK_PLAY_PC) {
            m_player.Close(); // paused: no worker is left to ask for the close
            CancelDecode();   // nor to end a decode that went on while paused
        }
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
    CancelDecode();
    m_player.Close();
}
