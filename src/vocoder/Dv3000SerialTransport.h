#pragma once

#include "Dv3000Transport.h"

// A vocoder on a serial device (a USB dongle such as a ThumbDV or DV3000): raw 8N1, no flow
// control. Pseudo-terminals are accepted, so a simulated vocoder can stand in for the dongle.
class Dv3000SerialTransport : public Dv3000Transport {
  public:
    static constexpr int kDefaultBaud = 460800;

    ~Dv3000SerialTransport() override;
    // baud: 460800 or 230400.
    bool Open(const QString& device, int baud);
    bool Send(std::span<const uint8_t> bytes, Clock::time_point deadline) override;
    bool Receive(std::vector<uint8_t>& into, Clock::time_point deadline) override;
    QString Describe() const override { return m_device; }

  private:
    int m_fd = -1;
    QString m_device;
};
