#pragma once

#include "Dv3000Packet.h"
#include "Dv3000Transport.h"

#include <QString>
#include <chrono>
#include <memory>

// Decodes 3600x2450 voice frames on an AMBE-3000 vocoder: on Open the product ID request (the
// answer must name an AMBE-3000 chip) and the rate request; then one channel packet out and one
// speech packet back per frame. Every wait ends after the timeout; an answer of the wrong type or
// length is an error, never a crash or a hang.
class Dv3000Client {
  public:
    Dv3000Client(std::unique_ptr<Dv3000Transport> transport, std::chrono::milliseconds timeout);

    bool Open();
    bool Decode(const Dv3000::Frame& frame, Dv3000::Samples& samples);
    QString Error() const { return m_error; }
    QString ProductId() const { return m_productId; }

    // Opens a serial device or, for "host:port", a UDP link to an AMBEserver.
    static std::unique_ptr<Dv3000Transport> OpenTransport(const QString& device, int baud,
                                                          QString& error);

  private:
    bool Exchange(const std::vector<uint8_t>& request, Dv3000::PacketType expectType,
                  const char* what, Dv3000::Packet& reply);
    bool Fail(const QString& error);

    std::unique_ptr<Dv3000Transport> m_transport;
    std::chrono::milliseconds m_timeout;
    Dv3000::PacketReader m_reader;
    std::vector<uint8_t> m_incoming;
    QString m_error;
    QString m_productId;
};
