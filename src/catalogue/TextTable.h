#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// Rows of a fixed number of text columns kept in one character arena, so that hundreds of
// thousands of list rows cost tens of megabytes rather than millions of separately allocated
// strings. Copies share the arena until one of them changes, so taking a snapshot of a full
// list costs nothing on the window's thread.
template <int N> class TextTable {
  public:
    static constexpr int kColumns = N;
    using Row = std::array<QString, N>;

    size_t Size() const { return (m_data->offsets.size() - 1) / N; }
    bool Empty() const { return Size() == 0; }
    void Clear() { m_data = std::make_shared<Storage>(); }
    // Room for records rows of about charsPerRecord characters each, so appends never move.
    void Reserve(size_t records, size_t charsPerRecord) {
        Storage& d = Mutable();
        d.offsets.reserve(records * N + 1);
        d.chars.reserve(records * charsPerRecord);
    }

    void Append(const Row& row) {
        Storage& d = Mutable();
        for (const QString& text : row)
            AppendText(d, text);
    }
    // Appends one text to the row being built; a row is complete after N texts.
    void AppendCell(QStringView text) { AppendText(Mutable(), text); }
    // The same for a text of Latin-1 bytes (numbers and times, most of a list), which needs no
    // string of its own on the way.
    void AppendLatin1Cell(QByteArrayView text) {
        Storage& d = Mutable();
        const size_t at = d.chars.size();
        d.chars.resize(at + size_t(text.size()));
        for (qsizetype i = 0; i < text.size(); ++i)
            d.chars[at + size_t(i)] = char16_t(uchar(text[i]));
        d.offsets.push_back(uint32_t(d.chars.size()));
    }
    void AppendFrom(const TextTable& other, size_t record) {
        const Storage& from = *other.m_data;
        Storage& d = Mutable();
        const size_t base = record * N;
        const uint32_t begin = from.offsets[base];
        const uint32_t end = from.offsets[base + N];
        const uint32_t shift = uint32_t(d.chars.size()) - begin;
        d.chars.insert(d.chars.end(), from.chars.begin() + begin, from.chars.begin() + end);
        for (int c = 1; c <= N; ++c)
            d.offsets.push_back(from.offsets[base + size_t(c)] + shift);
    }
    // Every row of another table, in order.
    void AppendAll(const TextTable& other) {
        for (size_t r = 0; r < other.Size(); ++r)
            AppendFrom(other, r);
    }
    QStringView Text(size_t record, int column) const {
        const Storage& d = *m_data;
        const size_t i = record * N + size_t(column);
        return QStringView(d.chars.data() + d.offsets[i],
                           qsizetype(d.offsets[i + 1] - d.offsets[i]));
    }
    Row GetRow(size_t record) const {
        Row row;
        for (int c = 0; c < N; ++c)
            row[size_t(c)] = Text(record, c).toString();
        return row;
    }
    TextTable Select(const std::vector<uint32_t>& records, size_t charsPerRecord) const {
        TextTable out;
        out.Reserve(records.size(), charsPerRecord);
        for (uint32_t r : records)
            out.AppendFrom(*this, r);
        return out;
    }

  private:
    struct Storage {
        std::vector<char16_t> chars;
        std::vector<uint32_t> offsets{0}; // start of every text, plus the end of the last
    };
    Storage& Mutable() {
        if (m_data.use_count() > 1)
            m_data = std::make_shared<Storage>(*m_data);
        return *m_data;
    }
    static void AppendText(Storage& d, QStringView text) {
        const auto* data = reinterpret_cast<const char16_t*>(text.utf16());
        d.chars.insert(d.chars.end(), data, data + text.size());
        d.offsets.push_back(uint32_t(d.chars.size()));
    }

    std::shared_ptr<Storage> m_data = std::make_shared<Storage>();
};
