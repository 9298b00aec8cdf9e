#pragma once

#include "Dv3000FdTransport.h"

// A vocoder on a serial device (a USB dongle such as a ThumbDV or DV3000): raw 8N1, no flow
// control. Pseudo-terminals are accepted, so a simulated vocoder can stand in for the dongle.
class Dv3000SerialTransport : public Dv3000FdTransport {
  public:
    static constexpr int kDefaultBaud = 460800;

    // baud: 460800 or 230400.
    bool Open(const QString& device, int baud);
    QString Describe() const override { return m_device; }

  private:
    QString WriteFailure() const override;
    QString ReadFailure(bool ended) const override;
    QString m_device;
};
