#pragma once

#include "Dv3000Transport.h"

// A vocoder shared over UDP by an AMBEserver. The socket takes an ephemeral local port (so it
// works with a server on the same machine) and is connected to the server, so datagrams from
// any other address never reach us.
class Dv3000UdpTransport : public Dv3000Transport {
  public:
    ~Dv3000UdpTransport() override;
    // address: "host:port", "[IPv6]:port"; host names are resolved.
    bool Open(const QString& address);
    bool Send(std::span<const uint8_t> bytes, Clock::time_point deadline) override;
    bool Receive(std::vector<uint8_t>& into, Clock::time_point deadline) override;
    QString Describe() const override { return m_address; }
    bool Datagrams() const override { return true; }

    // Splits "host:port" or "[v6]:port"; false when there is no port.
    static bool SplitAddress(const QString& address, QString& host, QString& port);

  private:
    int m_fd = -1;
    QString m_address;
};
