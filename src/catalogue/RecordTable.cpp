#include "RecordTable.h"

void RecordTable::Clear() {
    m_chars.clear();
    m_offsets.assign(1, 0);
}

void RecordTable::Reserve(size_t records) {
    m_offsets.reserve(records * kColumns + 1);
    m_chars.reserve(records * 96); // a typical row holds 70 to 90 characters
}

void RecordTable::Append(const Row& row) {
    for (const QString& text : row) {
        const auto* data = reinterpret_cast<const char16_t*>(text.utf16());
        m_chars.insert(m_chars.end(), data, data + text.size());
        m_offsets.push_back(uint32_t(m_chars.size()));
    }
}

void RecordTable::AppendFrom(const RecordTable& other, size_t record) {
    const size_t base = record * kColumns;
    const uint32_t begin = other.m_offsets[base];
    const uint32_t end = other.m_offsets[base + kColumns];
    const uint32_t shift = uint32_t(m_chars.size()) - begin;
    m_chars.insert(m_chars.end(), other.m_chars.begin() + begin, other.m_chars.begin() + end);
    for (int c = 1; c <= kColumns; ++c)
        m_offsets.push_back(other.m_offsets[base + size_t(c)] + shift);
}

QStringView RecordTable::Text(size_t record, int column) const {
    const size_t i = record * kColumns + size_t(column);
    return QStringView(m_chars.data() + m_offsets[i], qsizetype(m_offsets[i + 1] - m_offsets[i]));
}

RecordTable::Row RecordTable::GetRow(size_t record) const {
    Row row;
    for (int c = 0; c < kColumns; ++c)
        row[size_t(c)] = Text(record, c).toString();
    return row;
}

RecordTable RecordTable::Select(const std::vector<uint32_t>& records) const {
    RecordTable out;
    out.Reserve(records.size());
    for (uint32_t r : records)
        out.AppendFrom(*this, r);
    return out;
}
