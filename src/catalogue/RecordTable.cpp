#include "RecordTable.h"

RecordTable::Storage& RecordTable::Mutable() {
    if (m_data.use_count() > 1)
        m_data = std::make_shared<Storage>(*m_data);
    return *m_data;
}

void RecordTable::Clear() {
    m_data = std::make_shared<Storage>();
}

void RecordTable::Reserve(size_t records) {
    Storage& d = Mutable();
    d.offsets.reserve(records * kColumns + 1);
    d.chars.reserve(records * 96); // a typical row holds 70 to 90 characters
}

void RecordTable::Append(const Row& row) {
    Storage& d = Mutable();
    for (const QString& text : row) {
        const auto* data = reinterpret_cast<const char16_t*>(text.utf16());
        d.chars.insert(d.chars.end(), data, data + text.size());
        d.offsets.push_back(uint32_t(d.chars.size()));
    }
}

void RecordTable::AppendFrom(const RecordTable& other, size_t record) {
    const Storage& from = *other.m_data;
    Storage& d = Mutable();
    const size_t base = record * kColumns;
    const uint32_t begin = from.offsets[base];
    const uint32_t end = from.offsets[base + kColumns];
    const uint32_t shift = uint32_t(d.chars.size()) - begin;
    d.chars.insert(d.chars.end(), from.chars.begin() + begin, from.chars.begin() + end);
    for (int c = 1; c <= kColumns; ++c)
        d.offsets.push_back(from.offsets[base + size_t(c)] + shift);
}

QStringView RecordTable::Text(size_t record, int column) const {
    const Storage& d = *m_data;
    const size_t i = record * kColumns + size_t(column);
    return QStringView(d.chars.data() + d.offsets[i], qsizetype(d.offsets[i + 1] - d.offsets[i]));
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
