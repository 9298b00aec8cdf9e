#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

// Rows of a fixed number of text columns kept in one character arena, so that hundreds of
// thousands of list rows cost tens of megabytes rather than millions of separately allocated
// strings. Copies share the arena until one of them changes, so taking a snapshot of a full
// list costs nothing on the window's thread.
//
// Where texts end is kept per text. With a CellEnd narrower than 32 bits it is counted from the
// start of the text's row (one 32-bit start per row), which halves what a row of short texts
// costs besides its characters; a row then holds at most that type's largest value in
// characters, and a text that would go beyond is cut there.
template <int N, typename CellEnd = uint32_t> class TextTable {
  public:
    static constexpr int kColumns = N;
    using Row = std::array<QString, N>;

    size_t Size() const { return m_data->ends.size() / N; }
    bool Empty() const { return Size() == 0; }
    void Clear() { m_data = std::make_shared<Storage>(); }
    // Room for records rows of about charsPerRecord characters each, so appends never move.
    void Reserve(size_t records, size_t charsPerRecord) {
        Storage& d = Mutable();
        if constexpr (kPerRow)
            d.rowStarts.reserve(records);
        d.ends.reserve(records * N);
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
        const size_t length = BeginText(d, size_t(text.size()));
        d.chars.resize(at + length);
        for (size_t i = 0; i < length; ++i)
            d.chars[at + i] = char16_t(uchar(text[qsizetype(i)]));
        EndText(d);
    }
    void AppendFrom(const TextTable& other, size_t record) {
        const Storage& from = *other.m_data;
        Storage& d = Mutable();
        const size_t base = record * N;
        const size_t begin = Begin(from, base);
        const size_t end = End(from, base + N - 1);
        const size_t at = d.chars.size();
        d.chars.insert(d.chars.end(), from.chars.begin() + begin, from.chars.begin() + end);
        if constexpr (kPerRow) {
            d.rowStarts.push_back(uint32_t(at));
            d.ends.insert(d.ends.end(), from.ends.begin() + base, from.ends.begin() + base + N);
        } else {
            const uint32_t shift = uint32_t(at) - uint32_t(begin);
            for (size_t c = 0; c < N; ++c)
                d.ends.push_back(from.ends[base + c] + shift);
        }
    }
    // Every row of another table, in order.
    void AppendAll(const TextTable& other) {
        for (size_t r = 0; r < other.Size(); ++r)
            AppendFrom(other, r);
    }
    QStringView Text(size_t record, int column) const {
        const Storage& d = *m_data;
        const size_t i = record * N + size_t(column);
        const size_t begin = Begin(d, i);
        return QStringView(d.chars.data() + begin, qsizetype(End(d, i) - begin));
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
    static constexpr bool kPerRow = sizeof(CellEnd) < sizeof(uint32_t);
    static constexpr size_t kRowLimit = std::numeric_limits<CellEnd>::max();
    struct Storage {
        std::vector<char16_t> chars;
        std::vector<uint32_t> rowStarts; // where every row starts in chars, when kPerRow
        std::vector<CellEnd> ends;       // where every text ends: in its row, or in chars
    };
    Storage& Mutable() {
        if (m_data.use_count() > 1)
            m_data = std::make_shared<Storage>(*m_data);
        return *m_data;
    }
    // Where text i (counted over the rows, row by row) begins and ends in chars.
    static size_t Begin(const Storage& d, size_t i) {
        if constexpr (kPerRow)
            return d.rowStarts[i / N] + (i % N == 0 ? 0 : size_t(d.ends[i - 1]));
        else
            return i == 0 ? 0 : size_t(d.ends[i - 1]);
    }
    static size_t End(const Storage& d, size_t i) {
        if constexpr (kPerRow)
            return d.rowStarts[i / N] + size_t(d.ends[i]);
        else
            return size_t(d.ends[i]);
    }
    // Starts a text of length characters; returns how many of them its row has room for.
    static size_t BeginText(Storage& d, size_t length) {
        if constexpr (kPerRow) {
            if (d.ends.size() % N == 0)
                d.rowStarts.push_back(uint32_t(d.chars.size()));
            return std::min(length, kRowLimit - (d.chars.size() - d.rowStarts.back()));
        } else {
            return length;
        }
    }
    // Ends the text whose characters were appended last.
    static void EndText(Storage& d) {
        if constexpr (kPerRow)
            d.ends.push_back(CellEnd(d.chars.size() - d.rowStarts.back()));
        else
            d.ends.push_back(uint32_t(d.chars.size()));
    }
    static void AppendText(Storage& d, QStringView text) {
        const auto* data = reinterpret_cast<const char16_t*>(text.utf16());
        d.chars.insert(d.chars.end(), data, data + BeginText(d, size_t(text.size())));
        EndText(d);
    }

    std::shared_ptr<Storage> m_data = std::make_shared<Storage>();
};
