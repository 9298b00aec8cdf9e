#pragma once

#include "app/TaskStates.h"

#include "PlaybackClock.h"
#include "PlaybackHost.h"
#include "WavePlayer.h"
#include "catalogue/RecordTable.h"
#include "playback/DecodeStream.h"
#include "playback/DecodeToWav.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

class CLoadLanguage;
class CPublicUsb;

// Play, Pause and Stop of ticked recordings, and the worker that plays them one after another
// in list order on the PC: each recording file is decoded to WAV once (a WAV file that exists
// is reused) and played through the wave output, with its play state in column 9.
//
// A recording that needs decoding plays while it is decoded: the decode runs on a thread of its
// own and hands its samples over through a DecodeStream, and the sound starts with the first of
// them. The play time counts only what has been decoded, so a decode slower than the sound
// makes the playback wait, never finish early. The decode outlives a pause (the resume goes on
// with it) and ends with a stop, within a frame's time; column 10 shows how far it is.
//
// The task state is the host's (the window's): Play sets it to the destination, Stop, closing
// and disconnecting set it to TASK_IDLE, and the worker's runner stores TASK_IDLE when
// PlayThreadProc returns. The worker polls it and the pause flag; it never touches a control.
//
// Playback on the radio shares the handlers and the resume fields: PlayThreadProc, Pause and
// Stop each branch on the destination, and the radio's branches sit beside the PC's.
// The task values are the main window's, whose state the engine polls.
class PlaybackEngine : public MainWindowTasks {
  public:
    using Decode = DecodeRecording;
    // What a playback plays: the record list's rows as they stand when Play is pressed (the
    // list cannot change while a playback runs), and where their files are.
    struct Source {
        RecordTable rows;
        QString dataDir;   // the folder of the loaded catalogue
        QString appDir;    // the program folder, which holds the WAV folder
        QString deviceId;  // names the WAV folder
        bool dpmr = false; // the radio type: dPMR voice units are 36 bytes, DMR ones 27
    };

    // The play states and messages come from language.
    PlaybackEngine(std::atomic<int>& taskState, PlaybackHost& host, WaveOut& out,
                   const CLoadLanguage& language, Decode decode,
                   PlaybackClock clock = PlaybackClock::System());
    ~PlaybackEngine();

    // The task Play starts for the "playtype" setting and the selection of the destination
    // box (only read when playtype is 2): radio, PC, or none (TASK_IDLE).
    static int PlayDestination(int playType, int destinationIndex);
    // Duration column text in whole milliseconds, cut towards zero; 0 for what is not a number.
    static uint32_t DurationMs(QStringView text);

    // On the window's thread. Nothing unless the state is idle; otherwise empties column 9,
    // takes the rows and sets the state to the destination. True when the caller is to run
    // PlayThreadProc on a worker and show the playing layout.
    bool Play(int destination, Source source);
    // On the worker. Returns the worker's result, 0.
    int PlayThreadProc();
    int PlayOnPc();
    // Streams the ticked recordings' coded voice to the radio, which sounds it itself.
    int PlayOnRadio();
    void Pause();
    void Stop();
    // After the worker has ended for good (window closing, disconnect): the output and the WAV
    // file are let go at once rather than on a later turn of the window's event loop.
    void ReleaseOutput();

    bool IsPaused() const { return m_bPaused; }
    int PausedTask() const { return m_nPausedTask; }
    int ResumeRow() const { return m_nResumeRow; }
    uint32_t RemainingMs() const { return m_nRemainingMs; }
    WavePlayer& Player() { return m_player; }
    // The radio's command channel, shared with the window: the worker uses it only while it
    // plays on the radio, Pause and Stop only once that worker has ended.
    void SetRadioChannel(CPublicUsb* usb) { m_radio = usb; }
    uint64_t ResumeOffset() const { return m_nResumeOffset; }
    // Only while no worker runs.
    void SetClock(PlaybackClock clock) { m_clock = std::move(clock); }

  private:
    enum class Outcome { Finished, Stopped, Paused, Failed, DecodeFailed };
    struct Texts {
        QString play, pause, played, processing;
    };
    // The decode of the recording being played, on its own thread.
    struct DecodeJob {
        int row = -1;
        QString wavPath;
        std::shared_ptr<DecodeStream> stream = std::make_shared<DecodeStream>();
        std::atomic<bool> cancel{false};
        DecodeResult result;  // once the stream is finished
        bool shown = false;   // the worker has shown its end in column 10
        int shownPercent = 0; // column 10 says "processing" before any percentage
        std::thread thread;
    };
    bool StopSeen() const { return m_nTaskState == TASK_IDLE; }
    // The text of a message key in the engine's language.
    QString Text(const char* key) const;
    Outcome Watch();
    Outcome PlayRow(int row, uint32_t durationMs, const Texts& texts);
    Outcome ResumeRow(int row, uint32_t durationMs);
    // Plays on until the listed length has passed (counting only decoded time while a decode
    // runs) and the decode has ended; playedMs is what was played before.
    Outcome PlayFor(int row, uint32_t durationMs, uint32_t playedMs);
    Outcome WaitForFirstSamples();
    void StartDecode(int row, const QString& wavPath, const QString& recordingPath,
                     const QString& timeName);
    // Ends the running decode, if any: it is stopped and its partial files go.
    void CancelDecode();
    // Column 10 of the decoding row: how far the decode is, then whether it made a WAV file.
    void ShowDecodeState();
    void ShowDecodeFailure();
    // A failure ends the playback as Stop would, after its message.
    void EndOnFailure(int row);
    Outcome Complete(int row, const Texts& texts);
    Outcome Wait(uint32_t ms, bool paceOnly);
    // Ends the worker on a stop it has seen: the play state of the row it cut short (if any)
    // says so after anything it posted before, and the output is closed on the window's thread.
    void EndOnStop(int row);
    void ShowProgress(int row, double percent);
    void SetStatus(int row, const QString& text);
    void ResumeReset();

    // The radio side (PlaybackEngineRadio.cpp).
    struct RadioStatus {
        uint8_t readiness = 0, playState = 0;
        uint16_t pending = 0;
    };
    enum class RadioStep { Next, Ended };
    bool ReadRadioStatus(RadioStatus& status);
    // The play status, or false when a stop was seen or the status could not be read (the
    // playback has then ended as a failure does).
    bool StatusUnlessEnded(RadioStatus& status);
    RadioStep SendRecording(int row, const QString& path, uint32_t unit);
    RadioStep DrainRadio();
    int RadioPlayFailure(int row = -1);
    // Window thread: returns once the radio worker has let go of the channel, keeping the
    // window's events flowing (a worker's message box needs them).
    void WaitOffChannel();
    void PauseOnRadio();
    void StopOnRadio();

    std::atomic<int>& m_nTaskState;
    PlaybackHost& m_host;
    const CLoadLanguage& m_language;
    Decode m_decode;
    PlaybackClock m_clock;
    WavePlayer m_player;
    Source m_source;
    QString m_lastStatus;
    CPublicUsb* m_radio = nullptr;
    std::atomic<bool> m_bOnChannel{false}; // a radio worker may be using the channel
    std::unique_ptr<DecodeJob> m_job;
    QString m_decodePercentText; // "Processing %1%"

    std::atomic<bool> m_bPaused{false};
    std::atomic<int> m_nPausedTask{TASK_IDLE}; // where the paused playback was playing
    std::atomic<int> m_nResumeRow{0};
    // The row a stop would cut short: set as the worker starts a row, -1 once the row has played
    // or failed. Its play state then says "Stopped" rather than nothing (or "Played", of the row
    // before).
    std::atomic<int> m_nCutRow{-1};
    std::atomic<uint64_t> m_nResumeOffset{64}; // radio side: where its transfer resumes
    std::atomic<uint32_t> m_nRemainingMs{0};
};
