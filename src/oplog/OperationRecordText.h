#pragma once

#include "LogTable.h"

#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>

class CLoadLanguage;

// The readable report of an operation log: the radio's information between two rows of
// asterisks, then one line per record list row with its display time and a short description.
namespace OperationRecordText {

// 20YYMMDDhhmmss as YYYY-MM-DD hh:mm:ss. A shorter text gets the separators that fall beyond
// its end appended; an empty text stays empty.
QString DisplayTime(const QString& timeText);

// The index of the last "OperationStatus" entry equal to the status text; -1 when none is.
int StatusIndex(const QString& statusText, const QStringList& statuses);

// The description after the display time (columns of LogTable).
QString Description(const LogTable& rows, size_t row, const QStringList& statuses);

struct Header {
    std::array<QString, 5> labels; // model, MCU version, serial no., device ID, radio ID
    std::array<QString, 5> values;
    // The labels as the language file names them (the window passes its own label texts).
    static std::array<QString, 5> LanguageLabels(const CLoadLanguage& language);
};

// The whole report, each line ending in "\n".
QString Build(const Header& header, const LogTable& rows, const QStringList& statuses);

// Writes the report as GBK with CR LF line ends, replacing an existing file. Returns an empty
// text, or why it could not be written.
QString Write(const QString& path, const QString& text);

// Build and Write in one, a piece at a time: the whole text is never held, however many rows.
QString WriteReport(const QString& path, const Header& header, const LogTable& rows,
                    const QStringList& statuses);

// Reads any text file for display: UTF-8 when it starts with a byte-order mark, otherwise GBK;
// each line is followed by CR LF. Empty optional when it cannot be opened or when stop()
// turned true before a line was added.
std::optional<QString> Read(const QString& path, const std::function<bool()>& stop);

} // namespace OperationRecordText
