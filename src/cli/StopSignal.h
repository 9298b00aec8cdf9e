#pragma once

#include <functional>

// Ctrl+C or a termination request asks a long command to stop as its window's Stop button does:
// the command notices (at its next stop check, or woken by its callback), keeps what it finished,
// prints its `stopped` line and ends with status 130.
//
// The handlers of SIGINT and SIGTERM are installed in one place, Install, by main. They only set
// the request and wake a watcher thread, which does the rest outside the signal handler: it calls
// the callback of the StopSignal in force, or, when no command is listening (or on a second
// signal), runs the exit hooks, says "quorvane-cli: stopped" and ends the program with 130.
class StopSignal {
  public:
    // Installs the handlers for the rest of the run; a second call does nothing.
    static void Install();

    // While this lives, a first signal is a stop request the command handles. onStop, when
    // given, runs on the watcher thread (never in the handler), so it may lock or post.
    explicit StopSignal(std::function<void()> onStop = {});
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    static bool Requested();

    // Cleanup that must also happen when a signal ends the program (the trace written out, the
    // terminal's echo back on); hooks run newest first.
    class ExitHook {
      public:
        explicit ExitHook(std::function<void()> run);
        ~ExitHook();
        ExitHook(const ExitHook&) = delete;
        ExitHook& operator=(const ExitHook&) = delete;
        std::function<void()> run;
    };

  private:
    std::function<void()> m_onStop;
    StopSignal* m_previous = nullptr; // the one in force before this one
    std::function<void()>* m_previousOnStop = nullptr;
};
