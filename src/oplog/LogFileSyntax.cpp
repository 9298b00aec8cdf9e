#include "LogFileSyntax.h"

#include "app/IniFile.h"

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

NumberedKey SplitKey(QByteArrayView key, std::span<const char* const> words) {
    qsizetype digits = key.size();
    while (digits > 0 && key[digits - 1] >= '0' && key[digits - 1] <= '9')
        --digits;
    const QByteArrayView word = key.first(digits);
    const QByteArrayView number = key.sliced(digits);
    NumberedKey result;
    for (size_t w = 0; w < words.size() && result.word < 0; ++w) {
        // The first letter rules most words out before their length is taken: millions of
        // keys in a full log.
        if (word.isEmpty() ? words[w][0] != '\0' : Lower(words[w][0]) != Lower(word[0]))
            continue;
        const QByteArrayView candidate(words[w]);
        if (candidate.size() != word.size())
            continue;
        bool same = true;
        for (qsizetype i = 0; same && i < word.size(); ++i)
            same = Lower(word[i]) == Lower(candidate[i]);
        if (same)
            result.word = int(w);
    }
    if (result.word < 0 || number.isEmpty())
        return result;
    // "%d" writes no leading zeros, so "RtcTime07" is another key than "RtcTime7".
    if ((number.size() > 1 && number.front() == '0') || number.size() > 10)
        return {};
    uint64_t n = 0;
    for (char c : number)
        n = n * 10 + uint64_t(c - '0');
    if (n > 0xFFFFFFFFull)
        return {};
    result.number = uint32_t(n);
    return result;
}

NumberedKey SplitRecordKey(QByteArrayView key) {
    NumberedKey k = SplitKey(key, kLogRecordKeys);
    if (!k.number)
        k.word = -1;
    return k;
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
