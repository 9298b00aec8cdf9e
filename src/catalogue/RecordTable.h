#pragma once

#include "TextTable.h"

// Column texts 1 to 8 of record-list rows (folder, text, time name, duration, direction,
// call type, destination ID, source ID); a full radio's catalogue of about 200,000 records
// costs a few dozen megabytes.
class RecordTable : public TextTable<8> {
  public:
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
    static constexpr size_t kCharsPerRecord = 96; // a typical row holds 70 to 90 characters

    RecordTable() = default;
    RecordTable(TextTable<8> rows) : TextTable<8>(std::move(rows)) {}

    void Reserve(size_t records) { TextTable<8>::Reserve(records, kCharsPerRecord); }
    RecordTable Select(const std::vector<uint32_t>& records) const {
        return TextTable<8>::Select(records, kCharsPerRecord);
    }
};
