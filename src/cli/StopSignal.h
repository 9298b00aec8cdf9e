#pragma once

// Ctrl+C or a termination request asks a long command to stop as its window's Stop button does:
// the command notices at its next stop check, keeps what it finished, prints its `stopped` line
// and ends with status 130. While a StopSignal lives, SIGINT and SIGTERM only set the request; a
// second one ends the program at once, for a command that does not get to its check.
class StopSignal {
  public:
    StopSignal();
    ~StopSignal(); // puts the handlers that were there back
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    static bool Requested();
};
