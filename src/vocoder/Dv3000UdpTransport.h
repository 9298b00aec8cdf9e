#pragma once

#include "Dv3000FdTransport.h"

// A vocoder shared over UDP by an AMBEserver. The socket takes an ephemeral local port (so it
// works with a server on the same machine) and is connected to the server, so datagrams from
// any other address never reach us.
class Dv3000UdpTransport : public Dv3000FdTransport {
  public:
    // address: "host:port", "[IPv6]:port"; host names are resolved.
    bool Open(const QString& address);
    QString Describe() const override { return m_address; }
    bool Datagrams() const override { return true; }

    // Splits "host:port" or "[v6]:port"; false when there is no port.
    static bool SplitAddress(const QString& address, QString& host, QString& port);

  private:
    QString WriteFailure() const override;
    QString ReadFailure(bool ended) const override;
    QString m_address;
};
