#include "LogFileReader.h"

#include "LogFileSyntax.h"
#include "LogImage.h"
#include "app/IniFile.h"
#include "app/RegularFile.h"

#include <algorithm>

using namespace LogFileSyntax;

bool LogFileReader::Open(const QString& path, QString* problem) {
    m_sections.clear();
    m_keys.clear();
    QByteArray bytes;
    if (!ReadRegularFile(path, LogLayout::kMaxFileBytes, bytes, problem))
        return false;
    m_content = ToUtf8(std::move(bytes));
    // One pass finds where each section starts; its keys are read when asked for.
    QString current;
    bool inSection = false;
    qsizetype pos = 0;
    const qsizetype size = m_content.size();
    while (pos < size) {
        qsizetype end = m_content.indexOf('\n', pos);
        if (end < 0)
            end = size;
        const char* p = m_content.constData() + pos;
        const char* e = m_content.constData() + end;
        // The blanks the line syntax trims, so that this and the writer see the same sections.
        while (p < e && (*p == ' ' || (*p >= '\t' && *p <= '\r' && *p != '\n')))
            ++p;
        if (p < e && *p == '[') {
            const Line line = Classify(QByteArrayView(m_content).sliced(pos, end - pos));
            if (inSection)
                m_sections[current].end = pos;
            current = SectionKey(line.name);
            inSection = !m_sections.contains(current);
            if (inSection)
                m_sections.insert(current, Range{end, size});
        }
        pos = end + 1;
    }
    if (inSection)
        m_sections[current].end = size;
    return true;
}

bool LogFileReader::IsEmpty() const {
    return std::all_of(m_content.begin(), m_content.end(),
                       [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

bool LogFileReader::HasSection(const QString& section) const {
    return m_sections.contains(SectionKey(section));
}

template <typename F> void LogFileReader::ForEachKey(const Range& range, F&& f) const {
    qsizetype pos = std::min(range.begin + 1, range.end);
    while (pos < range.end) {
        qsizetype end = m_content.indexOf('\n', pos);
        if (end < 0 || end > range.end)
            end = range.end;
        const Line line = Classify(QByteArrayView(m_content).sliced(pos, end - pos));
        if (line.kind == Line::Kind::Key)
            f(line);
        pos = end + 1;
    }
}

const QHash<QByteArray, QByteArrayView>& LogFileReader::Keys(const QString& section) const {
    const QString name = SectionKey(section);
    if (const auto it = m_keys.constFind(name); it != m_keys.constEnd())
        return *it;
    QHash<QByteArray, QByteArrayView> keys;
    if (const auto range = m_sections.constFind(name); range != m_sections.constEnd()) {
        ForEachKey(*range, [&](const Line& line) {
            const QByteArray lower = line.name.toByteArray().toLower();
            if (!keys.contains(lower))
                keys.insert(lower, line.value);
        });
    }
    return *m_keys.insert(name, std::move(keys));
}

QString LogFileReader::GetString(const QString& section, const QString& key) const {
    const auto& keys = Keys(section);
    const auto it = keys.constFind(key.trimmed().toUtf8().toLower());
    return it == keys.constEnd() ? QString() : ValueText(*it);
}

int LogFileReader::GetInt(const QString& section, const QString& key) const {
    const QString text = GetString(section, key);
    return text.isEmpty() ? 0 : ParseProfileInt(text);
}

LogFileReader::FolderRecords LogFileReader::Folder(const QString& section, uint32_t limit) const {
    FolderRecords records;
    const auto range = m_sections.constFind(SectionKey(section));
    if (range == m_sections.constEnd())
        return records;
    ForEachKey(*range, [&](const Line& line) {
        const NumberedKey k = SplitRecordKey(line.name);
        if (k.word < 0 || *k.number >= limit)
            return;
        auto& values = records.m_values[size_t(k.word)];
        if (values.size() <= *k.number)
            values.resize(size_t(*k.number) + 1);
        // A key's value is a view into the file, never null, so a null entry is a key not met
        // yet: the first of repeated keys wins.
        if (values[*k.number].isNull())
            values[*k.number] = line.value;
    });
    return records;
}

void LogFileReader::FolderRecords::Texts(uint32_t j,
                                         std::array<QString, LogTable::kRecordTexts>& out) const {
    for (size_t w = 0; w < out.size(); ++w) {
        const auto& values = m_values[w];
        out[w] = j < values.size() ? ValueText(values[j]) : QString();
    }
}

void LogFileReader::FolderRecords::AppendTexts(uint32_t j, LogTable& rows) const {
    for (const auto& values : m_values) {
        const QByteArrayView value = j < values.size() ? values[j] : QByteArrayView();
        // ASCII needs no decoding: the text is the bytes, cut as ValueText cuts it.
        bool ascii = true;
        for (char c : value)
            ascii = ascii && uchar(c) < 0x80;
        if (ascii)
            rows.AppendLatin1Cell(
                value.first(std::min(value.size(), qsizetype(IniFile::kMaxValueLength))));
        else
            rows.AppendCell(ValueText(value));
    }
}
