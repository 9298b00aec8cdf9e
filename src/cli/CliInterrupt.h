#pragma once

#include <csignal>

// Ctrl+C (SIGINT) and a termination request (SIGTERM) while a command works end the work as its
// Stop button would: the work sees Requested() at its next stop check, and the command then says
// what it kept and ends with status 130. The handlers are in place for the object's lifetime;
// the ones before it come back afterwards.
class CliInterrupt {
  public:
    CliInterrupt();
    ~CliInterrupt();
    CliInterrupt(const CliInterrupt&) = delete;
    CliInterrupt& operator=(const CliInterrupt&) = delete;

    static bool Requested();

  private:
    struct sigaction m_oldInt {};
    struct sigaction m_oldTerm {};
};
