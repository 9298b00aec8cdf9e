#pragma once

#include "RadioInfo.h"

#include <QString>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

// Turns the raw fields of a 64-byte record header into the texts the lists show, the filters
// compare and the recording files are named after.
class RecordDecoder {
  public:
    static constexpr size_t kHeaderSize = 64;

    RecordDecoder(RadioInfo::Family family, int type);
    explicit RecordDecoder(std::span<const uint8_t> radioInfo);

    RadioInfo::Family Family() const { return m_family; }
    bool IsStartValid(uint32_t start) const;

    QString GetRecordText(std::span<const uint8_t> header) const;
    QString GetTimeName(std::span<const uint8_t> header) const;
    QString GetDurationText(std::span<const uint8_t> header) const;
    uint64_t GetRecordLength(std::span<const uint8_t> header) const;
    int GetCallType(std::span<const uint8_t> header) const;
    QString GetDestinationId(std::span<const uint8_t> header) const;
    QString GetSourceId(std::span<const uint8_t> header) const;

  private:
    QString DecodeId(std::span<const uint8_t> header, size_t at) const;

    RadioInfo::Family m_family;
    RadioInfo::StartRange m_range;
};

uint64_t HexToInt64(const QString& text);
void SortAscending(std::vector<int32_t>& values, int first, int last);

// "20" followed by six numbers of at least two digits; shared by record and log time names.
QString FormatTimeName(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                       unsigned second);
