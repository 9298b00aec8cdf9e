#pragma once

#include "LogTable.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

class CLoadLanguage;

// The thirteen display texts of a 64-byte operation log record. The texts are all the system
// keeps of a record once it has left the radio: the list, the log file, the filters, the report
// and the GPS replay read them back.
namespace LogRecord {

inline constexpr size_t kSize = 64;

// The language-file texts the decoders use, looked up once per read or open rather than once
// per cell: "OperationStatus" 0 to 9, "CallOperation" 0 to 5, "Battery" 0 to 5 and "IDS_NONE".
struct Texts {
    std::array<QString, 10> status;
    std::array<QString, 6> callOperation;
    std::array<QString, 6> battery;
    QString none;

    static Texts FromLanguage(const CLoadLanguage& language);
};

QString GetRtcTimeText(std::span<const uint8_t> record);
QString GetGpsTimeText(std::span<const uint8_t> record);
QString GetOldRtcTimeText(std::span<const uint8_t> record);
QString GetOperationStatusText(std::span<const uint8_t> record, const Texts& texts);
QString GetCallOperationText(std::span<const uint8_t> record, const Texts& texts);
QString GetBatteryText(std::span<const uint8_t> record, const Texts& texts);
QString GetKnobPositionText(std::span<const uint8_t> record, const Texts& texts);
QString GetOldKnobPositionText(std::span<const uint8_t> record, const Texts& texts);
QString GetVolumeText(std::span<const uint8_t> record, const Texts& texts);
QString GetOldVolumeText(std::span<const uint8_t> record, const Texts& texts);
QString GetLongitudeText(std::span<const uint8_t> record, const Texts& texts);
QString GetLatitudeText(std::span<const uint8_t> record, const Texts& texts);
QString GetHeightText(std::span<const uint8_t> record, const Texts& texts);

// The thirteen texts in column order (RtcTime first).
std::array<QString, LogTable::kRecordTexts> RecordTexts(std::span<const uint8_t> record,
                                                        const Texts& texts);

// Records decoded straight to bytes, for the read of a full log: the thirteen values as the log
// file holds them (UTF-8, made safe as values) and the record list's row, the same texts as
// RecordTexts gives, with no string made per text.
class Cells {
  public:
    explicit Cells(const Texts& texts);
    void Decode(std::span<const uint8_t> record);
    const std::array<QByteArrayView, LogTable::kRecordTexts>& Values() const { return m_values; }
    // Appends the list's row: the folder name, then the thirteen texts.
    void AppendRow(LogTable& rows, const QString& folderName) const;

  private:
    // The language's texts in one list: status 0-9, call operation 0-5, battery 0-5, none.
    static constexpr int kCall = 10, kBattery = 16, kNone = 22;
    std::vector<QString> m_shown;
    std::vector<QByteArray> m_safe;
    std::array<int, LogTable::kRecordTexts> m_language{}; // index in the lists, or -1: a number
    std::array<QByteArrayView, LogTable::kRecordTexts> m_values;
    std::array<char, 160> m_digits{};
};

} // namespace LogRecord

// Appends one record-list row: the folder name, then the thirteen texts of the record.
void AddRecordRow(LogTable& rows, const QString& folderName, std::span<const uint8_t> record,
                  const LogRecord::Texts& texts);
// The same row from texts already decoded.
void AddRecordRow(LogTable& rows, const QString& folderName,
                  const std::array<QString, LogTable::kRecordTexts>& texts);
