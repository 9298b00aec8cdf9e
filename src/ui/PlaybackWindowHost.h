#pragma once

#include "playback/PlaybackHost.h"

class CQuorvaneDlg;
class Prompter;

// Playback's view of the main window: the record list's play and converted columns, the
// layouts, and message boxes. Worker calls arrive as queued calls on the window's thread.
class PlaybackWindowHost : public PlaybackHost {
  public:
    PlaybackWindowHost(CQuorvaneDlg& window, Prompter& prompter)
        : m_window(window), m_prompter(prompter) {}

    void Post(std::function<void()> f) override;
    bool IsChecked(int row) const override;
    void ShowError(const QString& text) override;
    void ClearPlayStatus() override;
    void SetPlayStatus(int row, const QString& text) override;
    void SetConvertedText(int row, const QString& text) override;
    void UpdateConvertedState(int row, bool converted) override;
    void ApplyLayout(Layout layout) override;
    void ProcessPending() override;
    void RunExchange(const std::function<void()>& exchange) override;

  private:
    CQuorvaneDlg& m_window;
    Prompter& m_prompter;
};
