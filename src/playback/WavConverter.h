#pragma once

#include "app/TaskStates.h"

#include "catalogue/RecordTable.h"
#include "playback/DecodeStream.h"
#include "playback/DecodeToWav.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>

// Convert to WAV: every ticked row of the record list is decoded again into its WAV file (an
// existing file is replaced), in list order, on the caller's (worker) thread. With several
// vocoders the rows are decoded side by side, one per vocoder, each on a thread of its own; a
// vocoder that fails is reported and its row goes to the others.
//
// The task state is the host's: Start sets it to TASK_CONVERT, the Stop button, disconnecting
// and closing set it to TASK_IDLE. The worker polls it before each row and inside the decode,
// which deletes the partial files of a stopped row. It never touches a control; what the host
// shows goes through the callbacks of Events, all called on the worker thread.
// The task values are the main window's, whose state the converter polls.
class WavConverter : public MainWindowTasks {
  public:
    using Decode = DecodeRecording; // the stream tells how far the decode is
    // What is converted: the rows as they stand when the command is given (the list cannot
    // change while a conversion runs), and where their files are.
    struct Source {
        RecordTable rows;
        QString dataDir;      // the folder of the loaded catalogue
        QString appDir;       // the program folder, which holds the WAV folder
        QString deviceId;     // names the WAV folder
        QStringList vocoders; // more than one: a decode per vocoder at once (ConfiguredVocoders)
    };
    struct Events {
        std::function<bool(int row)> isChecked;
        std::function<void(int row)> started; // optional: a row's decode begins
        // Optional: how far the row's decode is, in whole percent, each time that changes.
        std::function<void(int row, int percent)> progress;
        // A row's decode has ended, also on a stop or a failure: decoded tells whether it
        // succeeded, converted whether the row's WAV file exists now (the column shows that).
        std::function<void(int row, const QString& wavPath, bool decoded, bool converted)> finished;
        // Optional, with several vocoders: one failed and is used no more.
        std::function<void(const QString& vocoder, const QString& reason)> vocoderFailed;
    };
    enum class Outcome { Done, Stopped, Failed, NoDeviceId };
    struct Result {
        Outcome outcome = Outcome::Done;
        int converted = 0;  // rows decoded successfully
        int failedRow = -1; // with Failed
        QString reason;     // with Failed: one line for the operator
        QStringList
            vocoderFailures; // "vocoder: reason" of each vocoder that failed and was dropped
    };

    WavConverter(std::atomic<int>& taskState, Decode decode);

    // On the host's thread. Nothing unless the state is idle; otherwise takes the rows and sets
    // the state to TASK_CONVERT. True when the caller is to run ConvertTickedRecords on a worker.
    bool Start(Source source);
    // On the worker. The rows after a failed one are left untouched. Events are never called
    // from two threads at once.
    Result ConvertTickedRecords(const Events& events);

  private:
    // Decodes one row into its WAV file.
    DecodeResult ConvertRow(int row, const Events& events);
    Result ConvertOnSeveralVocoders(const Events& events);

    bool StopSeen() const { return m_nTaskState == TASK_IDLE; }

    std::atomic<int>& m_nTaskState;
    Decode m_decode;
    Source m_source;
};
