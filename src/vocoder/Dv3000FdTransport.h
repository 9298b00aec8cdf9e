#pragma once

#include "Dv3000Transport.h"

// A link on a file descriptor in non-blocking mode, a serial device or a connected UDP socket:
// the one loop that writes and reads it by a deadline. A datagram link sends a packet whole or
// not at all, and an empty datagram is no end; on a byte stream the end of file is the device
// going away.
class Dv3000FdTransport : public Dv3000Transport {
  public:
    ~Dv3000FdTransport() override;
    bool Send(std::span<const uint8_t> bytes, Clock::time_point deadline) final;
    bool Receive(std::vector<uint8_t>& into, Clock::time_point deadline) final;

  protected:
    int m_fd = -1;
    // The operator's words for a failed write or read; errno still holds why. ended: the
    // stream's end of file.
    virtual QString WriteFailure() const = 0;
    virtual QString ReadFailure(bool ended) const = 0;
};
