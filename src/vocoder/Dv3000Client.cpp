#include "Dv3000Client.h"

#include "Dv3000SerialTransport.h"
#include "Dv3000UdpTransport.h"

#include <QDir>
#include <algorithm>

using namespace Dv3000;

namespace {

// What one speech answer takes on a 460,800-baud line: the window's first guess of the link's
// pace, before the link has shown its own.
constexpr auto kDongleAnswerTime = std::chrono::microseconds(7075);

} // namespace

Dv3000Client::Dv3000Client(std::unique_ptr<Dv3000Transport> transport,
                           std::chrono::milliseconds timeout)
    : m_transport(std::move(transport)), m_timeout(timeout) {}

std::unique_ptr<Dv3000Transport> Dv3000Client::OpenTransport(const QString& device, int baud,
                                                             QString* error) {
    // A device path names a serial port; anything else with a colon is an AMBEserver's address,
    // and one whose port is wrong is refused as such rather than looked for as a file.
    if (!device.startsWith(QLatin1Char('/')) && device.contains(QLatin1Char(':'))) {
        auto udp = std::make_unique<Dv3000UdpTransport>();
        if (udp->Open(device))
            return udp;
        if (error)
            *error = udp->errorString();
        return nullptr;
    }
    auto serial = std::make_unique<Dv3000SerialTransport>();
    if (serial->Open(device, baud))
        return serial;
    if (error)
        *error = serial->errorString();
    return nullptr;
}

bool Dv3000Client::Fail(const QString& error) {
    m_error = error;
    return false;
}

bool Dv3000Client::Send(const std::vector<uint8_t>& bytes) {
    if (m_transport->Send(bytes, Clock::now() + m_timeout))
        return true;
    return Fail(
        m_transport->errorString().isEmpty()
            ? QStringLiteral("the vocoder at %1 does not take data").arg(m_transport->Describe())
            : m_transport->errorString());
}

Dv3000Client::Wait Dv3000Client::NextPacket(Packet& packet, Clock::time_point deadline) {
    for (;;) {
        if (std::optional<Packet> next = m_reader.Next()) {
            // A chip that was just powered or reset announces itself once; that answers nothing.
            if (next->type == PacketType::Control && next->payload.size() == 1 &&
                next->payload[0] == kFieldReady)
                continue;
            packet = std::move(*next);
            return Wait::Packet;
        }
        if (m_reader.Bad()) {
            Fail(QStringLiteral("the vocoder at %1 sends data that is not DV3000 packets; check "
                                "the device and its baud rate")
                     .arg(m_transport->Describe()));
            return Wait::Failed;
        }
        m_incoming.clear();
        if (!m_transport->Receive(m_incoming, deadline)) {
            if (!m_transport->errorString().isEmpty()) {
                Fail(m_transport->errorString());
                return Wait::Failed;
            }
            return Wait::Timeout;
        }
        m_reader.Feed(m_incoming);
    }
}

bool Dv3000Client::NoAnswer(const char* what, std::chrono::milliseconds waited) {
    const bool partial = m_reader.Pending() > 0;
    return Fail(QStringLiteral("the vocoder at %1 %2 the %3 within %4 ms; check that it is "
                               "connected and running")
                    .arg(m_transport->Describe(),
                         partial ? QStringLiteral("stopped in the middle of its answer to")
                                 : QStringLiteral("did not answer"),
                         QLatin1String(what))
                    .arg(waited.count()));
}

bool Dv3000Client::Drain(Clock::duration quiet) {
    const auto limit = Clock::now() + 4 * quiet;
    for (;;) {
        Packet packet;
        const Wait wait = NextPacket(packet, std::min(Clock::now() + quiet, limit));
        if (wait == Wait::Failed)
            return false;
        if (wait == Wait::Timeout || Clock::now() >= limit)
            break;
    }
    m_reader.Clear();
    return true;
}

bool Dv3000Client::Exchange(const std::vector<uint8_t>& request, PacketType expectType,
                            const char* what, Packet& reply) {
    // A datagram may be lost: over a network the request goes again after a share of the wait.
    const int sends = m_transport->Datagrams() ? kMaxSends : 1;
    const auto wait = m_timeout / sends;
    for (int send = 1;; ++send) {
        if (!Send(request))
            return false;
        const auto deadline = Clock::now() + wait;
        for (;;) {
            Packet packet;
            const Wait got = NextPacket(packet, deadline);
            if (got == Wait::Failed)
                return false;
            if (got == Wait::Timeout)
                break;
            // A chip whose last client was killed mid-file may still send the speech of its last
            // frames; that answers no request of ours.
            if (expectType == PacketType::Control && packet.type == PacketType::Speech)
                continue;
            if (packet.type != expectType)
                return Fail(QStringLiteral("the vocoder at %1 answered the %2 with a packet of "
                                           "type %3")
                                .arg(m_transport->Describe(), QLatin1String(what))
                                .arg(int(packet.type)));
            reply = std::move(packet);
            // The answer to an earlier send may still be on its way; it must not pass for the
            // answer to what comes next.
            return send == 1 || Drain(wait);
        }
        if (send == sends)
            return NoAnswer(what, m_timeout);
        ++m_resent;
    }
}

bool Dv3000Client::Open() {
    Packet reply;
    const auto asked = Clock::now();
    if (!Exchange(ProductIdRequest(), PacketType::Control, "product ID request", reply))
        return false;
    m_openRtt = Clock::now() - asked;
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

bool Dv3000Client::SpeechSamples(const Packet& packet, Samples& samples) {
    const std::vector<uint8_t>& p = packet.payload;
    if (p.size() != kSpeechPayload || p[0] != kFieldSpeechData || p[1] != kSamplesPerFrame) {
        // A speech field that holds what its count says is a short (or long) frame; anything
        // else is not a speech field at all.
        const bool counted = p.size() >= 2 && p[0] == kFieldSpeechData && p.size() == 2 + 2 * size_t(p[1]);
        return Fail(counted ? QStringLiteral("the vocoder at %1 answered a voice frame with %2 "
                                             "samples instead of %3")
                                  .arg(m_transport->Describe())
                                  .arg(p[1])
                                  .arg(kSamplesPerFrame)
                            : QStringLiteral("the vocoder at %1 answered a voice frame with a "
                                             "speech packet of %2 bytes instead of %3")
                                  .arg(m_transport->Describe())
                                  .arg(p.size())
                                  .arg(kSpeechPayload));
    }
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(uint16_t(packet.payload[2 + 2 * i]) << 8 | packet.payload[3 + 2 * i]);
    return true;
}

bool Dv3000Client::Decode(const Frame& frame, Samples& samples) {
    bool given = false;
    bool taken = false;
    const Stream stream{[&](Frame& next) {
                            if (given)
                                return false;
                            next = frame;
                            given = true;
                            return true;
                        },
                        [&](const Samples& decoded) {
                            samples = decoded;
                            taken = true;
                            return true;
                        }};
    return DecodeStream(stream) && taken;
}

bool Dv3000Client::DecodeStream(const Stream& stream) {
    m_error.clear();
    if (m_transport->Datagrams())
        return DecodeDatagrams(stream);
    return DecodeSerial(
        stream, std::clamp(m_fixedWindow > 0 ? m_fixedWindow : kSerialWindow, 1, kSerialWindow));
}

// A serial line loses no bytes and keeps them in order, so the n-th speech packet back answers the
// n-th frame sent; the chip's small queue is what limits the frames in flight.
bool Dv3000Client::DecodeSerial(const Stream& stream, int window) {
    int inFlight = 0;
    bool ended = false;
    for (;;) {
        while (!ended && inFlight < window) {
            Frame frame;
            if (!stream.next(frame)) {
                ended = true;
                break;
            }
            if (!Send(ChannelPacket(frame)))
                return false;
            m_mostInFlight = std::max(m_mostInFlight, ++inFlight);
        }
        if (inFlight == 0)
            return true;
        Packet packet;
        const Wait got = NextPacket(packet, Clock::now() + m_timeout);
        if (got == Wait::Failed)
            return false;
        if (got == Wait::Timeout)
            return NoAnswer("voice frame", m_timeout);
        if (packet.type != PacketType::Speech)
            return Fail(
                QStringLiteral("the vocoder at %1 answered the voice frame with a packet of "
                               "type %2")
                    .arg(m_transport->Describe())
                    .arg(int(packet.type)));
        Samples samples;
        if (!SpeechSamples(packet, samples))
            return false;
        --inFlight;
        if (!stream.take(samples))
            return false;
    }
}

// Over a network a datagram may be lost, and the DV3000 protocol numbers nothing: a speech packet
// does not say which frame it answers. Matching answers to frames by count alone would, after one
// lost datagram, shift every later answer onto the frame before it. So the frames go in epochs
// of up to kEpochFrames, each followed by a marker, a request whose answer the chip sends in
// order behind the epoch's speech: the product ID and the version request, taking turns. An epoch
// is taken only when exactly its number of speech packets came, then the marker of the expected
// kind; anything else (one speech packet too many or too few, the other marker, an answer to
// nothing, no marker within the resend wait) means a datagram went missing or came late.
// Then the client waits until the link has been quiet for a while, so nothing sent before can
// still come, and sends every frame not yet taken again, in fresh epochs. A late duplicate would
// have to arrive after that quiet time and still make an epoch's count and marker kind come out
// right to be taken for a later frame's answer. Epochs start at one frame and double up to
// kEpochFrames, so the first samples come after one round trip and the markers soon cost the
// line under half a percent. Nothing is handed to the caller before its epoch is taken.
//
// What this sees: a datagram lost, duplicated or extra, and any answer that moves across a
// marker (a count or a marker kind comes out wrong). After the first such sign the rest of the
// file goes with one frame in flight and a marker after each: a link that reorders can then
// reorder nothing, an answer equal to the one already got is a duplicate and dropped (equal
// samples, whichever frame it answered), and the marker of the epoch before, once more, is
// stale. What no client can see: a server that swaps speech answers among themselves within an
// epoch and keeps every count and marker right, before it ever shows a sign; the speech answer
// carries no sequence number. window=1 in [decoder] keeps one frame in flight from the start, so
// the order is certain on any link, at a round trip per frame. The chip decodes a frame sent
// again a second time, which its voice state survives with at most a blip.
bool Dv3000Client::DecodeDatagrams(const Stream& stream) {
    m_kept.clear();
    m_sentAt.clear();
    m_epochs.clear();
    m_got.clear();
    m_sent = 0;
    m_sends = 1;
    m_lastAnswer = {};
    m_epochLimit = 1;
    m_mismatch = false;
    m_orderCertain = false;
    bool ended = false;
    for (;;) {
        if (!Fill(stream, ended))
            return false;
        if (m_kept.empty() && ended)
            return true;
        const Epoch& oldest = m_epochs.front();
        const auto deadline = (oldest.closed ? oldest.markerSent : m_lastSend) + ResendWait();
        Packet packet;
        const Wait got = NextPacket(packet, deadline);
        if (got == Wait::Failed)
            return false;
        bool lost = got == Wait::Timeout;
        if (lost)
            m_mismatch = false;
        if (got == Wait::Packet && packet.type == PacketType::Speech) {
            Samples samples;
            if (!SpeechSamples(packet, samples))
                return false;
            const size_t i = m_got.size();
            // With one frame outstanding, a second answer equal to the first is a duplicate: equal
            // samples, whichever frame it answered.
            if (oldest.frames == 1 && i == 1 && samples == m_got[0]) {
                ++m_duplicates;
            } else if (i >= size_t(oldest.frames)) {
                lost = true;
                m_mismatch = true;
            } else {
                if (m_sends == 1)
                    LearnTiming(m_sentAt[i], Clock::now(),
                                m_lastAnswer != Clock::time_point{} && m_sentAt[i] < m_lastAnswer);
                m_got.push_back(samples);
            }
        } else if (got == Wait::Packet && packet.type == PacketType::Control) {
            const bool version = !packet.payload.empty() && packet.payload[0] == kFieldVersion;
            const bool product = !packet.payload.empty() && packet.payload[0] == kFieldProductId;
            if ((version || product) && version != oldest.versionMarker && m_got.empty() &&
                m_orderCertain) {
                ++m_duplicates; // the marker of the epoch before, once more: it answers nothing now
            } else if ((version || product) && version == oldest.versionMarker &&
                       m_got.size() == size_t(oldest.frames)) {
                for (const Samples& samples : m_got)
                    if (!stream.take(samples))
                        return false;
                const size_t frames = size_t(oldest.frames);
                m_kept.erase(m_kept.begin(), m_kept.begin() + ptrdiff_t(frames));
                m_sentAt.erase(m_sentAt.begin(), m_sentAt.begin() + ptrdiff_t(frames));
                m_sent -= frames;
                m_epochs.pop_front();
                m_got.clear();
                m_sends = 1;
                m_mismatch = false;
            } else {
                lost = true;
                m_mismatch = true;
            }
        } else if (got == Wait::Packet) {
            return Fail(
                QStringLiteral("the vocoder at %1 answered the voice frame with a packet of "
                               "type %2")
                    .arg(m_transport->Describe())
                    .arg(int(packet.type)));
        }
        if (lost && !Resync())
            return false;
    }
}

bool Dv3000Client::Fill(const Stream& stream, bool& sourceEnded) {
    for (;;) {
        const int inFlight = int(m_sent) - int(m_got.size());
        // An epoch stays open while the window is full: its frames' answers come back anyway, and
        // a marker per frame would cost the line a tenth of its time.
        if (inFlight >= Window())
            return true;
        Frame frame;
        if (m_sent < m_kept.size()) {
            frame = m_kept[m_sent];
        } else if (!sourceEnded && stream.next(frame)) {
            m_kept.push_back(frame);
            m_sentAt.push_back({});
        } else {
            sourceEnded = true;
            return CloseEpoch();
        }
        if (m_epochs.empty() || m_epochs.back().closed) {
            m_epochs.push_back({0, m_nextVersionMarker, false, {}});
            m_nextVersionMarker = !m_nextVersionMarker;
        }
        if (!Send(ChannelPacket(frame)))
            return false;
        m_lastSend = Clock::now();
        m_sentAt[m_sent++] = m_lastSend;
        ++m_epochs.back().frames;
        m_mostInFlight = std::max(m_mostInFlight, inFlight + 1);
        if (m_epochs.back().frames >= m_epochLimit && !CloseEpoch())
            return false;
    }
}

bool Dv3000Client::CloseEpoch() {
    if (m_epochs.empty() || m_epochs.back().closed)
        return true;
    Epoch& epoch = m_epochs.back();
    const uint8_t field = epoch.versionMarker ? kFieldVersion : kFieldProductId;
    if (!Send(Encode(PacketType::Control, std::span(&field, 1))))
        return false;
    epoch.closed = true;
    epoch.markerSent = Clock::now();
    m_epochLimit = m_orderCertain ? 1 : std::min(2 * m_epochLimit, kEpochFrames);
    return true;
}

bool Dv3000Client::Resync() {
    if (++m_sends > kMaxSends) {
        if (!m_mismatch)
            return NoAnswer("voice frame", m_timeout);
        return Fail(QStringLiteral("the vocoder server at %1 sends answers that cannot be matched "
                                   "to the voice frames sent (duplicated, extra or out of order), "
                                   "%2 times in a row")
                        .arg(m_transport->Describe())
                        .arg(kMaxSends));
    }
    // Answers that came out of step show a link that may also reorder within an epoch, where no
    // count can see it: from here on one frame is in flight at a time, so the order is certain.
    if (m_mismatch)
        m_orderCertain = true;
    m_resent += int(m_sent);
    if (!Drain(ResendWait() / 2))
        return false;
    m_epochs.clear();
    m_got.clear();
    m_sent = 0;
    m_lastAnswer = {};
    m_epochLimit = 1;
    return true;
}

void Dv3000Client::LearnTiming(Clock::time_point sent, Clock::time_point answered,
                               bool pipelineBusy) {
    m_rttMin = std::min(m_rttMin, answered - sent);
    // Only an answer whose frame was already waiting shows the link's own pace.
    if (pipelineBusy) {
        const auto gap = answered - m_lastAnswer;
        m_gap = m_gap == Clock::duration{} ? gap : (7 * m_gap + gap) / 8;
    }
    m_lastAnswer = answered;
}

// Enough frames to keep the line busy for a whole round trip, and two to spare: the round trip
// is the quietest one seen (before any, the product ID request's), the pace the time between
// answers while frames were waiting (before any, a dongle's).
int Dv3000Client::Window() const {
    if (m_orderCertain)
        return 1;
    if (m_fixedWindow > 0)
        return std::min(m_fixedWindow, kMaxWindow);
    const Clock::duration rtt = m_rttMin != Clock::duration::max() ? m_rttMin : m_openRtt;
    return int(std::clamp<int64_t>(rtt / Pace() + 3, 2, kMaxWindow));
}

// Long enough for the oldest epoch's marker to come back behind every frame in flight, so a slow
// link is not taken for a lossy one, and short enough that the sends of one frame fit the
// configured wait.
Dv3000Client::Clock::duration Dv3000Client::ResendWait() const {
    const Clock::duration rtt = m_rttMin != Clock::duration::max() ? m_rttMin : m_openRtt;
    const Clock::duration behind = rtt + Window() * Pace();
    const Clock::duration share = m_timeout / kMaxSends;
    return std::clamp<Clock::duration>(2 * behind + std::chrono::milliseconds(20), share,
                                       std::max<Clock::duration>(m_timeout, share));
}

Dv3000Client::Clock::duration Dv3000Client::Pace() const {
    return m_gap > std::chrono::microseconds(100) ? m_gap : Clock::duration(kDongleAnswerTime);
}
