#include "LogFileReader.h"

#include "LogFileSyntax.h"
#include "LogImage.h"
#include "app/IniFile.h"
#include "app/IniFileSyntax.h"

#include <algorithm>

using namespace LogFileSyntax;

namespace {

bool IsBlankText(QByteArrayView text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

} // namespace

bool LogFileReader::Open(const QString& path, QString* problem) {
    m_sections.clear();
    m_keys.clear();
    m_empty = true;
    if (!m_text.Open(path, LogLayout::kMaxFileBytes, problem))
        return false;
    // One pass finds where each section starts; its keys are read when asked for.
    QString current;
    bool inSection = false;
    const int64_t size = m_text.Size();
    const bool read = m_text.ForEachLine(0, size, [&](int64_t start, QByteArrayView line) {
        m_empty = m_empty && IsBlankText(line);
        // The blanks the line syntax trims, so that this and the writer see the same sections.
        const QByteArrayView t = IniFileSyntax::Trim(line);
        if (t.isEmpty() || t.front() != '[')
            return;
        if (inSection)
            m_sections[current].end = start;
        current = SectionKey(Classify(line).name);
        inSection = !m_sections.contains(current);
        if (inSection)
            m_sections.insert(current,
                              Range{std::min<int64_t>(start + line.size() + 1, size), size});
    });
    if (!read) {
        if (problem)
            *problem = m_text.errorString();
        return false;
    }
    if (inSection)
        m_sections[current].end = size;
    return true;
}

bool LogFileReader::IsEmpty() const {
    return m_empty;
}

bool LogFileReader::HasSection(const QString& section) const {
    return m_sections.contains(SectionKey(section));
}

const QHash<QByteArray, QByteArray>& LogFileReader::Keys(const QString& section) const {
    const QString name = SectionKey(section);
    if (const auto it = m_keys.constFind(name); it != m_keys.constEnd())
        return *it;
    QHash<QByteArray, QByteArray> keys;
    if (const auto range = m_sections.constFind(name); range != m_sections.constEnd()) {
        // A section that cannot be read again has no keys, as a missing one.
        m_text.ForEachLine(range->begin, range->end, [&](int64_t, QByteArrayView text) {
            const Line line = Classify(text);
            if (line.kind != Line::Kind::Key)
                return;
            const QByteArray lower = line.name.toByteArray().toLower();
            if (!keys.contains(lower))
                keys.insert(lower, line.value.toByteArray());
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

bool LogFileReader::Folder(const QString& section, uint32_t limit, FolderRecords& records) const {
    records = FolderRecords();
    const auto range = m_sections.constFind(SectionKey(section));
    if (range == m_sections.constEnd())
        return true;
    if (!m_text.Read(range->begin, range->end - range->begin, records.m_text))
        return false;
    const QByteArray& content = records.m_text;
    RecordLines lines;
    qsizetype pos = 0;
    while (pos < content.size()) {
        qsizetype end = content.indexOf('\n', pos);
        if (end < 0)
            end = content.size();
        QByteArrayView text = QByteArrayView(content).sliced(pos, end - pos);
        pos = end + 1;
        if (text.endsWith('\r')) // trimmed as a blank anyway
            text.chop(1);
        NumberedKey k;
        QByteArrayView name, value;
        if (!lines.Key(text, k, name, value) || k.word < 0 || *k.number >= limit)
            continue;
        auto& values = records.m_values[size_t(k.word)];
        if (values.size() <= *k.number)
            values.resize(size_t(*k.number) + 1);
        // A key's value is a view into the file, never null, so a null entry is a key not met
        // yet: the first of repeated keys wins.
        if (values[*k.number].isNull())
            values[*k.number] = value;
    }
    return true;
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
