#pragma once

#include <QByteArray>
#include <QString>

// GBK (code page 936) through glibc's iconv, with a conversion descriptor of its own per call:
// the process-wide C locale is never touched, so other threads keep theirs.
class GbkCodec {
  public:
    // A character GBK cannot hold becomes "?", so the rest of the text is still written.
    static QByteArray Encode(const QString& text);
    // A byte sequence that is not GBK becomes U+FFFD and reading goes on with the next byte.
    static QString Decode(const QByteArray& bytes);
    // False only when the system's iconv has no GBK converter at all.
    static bool Available();
};
