#include "app/IniFile.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/stat.h>

TEST(IniFile, MissingFileSectionOrKeyGivesDefault) {
    TestHome home;
    const QString missing = home.File(QStringLiteral("absent.ini"));
    EXPECT_EQ(GetPrivateProfileString("setup", "x", "dflt", missing), "dflt");
    home.WriteFile("a.ini", "[setup]\nx=1\n");
    EXPECT_EQ(GetPrivateProfileString("other", "x", "d", home.File("a.ini")), "d");
    EXPECT_EQ(GetPrivateProfileString("setup", "y", "d", home.File("a.ini")), "d");
    EXPECT_EQ(GetPrivateProfileInt("setup", "y", 7, home.File("a.ini")), 7);
}

TEST(IniFile, NamesMatchWithoutCaseAndFirstOfRepeatsWins) {
    IniFile ini;
    ini.Parse("[Setup]\n  Language = chinese \n[setup]\nlanguage=english\nLANGUAGE=x\n"
              "[setup]\nother=1\n");
    EXPECT_EQ(ini.GetString("SETUP", "language"), "chinese");
    // A key only in the repeated section is not seen: lookups use the first section.
    EXPECT_EQ(ini.GetString("setup", "other", "none"), "none");
}

TEST(IniFile, ValuesAreCutTo259CharactersAndQuotesDropped) {
    IniFile ini;
    ini.Parse(QByteArray("[s]\nlong=") + QByteArray(300, 'a') + "\nq=\"quoted text\"\nh='x'\n");
    EXPECT_EQ(ini.GetString("s", "long").size(), 259);
    EXPECT_EQ(ini.GetString("s", "q"), "quoted text");
    EXPECT_EQ(ini.GetString("s", "h"), "x");
}

TEST(IniFile, IntegersAsTheProfileReaderParsesThem) {
    const struct {
        const char* text;
        int value;
    } cases[] = {{"2", 2},
                 {" 12abc", 12},
                 {"0x1F", 31},
                 {"-3", 0},
                 {"abc", 0},
                 {"+5", 5},
                 {"0b101", 5},
                 {"007", 7},
                 // The edges of the integer range wrap at 32 bits, without overflow.
                 {"-2147483648", 0},
                 {"2147483647", 2147483647},
                 {"2147483648", 0},
                 {"-2147483647", 0},
                 {"4294967297", 1},
                 {"-4294967295", 1},
                 {"0xFFFFFFFF", 0},
                 {"99999999999999999999999", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(ParseProfileInt(QString::fromLatin1(c.text)), c.value) << c.text;
    IniFile ini;
    ini.Parse("[setup]\nplaytype=\n");
    EXPECT_EQ(ini.GetInt("setup", "playtype", 9), 9); // an empty value reads as the default
}

TEST(IniFile, WriteReplacesOrAppendsAndKeepsEveryOtherLine) {
    TestHome home;
    const QByteArray original = "; comment\r\n[setup]\r\nlanguage=chinese\r\nplaytype=2\r\n\r\n"
                                "[other]\r\nkey=value\r\n";
    home.WriteFile("s.ini", original);
    const QString path = home.File("s.ini");
    ASSERT_TRUE(WritePrivateProfileString("SETUP", "Language", "english", path));
    ASSERT_TRUE(WritePrivateProfileString("setup", "newkey", "1", path));
    ASSERT_TRUE(WritePrivateProfileString("fresh", "k", "v", path));
    EXPECT_EQ(ReadAll(path),
              "; comment\r\n[setup]\r\nlanguage=english\r\nplaytype=2\r\nnewkey=1\r\n"
              "\r\n[other]\r\nkey=value\r\n[fresh]\r\nk=v\r\n");
}

TEST(IniFile, WriteCreatesTheFile) {
    TestHome home;
    const QString path = home.File("new.ini");
    ASSERT_TRUE(WritePrivateProfileString("setup", "language", "chinese", path));
    EXPECT_EQ(GetPrivateProfileString("setup", "language", "", path), "chinese");
}

TEST(IniFile, ManyWritesThenOneSave) {
    TestHome home;
    IniFile ini;
    for (int i = 0; i < 20000; ++i)
        ini.SetString("Log", QStringLiteral("RtcTime%1").arg(i), QString::number(i));
    ini.SetString("Log", "RtcTime5", "changed");
    ASSERT_TRUE(ini.Save(home.File("log.ini")));
    IniFile back(home.File("log.ini"));
    EXPECT_EQ(back.GetString("log", "rtctime19999"), "19999");
    EXPECT_EQ(back.GetString("log", "rtctime5"), "changed");
}

TEST(IniFile, ReadsUtf8WithBomAndUtf16LeWithBom) {
    const QString text = QStringLiteral("[String]\nIDS_PROMPT=提示\n");
    IniFile utf8;
    utf8.Parse("\xEF\xBB\xBF" + text.toUtf8());
    EXPECT_EQ(utf8.GetString("String", "IDS_PROMPT"), QStringLiteral("提示"));

    QByteArray utf16("\xFF\xFE", 2);
    for (QChar c : text) {
        utf16.append(char(c.unicode() & 0xFF));
        utf16.append(char(c.unicode() >> 8));
    }
    IniFile wide;
    wide.Parse(utf16);
    EXPECT_EQ(wide.GetString("string", "ids_prompt"), QStringLiteral("提示"));
}

TEST(IniFile, OnlyRegularFilesAreRead) {
    TestHome home;
    const QString fifo = home.File("fifo.ini");
    ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    for (const QString& path : {fifo, QStringLiteral("/dev/zero"), home.Path()}) {
        IniFile ini;
        EXPECT_FALSE(ini.Load(path)) << path.toStdString(); // returns at once, reads nothing
        EXPECT_EQ(ini.GetString("setup", "language", "d"), "d");
    }
}

TEST(IniFile, HostileContentGivesADefinedResult) {
    // Binary garbage, invalid UTF-8, a very long line, no final newline, odd brackets.
    QByteArray garbage;
    for (int i = 0; i < 4096; ++i)
        garbage.append(char((i * 7919) & 0xFF));
    IniFile ini;
    ini.Parse(garbage);
    EXPECT_EQ(ini.GetString("setup", "language", "d"), "d");

    ini.Parse("[setup\nlanguage=\xC3\x28zz\n" + QByteArray(1 << 20, 'x') + "\n[]\n=novalue\nend=1");
    EXPECT_EQ(ini.GetString("setup", "language"), QString::fromUtf8("\xC3\x28zz"));
    EXPECT_EQ(ini.GetString("", "end"), "1"); // "[]" opened a section with an empty name
    EXPECT_EQ(ini.GetString("setup", "end", "none"), "none");

    // A truncated UTF-16 file (odd byte count) still parses what is there.
    QByteArray truncated("\xFF\xFE", 2);
    for (char c : std::string("[s]\nk=v\n")) {
        truncated.append(c);
        truncated.append('\0');
    }
    truncated.append('A');
    IniFile wide;
    wide.Parse(truncated);
    EXPECT_EQ(wide.GetString("s", "k"), "v");
}

TEST(IniFile, LookupsOutliveTheBytesParsedAndCopiesStayApart) {
    // Bytes that only borrow their memory are changed after the parse: the lookups still give
    // what was parsed.
    char text[] = "[s]\nk=before\nn=12\n";
    IniFile ini;
    ini.Parse(QByteArray::fromRawData(text, qsizetype(sizeof text - 1)));
    std::fill(std::begin(text), std::end(text) - 1, 'x');
    EXPECT_EQ(ini.GetString("s", "k"), "before");
    EXPECT_EQ(ini.GetInt("s", "n", 0), 12);
    // A copy written to keeps the original as it was, and both serialize their own lines.
    IniFile copy = ini;
    copy.SetString("s", "k", "after");
    EXPECT_EQ(ini.GetString("s", "k"), "before");
    EXPECT_EQ(copy.GetString("s", "k"), "after");
    EXPECT_EQ(ini.Serialize(), "[s]\nk=before\nn=12\n");
    EXPECT_EQ(copy.Serialize(), "[s]\nk=after\nn=12\n");
}

TEST(IniFile, NamesThatStartWithMarksKeepEveryOneThroughAWriteAndARead) {
    // A section named with one, two or three leading U+FEFF (after other text on the file's
    // first line, so no mark is the file's own): a key written to it is read back from the
    // saved text under the same name.
    for (int marks = 1; marks <= 3; ++marks) {
        const QString name = QString(marks, QChar(0xFEFF)) + QStringLiteral("s");
        IniFile ini;
        ini.Parse(" first line\n");
        ini.SetString(name, "k", "v");
        IniFile back;
        back.Parse(ini.Serialize());
        EXPECT_EQ(back.GetString(name, "k"), "v") << marks;
        EXPECT_TRUE(back.GetString(name.mid(1), "k").isEmpty()) << marks;
    }
}

TEST(IniFile, AnUnfinishedSequenceEndingANameIsAReplacementCharacter) {
    // The section name ends in the first byte of a four-byte sequence, a value in two bytes of
    // a three-byte one: both read as decoding the whole file reads them, and a key written to the
    // section is found again after a save.
    const QString name = QStringLiteral("day") + QChar(QChar::ReplacementCharacter);
    IniFile ini;
    ini.Parse("[day\xF0]\nk=\xE4\xB8\n");
    EXPECT_TRUE(ini.ContainsSection(name));
    EXPECT_EQ(ini.GetString(name, "k"), QString::fromUtf8("\xE4\xB8"));
    ini.SetString(name, "added", "v");
    IniFile back;
    back.Parse(ini.Serialize());
    EXPECT_EQ(back.GetString(name, "added"), "v");
}
