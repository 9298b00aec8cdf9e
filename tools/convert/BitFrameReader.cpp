/*
 * Cuts a stream of one-byte bits into packed frames through a single buffer. Next consumes from
 * m_pos towards m_have and calls Refill when less than a whole frame remains. Refill counts bytes
 * into m_have only after checking them, so PackFrame sees nothing but 0 and 1.
 */
#include "BitFrameReader.h"

#include <algorithm>

BitFrameReader::BitFrameReader(QFile& bits)
    : m_bits(bits), m_in(size_t(Dv3000::kFrameBits) * kFramesPerChunk) {}

bool BitFrameReader::Next(Dv3000::Frame& frame) {
    if (m_pos + Dv3000::kFrameBits > m_have && !Refill())
        return false;
    frame = Dv3000::PackFrame(
        std::span<const uint8_t, Dv3000::kFrameBits>(m_in.data() + m_pos, Dv3000::kFrameBits));
    m_pos += Dv3000::kFrameBits;
    return true;
}

bool BitFrameReader::Refill() {
    const size_t carried = m_have - m_pos;
    // The unread tail moves to the front, so a frame split between two reads lies in one piece.
    std::copy_n(m_in.begin() + ptrdiff_t(m_pos), carried, m_in.begin());
    m_pos = 0;
    m_have = carried;
    while (m_have < Dv3000::kFrameBits) {
        const qint64 n = m_bits.read(reinterpret_cast<char*>(m_in.data()) + m_have,
                                     qint64(m_in.size() - m_have));
        if (n < 0) {
            m_error = QStringLiteral("cannot read the bit file %1: %2")
                          .arg(m_bits.fileName(), m_bits.errorString());
            return false;
        }
        // At the end of the file the carried bits stay counted, which is what Leftover returns.
        if (n == 0)
            return false;
        for (qint64 i = 0; i < n; ++i) {
            const uint8_t byte = m_in[m_have + size_t(i)];
            if (byte > 1) {
                m_error = QStringLiteral("%1 is not a bit file: byte %2 is %3, not 0 or 1")
                              .arg(m_bits.fileName())
                              .arg(m_offset + i)
                              .arg(int(byte));
                return false;
            }
        }
        m_offset += n;
        m_have += size_t(n);
    }
    return true;
}
