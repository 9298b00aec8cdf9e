#pragma once

#include "LogTable.h"
#include "app/IniFileSyntax.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <optional>

// The log file's initialisation-file syntax at byte level, shared by its writer and reader so
// that both split lines, match names and quote values the same way. A full log is millions of
// lines, too many to hold as separate strings.
namespace LogFileSyntax {

// The line syntax and byte-order-mark decoding are the settings files' own (ASCII blanks).
using Line = IniFileSyntax::Line;
inline Line Classify(QByteArrayView text) {
    return IniFileSyntax::Classify(text, IniFileSyntax::Blanks::Ascii);
}
using IniFileSyntax::ToUtf8;

// Section names match without regard to case.
QString SectionKey(QByteArrayView name);
QString SectionKey(const QString& name);

// A record key: a word of kLogRecordKeys and a record number, as "RtcTime12"; words match
// without regard to case, numbers only in the form "%d" writes them.
struct NumberedKey {
    int word = -1; // index in kLogRecordKeys, -1 when the key is no record key
    std::optional<uint32_t> number;
};
// The word and record number of a record key, or word -1.
NumberedKey SplitRecordKey(QByteArrayView key);

// The record lines of a folder section as the writer writes them, one word after another and
// record after record, are recognised without taking the line apart: the next line is expected
// to be exactly "<word><number>=<value>" with a value that has nothing to trim. Any other line
// goes the general way (Classify, SplitRecordKey) and the expectation follows what it found.
class RecordLines {
  public:
    RecordLines() { Expect(0, 0); }
    // The key and value of a line when it is the line expected; false otherwise.
    bool Expected(QByteArrayView line, NumberedKey& key, QByteArrayView& value) const;
    // Expects the line after record key k.
    void After(const NumberedKey& k);
    // The classified key line, by either way: the record key (word -1 for another key) and the
    // value. False for a line that is no key.
    bool Key(QByteArrayView line, NumberedKey& key, QByteArrayView& name, QByteArrayView& value);

  private:
    void Expect(int word, uint32_t number);
    int m_word = 0;
    uint32_t m_number = 0;
    char m_prefix[32] = {};
    qsizetype m_length = 0;
};

// A value as the platform reads it back: at most 259 characters.
QString ValueText(QByteArrayView value);

// Names from the radio or a file become section names that cannot end the header early, start
// a key or break the line: ']', '=', and control characters become '_'; blanks at either end are
// dropped, and an empty name becomes "_". Ordinary names stay as they are.
QString SafeSectionName(const QString& name);
// A value that reads back as written: control characters (line breaks among them) become '_',
// and a value with blanks at either end, or quotes around it, is put in double quotes.
QByteArray SafeValue(const QString& value);

} // namespace LogFileSyntax
