#include "IniFileSyntax.h"

#include <QChar>
#include <QStringDecoder>

namespace IniFileSyntax {

namespace {

// The length of the Unicode space that starts at text[at], 0 when none does.
qsizetype SpaceAt(QByteArrayView text, qsizetype at) {
    const auto c = uchar(text[at]);
    if (c < 0x80)
        return IsBlank(char(c)) ? 1 : 0;
    const qsizetype length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    if (length == 0 || at + length > text.size())
        return 0;
    const QString decoded = QString::fromUtf8(text.sliced(at, length));
    return decoded.size() == 1 && decoded[0].isSpace() && decoded[0] != QChar::ReplacementCharacter
               ? length
               : 0;
}

// The length of the Unicode space that ends just before text[end], 0 when none does.
qsizetype SpaceBefore(QByteArrayView text, qsizetype end) {
    qsizetype lead = end - 1;
    while (lead > 0 && end - lead < 4 && (uchar(text[lead]) & 0xC0) == 0x80)
        --lead;
    const qsizetype length = SpaceAt(text, lead);
    return lead + length == end ? length : 0;
}

} // namespace

QByteArrayView Trim(QByteArrayView v, Blanks blanks) {
    qsizetype b = 0, e = v.size();
    if (blanks == Blanks::Ascii) {
        while (b < e && IsBlank(v[b]))
            ++b;
        while (e > b && IsBlank(v[e - 1]))
            --e;
        return v.sliced(b, e - b);
    }
    for (qsizetype n; b < e && (n = SpaceAt(v.first(e), b)) > 0;)
        b += n;
    for (qsizetype n; e > b && (n = SpaceBefore(v.first(e), e)) > 0;)
        e -= n;
    return v.sliced(b, e - b);
}

Line Classify(QByteArrayView text, Blanks blanks) {
    const QByteArrayView t = Trim(text, blanks);
    Line line;
    if (t.isEmpty() || t.front() == ';')
        return line;
    if (t.front() == '[') {
        qsizetype close = t.indexOf(']');
        if (close < 0)
            close = t.size();
        line.kind = Line::Kind::Section;
        line.name = Trim(t.sliced(1, close - 1), blanks);
        return line;
    }
    const qsizetype eq = t.indexOf('=');
    if (eq <= 0)
        return line;
    line.name = Trim(t.first(eq), blanks);
    if (line.name.isEmpty())
        return line;
    line.kind = Line::Kind::Key;
    QByteArrayView v = Trim(t.sliced(eq + 1), blanks);
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.sliced(1, v.size() - 2);
    line.value = v;
    return line;
}

QByteArray ToUtf8(QByteArray bytes) {
    if (bytes.startsWith("\xFF\xFE")) {
        QStringDecoder decoder(QStringDecoder::Utf16LE);
        return QString(decoder(QByteArrayView(bytes).sliced(2))).toUtf8();
    }
    // A second mark goes too, as decoding the whole text has always dropped it.
    for (int marks = 0; marks < 2 && bytes.startsWith("\xEF\xBB\xBF"); ++marks)
        bytes.remove(0, 3);
    return bytes;
}

QString Text(QByteArrayView utf8) {
    // Every mark in a part of a line is its text: a decoder that skips a leading one would drop
    // the first of a name's marks, and after one kept by hand the next. Stateless, so that an
    // unfinished sequence at the end of the part is a replacement character, as it is when the
    // whole file is decoded, rather than held back for bytes that never come.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::ConvertInitialBom |
                                                     QStringConverter::Flag::Stateless);
    return decoder(utf8);
}

QString FoldedName(QByteArrayView name) {
    return Text(name).toLower();
}

} // namespace IniFileSyntax
