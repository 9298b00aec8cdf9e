#include "Dv3000Client.h"

#include "Dv3000SerialTransport.h"
#include "Dv3000UdpTransport.h"

#include <QDir>

using namespace Dv3000;

Dv3000Client::Dv3000Client(std::unique_ptr<Dv3000Transport> transport,
                           std::chrono::milliseconds timeout)
    : m_transport(std::move(transport)), m_timeout(timeout) {}

std::unique_ptr<Dv3000Transport> Dv3000Client::OpenTransport(const QString& device, int baud,
                                                             QString& error) {
    // A device path names a serial port; anything else with a port number is an AMBEserver.
    QString host, port;
    if (!device.startsWith(QLatin1Char('/')) &&
        Dv3000UdpTransport::SplitAddress(device, host, port)) {
        auto udp = std::make_unique<Dv3000UdpTransport>();
        if (udp->Open(device))
            return udp;
        error = udp->Error();
        return nullptr;
    }
    auto serial = std::make_unique<Dv3000SerialTransport>();
    if (serial->Open(device, baud))
        return serial;
    error = serial->Error();
    return nullptr;
}

bool Dv3000Client::Fail(const QString& error) {
    m_error = error;
    return false;
}

bool Dv3000Client::Exchange(const std::vector<uint8_t>& request, PacketType expectType,
                            const char* what, Packet& reply) {
    const auto deadline = Dv3000Transport::Clock::now() + m_timeout;
    const QString device = m_transport->Describe();
    if (!m_transport->Send(request, deadline))
        return Fail(m_transport->Error().isEmpty()
                        ? QStringLiteral("the vocoder at %1 does not take data").arg(device)
                        : m_transport->Error());
    for (;;) {
        if (std::optional<Packet> packet = m_reader.Next()) {
            // A chip that was just powered or reset announces itself once, and one whose last
            // client was killed mid-file may still send the speech of its last frame; neither
            // answers this request.
            if (packet->type == PacketType::Control && packet->payload.size() == 1 &&
                packet->payload[0] == kFieldReady)
                continue;
            if (expectType == PacketType::Control && packet->type == PacketType::Speech)
                continue;
            if (packet->type != expectType)
                return Fail(QStringLiteral("the vocoder at %1 answered the %2 with a packet of "
                                           "type %3")
                                .arg(device, QLatin1String(what))
                                .arg(int(packet->type)));
            reply = std::move(*packet);
            return true;
        }
        if (m_reader.Bad())
            return Fail(QStringLiteral("the vocoder at %1 sends data that is not DV3000 packets; "
                                       "check the device and its baud rate")
                            .arg(device));
        m_incoming.clear();
        if (!m_transport->Receive(m_incoming, deadline)) {
            if (!m_transport->Error().isEmpty())
                return Fail(m_transport->Error());
            const bool partial = m_reader.Pending() > 0;
            return Fail(QStringLiteral("the vocoder at %1 %2 the %3 within %4 ms; check that it "
                                       "is connected and running")
                            .arg(device,
                                 partial ? QStringLiteral("stopped in the middle of its answer to")
                                         : QStringLiteral("did not answer"),
                                 QLatin1String(what))
                            .arg(m_timeout.count()));
        }
        m_reader.Feed(m_incoming);
    }
}

bool Dv3000Client::Open() {
    Packet reply;
    if (!Exchange(ProductIdRequest(), PacketType::Control, "product ID request", reply))
        return false;
    if (reply.payload.empty() || reply.payload[0] != kFieldProductId)
        return Fail(
            QStringLiteral("the vocoder at %1 gave no product ID").arg(m_transport->Describe()));
    QByteArray name(reinterpret_cast<const char*>(reply.payload.data()) + 1,
                    qsizetype(reply.payload.size() - 1));
    if (const qsizetype nul = name.indexOf('\0'); nul >= 0)
        name.truncate(nul);
    m_productId = QString::fromLatin1(name).trimmed();
    if (!m_productId.startsWith(QLatin1String("AMBE3000")))
        return Fail(QStringLiteral("the device at %1 is not an AMBE-3000 vocoder (it says \"%2\")")
                        .arg(m_transport->Describe(), m_productId.left(40)));
    if (!Exchange(RateRequest3600x2450(), PacketType::Control, "rate request", reply))
        return false;
    if (reply.payload.size() != 2 || reply.payload[0] != kFieldRateP || reply.payload[1] != 0)
        return Fail(QStringLiteral("the vocoder at %1 refused the 3600x2450 rate")
                        .arg(m_transport->Describe()));
    return true;
}

bool Dv3000Client::Decode(const Frame& frame, Samples& samples) {
    Packet reply;
    if (!Exchange(ChannelPacket(frame), PacketType::Speech, "voice frame", reply))
        return false;
    if (reply.payload.size() != kSpeechPayload || reply.payload[0] != kFieldSpeechData ||
        reply.payload[1] != kSamplesPerFrame)
        return Fail(QStringLiteral("the vocoder at %1 answered a voice frame with %2 bytes instead "
                                   "of %3 samples")
                        .arg(m_transport->Describe())
                        .arg(reply.payload.size())
                        .arg(kSamplesPerFrame));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(uint16_t(reply.payload[2 + 2 * i]) << 8 | reply.payload[3 + 2 * i]);
    return true;
}
