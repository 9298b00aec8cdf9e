#include "IniFile.h"

#include "IniFileSyntax.h"
#include "RegularFile.h"

#include "AtomicFile.h"

#include <QFile>
#include <limits>

void IniFile::Parse(const QByteArray& bytes) {
    using namespace IniFileSyntax;
    m_sections.clear();
    m_sectionIndex.clear();
    m_sections.push_back(Section{});
    m_content = ToUtf8(bytes);
    // The lines point into the content, which must live as long as this object: bytes that only
    // borrow their memory (QByteArray::fromRawData) are copied.
    if (!m_content.isEmpty() && !m_content.data_ptr().isMutable())
        m_content.detach();
    m_newline = m_content.contains("\r\n") ? QStringLiteral("\r\n") : QStringLiteral("\n");

    ForEachLine(m_content, [&](QByteArrayView raw) {
        const IniFileSyntax::Line parsed = Classify(raw, Blanks::Unicode);
        IniFile::Line line;
        line.raw = ExtentOf(raw);
        if (parsed.kind == IniFileSyntax::Line::Kind::Section) {
            Section section;
            section.nameLower = FoldedName(parsed.name);
            section.lines.push_back(line);
            if (!m_sectionIndex.contains(section.nameLower))
                m_sectionIndex.insert(section.nameLower, int(m_sections.size()));
            m_sections.push_back(std::move(section));
            return;
        }
        Section& current = m_sections.back();
        if (&current != &m_sections.front() && parsed.kind == IniFileSyntax::Line::Kind::Key) {
            line.value = ExtentOf(parsed.value);
            const QString keyLower = FoldedName(parsed.name);
            if (!current.keys.contains(keyLower))
                current.keys.insert(keyLower, int(current.lines.size()));
        }
        current.lines.push_back(line);
    });
}

IniFile::Extent IniFile::ExtentOf(QByteArrayView part) const {
    if (part.isEmpty())
        return {};
    return {qsizetype(part.data() - m_content.constData()), part.size()};
}

QString IniFile::TextOf(const Line& line) const {
    if (line.written)
        return line.writtenText;
    return IniFileSyntax::Text(QByteArrayView(m_content).sliced(line.raw.begin, line.raw.length));
}

QString IniFile::ValueOf(const Line& line) const {
    if (line.written)
        return line.writtenValue;
    return IniFileSyntax::Text(
        QByteArrayView(m_content).sliced(line.value.begin, line.value.length));
}

bool IniFile::Load(const QString& path) {
    QByteArray bytes;
    const bool read = ReadRegularFile(path, std::numeric_limits<int64_t>::max(), bytes);
    Parse(bytes);
    return read;
}

QByteArray IniFile::Serialize() const {
    QString out;
    for (const Section& section : m_sections) {
        for (const Line& line : section.lines) {
            out += TextOf(line);
            out += m_newline;
        }
    }
    return out.toUtf8();
}

bool IniFile::Save(const QString& path, QString* error) const {
    return AtomicFile::WriteWhole(path, Serialize(), error);
}

const IniFile::Line* IniFile::Find(const QString& section, const QString& key) const {
    const auto s = m_sectionIndex.constFind(section.trimmed().toLower());
    if (s == m_sectionIndex.constEnd())
        return nullptr;
    const Section& sec = m_sections[size_t(*s)];
    const auto k = sec.keys.constFind(key.trimmed().toLower());
    if (k == sec.keys.constEnd())
        return nullptr;
    return &sec.lines[size_t(*k)];
}

bool IniFile::Contains(const QString& section, const QString& key) const {
    return Find(section, key) != nullptr;
}

bool IniFile::ContainsSection(const QString& section) const {
    return m_sectionIndex.contains(section.trimmed().toLower());
}

QString IniFile::GetString(const QString& section, const QString& key,
                           const QString& defaultValue) const {
    const Line* line = Find(section, key);
    return (line ? ValueOf(*line) : defaultValue).left(kMaxValueLength);
}

int IniFile::GetInt(const QString& section, const QString& key, int defaultValue) const {
    const Line* line = Find(section, key);
    if (!line || (line->written ? line->writtenValue.isEmpty() : line->value.length == 0))
        return defaultValue;
    return ParseProfileInt(ValueOf(*line));
}

IniFile::Section& IniFile::SectionFor(const QString& section) {
    if (m_sections.empty())
        m_sections.push_back(Section{});
    const QString lower = section.trimmed().toLower();
    const auto it = m_sectionIndex.constFind(lower);
    if (it != m_sectionIndex.constEnd())
        return m_sections[size_t(*it)];
    Section created;
    created.nameLower = lower;
    created.lines.push_back(
        Line{{}, {}, true, QLatin1Char('[') + section.trimmed() + QLatin1Char(']'), {}});
    m_sectionIndex.insert(lower, int(m_sections.size()));
    m_sections.push_back(std::move(created));
    return m_sections.back();
}

void IniFile::SetString(const QString& section, const QString& key, const QString& value) {
    Section& sec = SectionFor(section);
    const QString keyTrimmed = key.trimmed();
    const QString lower = keyTrimmed.toLower();
    const auto it = sec.keys.constFind(lower);
    if (it != sec.keys.constEnd()) {
        Line& line = sec.lines[size_t(*it)];
        const QString text = TextOf(line);
        const qsizetype eq = text.indexOf(u'=');
        line.writtenText = text.left(eq).trimmed() + QLatin1Char('=') + value;
        line.writtenValue = value;
        line.written = true;
        return;
    }
    // Append after the section's last non-blank line, so blank separators stay between sections.
    size_t insertAt = sec.lines.size();
    while (insertAt > 1 && TextOf(sec.lines[insertAt - 1]).trimmed().isEmpty())
        --insertAt;
    sec.lines.insert(sec.lines.begin() + qsizetype(insertAt),
                     Line{{}, {}, true, keyTrimmed + QLatin1Char('=') + value, value});
    // Only blank lines follow the insertion point, so no recorded key index moves.
    sec.keys.insert(lower, int(insertAt));
}

int ParseProfileInt(const QString& text) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    int base = 10;
    if (i + 1 < n && text[i] == u'0') {
        const QChar p = text[i + 1].toLower();
        if (p == u'x')
            base = 16;
        else if (p == u'o')
            base = 8;
        else if (p == u'b')
            base = 2;
        if (base != 10)
            i += 2;
    }
    quint64 value = 0;
    for (; i < n; ++i) {
        const int digit = QChar(text[i]).isDigit() && text[i].unicode() < 128
                              ? text[i].unicode() - '0'
                          : (text[i].toLower() >= u'a' && text[i].toLower() <= u'f')
                              ? text[i].toLower().unicode() - 'a' + 10
                              : 99;
        if (digit >= base)
            break;
        value = value * quint64(base) + quint64(digit);
        if (value > 0xFFFFFFFFull)
            value &= 0xFFFFFFFFull; // wraps like the 32-bit platform reader
    }
    // Negation and the sign are taken modulo 2^32, as the platform's unsigned arithmetic does.
    const quint32 bits = negative ? quint32(0) - quint32(value) : quint32(value);
    const qint32 result = qint32(bits);
    return result < 0 ? 0 : result;
}

QString GetPrivateProfileString(const QString& section, const QString& key,
                                const QString& defaultValue, const QString& path) {
    return IniFile(path).GetString(section, key, defaultValue);
}

int GetPrivateProfileInt(const QString& section, const QString& key, int defaultValue,
                         const QString& path) {
    return IniFile(path).GetInt(section, key, defaultValue);
}

bool WritePrivateProfileString(const QString& section, const QString& key, const QString& value,
                               const QString& path) {
    IniFile file;
    file.Load(path);
    file.SetString(section, key, value);
    return file.Save(path);
}
