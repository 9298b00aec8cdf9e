#include "LogFileSyntax.h"

#include "app/IniFile.h"

#include <array>
#include <charconv>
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
    // The record keys are millions of a full log's lines: the word's length and its first two
    // letters name the one word it can be, in a table made once.
    constexpr size_t kLongest = 16;
    auto at = [](qsizetype length, char first, char second) {
        return (size_t(length) * 32 + size_t(Lower(first) & 31)) * 32 + size_t(Lower(second) & 31);
    };
    static const auto kWords = [&] {
        std::array<int8_t, kLongest * 32 * 32> words;
        words.fill(-1);
        for (size_t w = 0; w < kLogRecordKeys.size(); ++w) {
            const char* word = kLogRecordKeys[w];
            words[at(qsizetype(std::strlen(word)), word[0], word[1])] = int8_t(w);
        }
        return words;
    }();
    qsizetype digits = key.size();
    while (digits > 0 && key[digits - 1] >= '0' && key[digits - 1] <= '9')
        --digits;
    if (digits == key.size() || digits < 2 || digits >= qsizetype(kLongest))
        return {};
    const int w = kWords[at(digits, key[0], key[1])];
    if (w < 0)
        return {};
    const char* word = kLogRecordKeys[size_t(w)];
    for (qsizetype c = 0; c < digits; ++c) {
        if (word[c] != key[c] && Lower(word[c]) != Lower(key[c]))
            return {};
    }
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

void RecordLines::Expect(int word, uint32_t number) {
    m_word = word;
    m_number = number;
    const char* w = kLogRecordKeys[size_t(word)];
    const size_t length = std::strlen(w);
    std::memcpy(m_prefix, w, length);
    char* end = std::to_chars(m_prefix + length, m_prefix + sizeof m_prefix - 1, number).ptr;
    *end++ = '=';
    m_length = end - m_prefix;
}

void RecordLines::After(const NumberedKey& k) {
    if (k.word < 0)
        return;
    if (k.word + 1 < int(kLogRecordKeys.size()))
        Expect(k.word + 1, *k.number);
    else if (*k.number < 0xFFFFFFFFu)
        Expect(0, *k.number + 1);
}

bool RecordLines::Expected(QByteArrayView line, NumberedKey& key, QByteArrayView& value) const {
    if (line.size() < m_length || std::memcmp(line.data(), m_prefix, size_t(m_length)) != 0)
        return false;
    const QByteArrayView v = line.sliced(m_length);
    // What Classify would trim or unquote.
    if (!v.isEmpty() && (IsBlank(v.front()) || IsBlank(v.back())))
        return false;
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return false;
    key = {m_word, m_number};
    value = v;
    return true;
}

bool RecordLines::Key(QByteArrayView line, NumberedKey& key, QByteArrayView& name,
                      QByteArrayView& value) {
    if (Expected(line, key, value)) {
        name = line.first(m_length - 1);
    } else {
        const Line l = Classify(line);
        if (l.kind != Line::Kind::Key)
            return false;
        key = SplitRecordKey(l.name);
        name = l.name;
        value = l.value;
    }
    After(key);
    return true;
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
