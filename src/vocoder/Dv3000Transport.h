#pragma once

#include <QString>
#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

// A byte link to a DV3000 vocoder. Every call returns by its deadline, whatever the other end
// does; what went wrong is in errorString(), worded for the operator.
class Dv3000Transport {
  public:
    using Clock = std::chrono::steady_clock;

    virtual ~Dv3000Transport() = default;
    virtual bool Send(std::span<const uint8_t> bytes, Clock::time_point deadline) = 0;
    // Appends whatever arrives, waiting until the deadline for the first byte. False on timeout
    // (errorString() empty) or on a failure (errorString() says what).
    virtual bool Receive(std::vector<uint8_t>& into, Clock::time_point deadline) = 0;
    virtual QString Describe() const = 0; // the device as the operator configured it
    // True when the link may lose whole packets (datagrams) rather than deliver every byte.
    virtual bool Datagrams() const { return false; }
    QString errorString() const { return m_error; }

  protected:
    QString m_error;
};
