#pragma once

#include <QString>
#include <QStringView>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// Column texts 1 to 8 of record-list rows (folder, text, time name, duration, direction,
// call type, destination ID, source ID), kept in one character arena so that a full radio's
// catalogue of about 200,000 records costs a few dozen megabytes rather than millions of
// separately allocated strings. Copies share the arena until one of them changes, so taking a
// snapshot of a full list costs nothing on the window's thread.
class RecordTable {
  public:
    static constexpr int kColumns = 8;
    enum Column {
        ColFolder,
        ColText,
        ColTimeName,
        ColDuration,
        ColDirection,
        ColCallType,
        ColDestination,
        ColSource
    };
    using Row = std::array<QString, kColumns>;

    size_t Size() const { return (m_data->offsets.size() - 1) / kColumns; }
    bool Empty() const { return Size() == 0; }
    void Clear();
    void Reserve(size_t records);

    void Append(const Row& row);
    void AppendFrom(const RecordTable& other, size_t record);
    QStringView Text(size_t record, int column) const;
    Row GetRow(size_t record) const;

    RecordTable Select(const std::vector<uint32_t>& records) const;

  private:
    struct Storage {
        std::vector<char16_t> chars;
        std::vector<uint32_t> offsets{0}; // start of every text, plus the end of the last
    };
    Storage& Mutable();

    std::shared_ptr<Storage> m_data = std::make_shared<Storage>();
};
