#pragma once

#include "catalogue/TextTable.h"

#include <array>

// Columns 1 to 14 of the operation log's record list: the folder name and the thirteen record
// texts. Column 0, the row number, is the row's position and is not stored. Its texts are at
// most a log file's 259 characters each, so a row's texts end within 16 bits of its start.
class LogTable : public TextTable<14, uint16_t> {
  public:
    enum Column {
        ColFolder,
        ColRtcTime,
        ColOperationStatus,
        ColGpsTime,
        ColKnobPosition,
        ColCallOperation,
        ColVolume,
        ColBattery,
        ColLongitude,
        ColLatitude,
        ColHeight,
        ColOldVolume,
        ColOldKnobPosition,
        ColOldRtcTime
    };
    static constexpr int kRecordTexts = 13;        // columns ColRtcTime to ColOldRtcTime
    static constexpr size_t kCharsPerRecord = 128; // a typical row holds 100 to 120 characters

    LogTable() = default;
    LogTable(TextTable<14, uint16_t> rows) : TextTable<14, uint16_t>(std::move(rows)) {}

    void Reserve(size_t records) { TextTable<14, uint16_t>::Reserve(records, kCharsPerRecord); }
    LogTable Select(const std::vector<uint32_t>& records) const {
        return TextTable<14, uint16_t>::Select(records, kCharsPerRecord);
    }
};

// The log file's record keys, in column order (ColRtcTime first); the record number follows.
inline constexpr std::array<const char*, LogTable::kRecordTexts> kLogRecordKeys = {
    "RtcTime",   "OperationStatus", "GpsTime",   "KnobPosition", "CallOperation",
    "Volume",    "Battery",         "Longitude", "Latitude",     "Height",
    "OldVolume", "OldKnobPosition", "OldRtcTime"};
