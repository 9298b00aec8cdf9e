#include "GbkCodec.h"

#include <algorithm>
#include <cerrno>
#include <utility>
#include <iconv.h>

namespace {

constexpr const char* kGbk = "GBK";

class Converter {
  public:
    Converter(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~Converter() {
        if (Ok())
            iconv_close(m_cd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool Ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

    // Converts all of [in, in + size); onBad is called with the position of an input sequence
    // the target cannot hold (or that is malformed) and returns how many bytes to skip and
    // what to write instead.
    template <typename OnBad> QByteArray Run(const char* in, size_t size, OnBad onBad) {
        QByteArray out;
        out.reserve(qsizetype(size * 2 + 16));
        char buffer[4096];
        char* src = const_cast<char*>(in);
        size_t left = size;
        while (left > 0) {
            char* dst = buffer;
            size_t room = sizeof buffer;
            const size_t rc = iconv(m_cd, &src, &left, &dst, &room);
            out.append(buffer, qsizetype(dst - buffer));
            if (rc != size_t(-1))
                continue;
            if (errno == E2BIG)
                continue;
            // EILSEQ or EINVAL (a sequence cut off at the end): replace and go on.
            const auto [skip, replacement] = onBad(src, left);
            out.append(replacement);
            src += skip;
            left -= skip;
            iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        }
        return out;
    }

  private:
    iconv_t m_cd;
};

size_t Utf8SequenceLength(const char* p, size_t left) {
    const auto b = static_cast<unsigned char>(*p);
    size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
    return std::min(n, left);
}

} // namespace

QByteArray GbkCodec::Encode(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    Converter cd(kGbk, "UTF-8");
    if (!cd.Ok())
        return {};
    return cd.Run(utf8.constData(), size_t(utf8.size()), [](const char* p, size_t left) {
        return std::pair<size_t, QByteArray>(Utf8SequenceLength(p, left), QByteArrayLiteral("?"));
    });
}

QString GbkCodec::Decode(const QByteArray& bytes) {
    Converter cd("UTF-8", kGbk);
    if (!cd.Ok())
        return {};
    const QByteArray utf8 =
        cd.Run(bytes.constData(), size_t(bytes.size()), [](const char*, size_t) {
            return std::pair<size_t, QByteArray>(1, QByteArrayLiteral("\xEF\xBF\xBD"));
        });
    return QString::fromUtf8(utf8);
}

bool GbkCodec::Available() {
    return Converter(kGbk, "UTF-8").Ok();
}
