#include "LogFileSyntax.h"

#include "app/IniFile.h"

#include <array>
#include <cstring>

namespace LogFileSyntax {

namespace {

using IniFileSyntax::IsBlank;

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c;
}

bool IsControl(char16_t u) {
    return u < 0x20 || u == 0x7F;
}

} // namespace

QString SectionKey(QByteArrayView name) {
    return IniFileSyntax::FoldedName(name);
}
QString SectionKey(const QString& name) {
    return name.trimmed().toLower();
}

NumberedKey SplitRecordKey(QByteArrayView key) {
    // The record keys are millions of a full log's lines: a word is tried only when its length
    // and first letter fit, its lengths taken once.
    static const auto kLengths = [] {
        std::array<qsizetype, kLogRecordKeys.size()> lengths{};
        for (size_t w = 0; w < lengths.size(); ++w)
            lengths[w] = qsizetype(std::strlen(kLogRecordKeys[w]));
        return lengths;
    }();
    qsizetype digits = key.size();
    while (digits > 0 && key[digits - 1] >= '0' && key[digits - 1] <= '9')
        --digits;
    if (digits == key.size() || digits == 0)
        return {};
    int w = -1;
    for (size_t i = 0; i < kLengths.size() && w < 0; ++i) {
        const char* word = kLogRecordKeys[i];
        if (kLengths[i] != digits || Lower(word[0]) != Lower(key[0]))
            continue;
        bool same = true;
        for (qsizetype c = 1; same && c < digits; ++c)
            same = word[c] == key[c] || Lower(word[c]) == Lower(key[c]);
        if (same)
            w = int(i);
    }
    if (w < 0)
        return {};
    const QByteArrayView number = key.sliced(digits);
    // "%d" writes no leading zeros, so "RtcTime07" is another key than "RtcTime7".
    if ((number.size() > 1 && number.front() == '0') || number.size() > 10)
        return {};
    uint64_t n = 0;
    for (char c : number)
        n = n * 10 + uint64_t(c - '0');
    if (n > 0xFFFFFFFFull)
        return {};
    return {w, uint32_t(n)};
}

QString ValueText(QByteArrayView value) {
    QString text = IniFileSyntax::Text(value);
    if (text.size() > IniFile::kMaxValueLength)
        text.truncate(IniFile::kMaxValueLength);
    return text;
}

QString SafeSectionName(const QString& name) {
    QString safe = name;
    for (QChar& c : safe) {
        if (c == u']' || c == u'=' || IsControl(c.unicode()))
            c = u'_';
    }
    safe = safe.trimmed();
    return safe.isEmpty() ? QStringLiteral("_") : safe;
}

QByteArray SafeValue(const QString& value) {
    bool control = false;
    for (QChar c : value)
        control = control || IsControl(c.unicode());
    QByteArray bytes;
    if (control) {
        QString safe = value;
        for (QChar& c : safe) {
            if (IsControl(c.unicode()))
                c = u'_';
        }
        bytes = safe.toUtf8();
    } else {
        bytes = value.toUtf8();
    }
    const bool blankEnds = !bytes.isEmpty() && (IsBlank(bytes.front()) || IsBlank(bytes.back()));
    const bool quoted = bytes.size() >= 2 && (bytes.front() == '"' || bytes.front() == '\'') &&
                        bytes.back() == bytes.front();
    if (blankEnds || quoted)
        bytes = '"' + bytes + '"';
    return bytes;
}

} // namespace LogFileSyntax
