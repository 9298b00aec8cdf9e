#include "app/IniFileSyntax.h"
#include "app/IniFile.h"
#include "oplog/LogFileSyntax.h"

#include <gtest/gtest.h>

using namespace IniFileSyntax;

TEST(IniFileSyntax, LinesAsTheSettingsAndTheLogFileReadThem) {
    struct Case {
        QByteArray text;
        Line::Kind kind;
        QByteArray name, value;        // with ASCII blanks trimmed (the log file)
        QByteArray unicodeValue = "-"; // with every space trimmed (settings), "-": as value
    };
    const Case cases[] = {
        {"[Setup]", Line::Kind::Section, "Setup", ""},
        {"  [ Setup ] tail", Line::Kind::Section, "Setup", ""},
        {"[open", Line::Kind::Section, "open", ""},
        {"key = value ", Line::Kind::Key, "key", "value"},
        {"key=\"  quoted  \"", Line::Kind::Key, "key", "  quoted  "},
        {"key='x'", Line::Kind::Key, "key", "x"},
        {"key=\"x'", Line::Kind::Key, "key", "\"x'"},
        {"\r\tkey=v\r", Line::Kind::Key, "key", "v"},
        {"; key=v", Line::Kind::Other, "", ""},
        {"=v", Line::Kind::Other, "", ""},
        {"  =v", Line::Kind::Other, "", ""},
        {"no equals", Line::Kind::Other, "", ""},
        // An ideographic space (U+3000) and a no-break space (U+00A0) end a setting's value,
        // but are kept in the log file, whose writer quotes only ASCII blanks.
        {"k=\xE5\xBC\x80\xE6\x9C\xBA\xE3\x80\x80", Line::Kind::Key, "k",
         "\xE5\xBC\x80\xE6\x9C\xBA\xE3\x80\x80", "\xE5\xBC\x80\xE6\x9C\xBA"},
        {"k=\xC2\xA0v", Line::Kind::Key, "k", "\xC2\xA0v", "v"},
        // Bytes that are no space, or no UTF-8 at all, stay.
        {"k=\xE3\x80", Line::Kind::Key, "k", "\xE3\x80", "\xE3\x80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const Line ascii = Classify(c.text, Blanks::Ascii);
        EXPECT_EQ(ascii.kind, c.kind);
        EXPECT_EQ(ascii.name.toByteArray(), c.name);
        EXPECT_EQ(ascii.value.toByteArray(), c.value);
        EXPECT_EQ(LogFileSyntax::Classify(c.text).value.toByteArray(), c.value);
        const Line unicode = Classify(c.text, Blanks::Unicode);
        EXPECT_EQ(unicode.kind, c.kind);
        EXPECT_EQ(unicode.value.toByteArray(), c.unicodeValue == "-" ? c.value : c.unicodeValue);
    }
}

TEST(IniFileSyntax, ByteOrderMarksAndLineBreaks) {
    EXPECT_EQ(ToUtf8("\xEF\xBB\xBF[a]\nk=v"), "[a]\nk=v");
    EXPECT_EQ(ToUtf8(QByteArray("\xFF\xFE[\0a\0]\0", 8)), "[a]");
    EXPECT_EQ(ToUtf8("plain"), "plain");
    // Two marks go, as decoding the whole file dropped both; a third is text.
    EXPECT_EQ(ToUtf8("\xEF\xBB\xBF\xEF\xBB\xBF[a]"), "[a]");
    EXPECT_EQ(ToUtf8("\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF[a]"), "\xEF\xBB\xBF[a]");
    // Inside the text, a name or value that starts with U+FEFF keeps it.
    EXPECT_EQ(Text("\xEF\xBB\xBFx"), QString(QChar(0xFEFF)) + "x");
    IniFile marked;
    marked.Parse("[s]\n\xEF\xBB\xBFk=\xEF\xBB\xBFv\n");
    EXPECT_EQ(marked.GetString("s", QString(QChar(0xFEFF)) + "k"), QString(QChar(0xFEFF)) + "v");
    EXPECT_TRUE(marked.GetString("s", "k").isEmpty());
    QList<QByteArray> lines;
    ForEachLine("a\r\nb\n\nc\r", [&](QByteArrayView l) { lines << l.toByteArray(); });
    EXPECT_EQ(lines, (QList<QByteArray>{"a", "b", "", "c"}));
    // The settings reader sees the same: UTF-16, names in any case, a value's spaces trimmed.
    IniFile ini;
    ini.Parse(QByteArray("\xFF\xFE[\0S\0]\0\n\0K\0=\0 \0v\0\x00\x30", 20));
    EXPECT_EQ(ini.GetString("s", "k"), "v");
}
