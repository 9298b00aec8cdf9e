#pragma once

#include <QHash>
#include <QString>
#include <vector>

// An initialisation file (sections of key=value lines) held in memory; its lines are read with
// the syntax the operation log file shares (IniFileSyntax), trimming every Unicode space.
//
// Lookups behave as the Windows profile functions the settings, language and log files were
// designed around: names match without regard to case, the first of repeated sections or keys
// wins, surrounding quotes are dropped and a text value is cut to 259 characters. Writes replace
// a key's value in place or append the key to its section, keeping every other line as it was.
// Many writes followed by one Save() cost one file write, which the operation log file needs.
class IniFile {
  public:
    static constexpr int kMaxValueLength = 259;

    IniFile() = default;
    explicit IniFile(const QString& path) { Load(path); }

    // Reads the file; false (and an empty content) when it cannot be read or is not a regular
    // file. UTF-8 with or without a byte-order mark, and UTF-16LE with a byte-order mark, are
    // understood.
    bool Load(const QString& path);
    void Parse(const QByteArray& bytes);
    // Writes the content as UTF-8; false when the file cannot be written completely.
    // Replaces the file whole; on failure it stays as it was and error says why.
    bool Save(const QString& path, QString* error = nullptr) const;
    QByteArray Serialize() const;

    bool Contains(const QString& section, const QString& key) const;
    bool ContainsSection(const QString& section) const;
    bool HasSections() const { return m_sections.size() > 1; }
    QString GetString(const QString& section, const QString& key,
                      const QString& defaultValue = QString()) const;
    int GetInt(const QString& section, const QString& key, int defaultValue) const;
    void SetString(const QString& section, const QString& key, const QString& value);

  private:
    // Where a part of a line read from the file lies in m_content.
    struct Extent {
        qsizetype begin = 0, length = 0;
    };
    // A line read from the file is only its place in the content (its text and value are
    // decoded when asked for), so reading a file costs no string per line; a line written since
    // holds its own texts.
    struct Line {
        Extent raw;           // the line as it stands in the file, without its line break
        Extent value;         // its key's value, for a line that holds a key
        bool written = false; // changed or added since the file was read: the texts below
        QString writtenText, writtenValue;
    };
    struct Section {
        QString nameLower; // empty for the lines before the first section
        std::vector<Line> lines;
        QHash<QString, int> keys; // lower-case key -> index of its first line
    };

    QString TextOf(const Line& line) const;
    QString ValueOf(const Line& line) const;
    Extent ExtentOf(QByteArrayView part) const;
    const Line* Find(const QString& section, const QString& key) const;
    Section& SectionFor(const QString& section);

    QByteArray m_content; // the file as UTF-8, which the lines read from it point into
    std::vector<Section> m_sections;
    QHash<QString, int> m_sectionIndex; // lower-case name -> first section of that name
    QString m_newline = QStringLiteral("\n");
};

// One-shot calls with the semantics of the Windows profile functions: every call reads the file
// (a missing file, section or key gives the default) and a write keeps every other line.
QString GetPrivateProfileString(const QString& section, const QString& key,
                                const QString& defaultValue, const QString& path);
int GetPrivateProfileInt(const QString& section, const QString& key, int defaultValue,
                         const QString& path);
bool WritePrivateProfileString(const QString& section, const QString& key, const QString& value,
                               const QString& path);

// Parses an integer the way GetPrivateProfileIntW does: leading blanks, an optional sign, then a
// decimal number or one prefixed 0x (hex), 0o (octal) or 0b (binary), up to the first character
// that does not belong; no digit gives 0 and a negative value gives 0. Digits beyond 32 bits
// wrap as the platform's 32-bit reader does; every input has a defined result.
int ParseProfileInt(const QString& text);
