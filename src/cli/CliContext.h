#pragma once

#include "app/ProgramOptions.h"

#include <QString>
#include <QStringList>
#include <QTextStream>
#include <array>
#include <cstdint>
#include <vector>

// What every quorvane-cli command gets: the parsed options and the two output streams.
struct CliContext {
    ProgramOptions options;
    QString programDir; // exports, WAV files and logs
    QTextStream& out;
    QTextStream& err;
    QString sharedDir;        // installed language files, used when the program directory has none
    QString homeError;        // why the program directory could not be prepared
    bool traceFailed = false; // the transfer trace could not be written whole
    QString settingsDir;      // setting.ini and the user's own language files

    // Reads setting.ini and fixes the language file; prints the fixed message when missing, or
    // why the program directory could not be prepared.
    bool InitLanguage();
};

// A text from the radio or a file made safe to be one field of a tab-separated line: backslash,
// tab, carriage return and line feed become \\, \t, \r and \n, other control characters \xNN
// (two lower-case hexadecimal digits), so no text can start a line or add a field of its own.
QString EscapeField(QStringView text);
// The same appended to out, for lines built a piece at a time.
void AppendEscapedField(QString& out, QStringView text);

class CatalogueImage;
// The five information texts as "model", "mcu", "serial", "device" and "radio-id" lines.
void PrintInformation(QTextStream& out, const CatalogueImage& image);
void PrintInformation(QTextStream& out, const std::array<QString, 5>& texts);
// A 14-digit YYYYMMDDhhmmss time bound of the list filters.
bool ParseTimeName(const QString& text, uint64_t& value);

// The rows "N,M-K" names, counted from 1, as ticks over all rows; empty (with the reason in
// error) on a bad list.
std::vector<bool> ParseRows(const QString& rowList, int rowCount, QString* error);
