#pragma once

#include "vocoder/Dv3000Packet.h"

#include <QFile>
#include <QString>
#include <cstdint>
#include <vector>

// Reads a bit file (one byte of value 0 or 1 per bit) a chunk at a time and hands out its
// voice frames; a byte other than 0 or 1 ends the frames with a failure.
class BitFrameReader {
  public:
    static constexpr int kFramesPerChunk = 1024;

    explicit BitFrameReader(QFile& bits);

    // The next whole frame; false at the end of the file or on a failure (errorString()).
    bool Next(Dv3000::Frame& frame);
    QString errorString() const { return m_error; }
    size_t Leftover() const { return m_have - m_pos; } // bits after the last whole frame

  private:
    bool Refill();

    QFile& m_bits;
    std::vector<uint8_t> m_in;
    size_t m_pos = 0;
    size_t m_have = 0;
    qint64 m_offset = 0;
    QString m_error;
};
