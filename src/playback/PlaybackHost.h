#pragma once

#include <QString>
#include <functional>

// What playback needs from the window that hosts it (or from the command line). Everything
// except IsChecked, ShowError and Post runs on the host's own (window) thread; the playback
// worker reaches those through Post.
class PlaybackHost {
  public:
    enum class Layout { Idle, Playing };
    virtual ~PlaybackHost() = default;

    // Runs f on the window's thread after everything posted before; dropped once the host is
    // gone.
    virtual void Post(std::function<void()> f) = 0;
    // Any thread: whether the row's check box is ticked right now.
    virtual bool IsChecked(int row) const = 0;
    // Worker thread: a failure message box; blocks the worker only, until it is dismissed.
    virtual void ShowError(const QString& text) = 0;

    // Column 9 of every row emptied, when a playback starts.
    virtual void ClearPlayStatus() = 0;
    // Column 9: the play state of a row.
    virtual void SetPlayStatus(int row, const QString& text) = 0;
    // Column 10 while a row is being decoded.
    virtual void SetConvertedText(int row, const QString& text) = 0;
    // Columns 10 and 11 from whether the row's WAV file exists.
    virtual void UpdateConvertedState(int row, bool converted) = 0;
    virtual void ApplyLayout(Layout layout) = 0;
    // Host thread, while it waits for the worker: runs what the worker posted so far.
    virtual void ProcessPending() {}
    // Host thread: an exchange with the radio the host waits for (a pause or a stop). A window
    // runs it on its worker, so a radio that takes its poll timeout does not freeze it; it
    // calls no host function.
    virtual void RunExchange(const std::function<void()>& exchange) { exchange(); }
};
