#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The initialisation-file syntax at byte level, one for the settings and language files
// (IniFile) and the operation log file, so that both split lines, find sections and keys and
// decode byte-order marks the same way. Lines and their parts are views into the content: a
// file of millions of lines costs no string per line.
namespace IniFileSyntax {

// What a line's parts are trimmed of. The log file trims ASCII blanks only, since its writer puts
// values with such ends in quotes and any other character must come back as written; the
// settings and language files trim every Unicode space as well, as they always have (a value
// typed in Chinese may end in an ideographic space).
enum class Blanks { Ascii, Unicode };

struct Line {
    enum class Kind { Other, Section, Key };
    Kind kind = Kind::Other;
    QByteArrayView name;  // the section name or the key, trimmed
    QByteArrayView value; // trimmed, one pair of surrounding quotes (" or ') removed
};

// Classifies one line (without its line break): "[name]" opens a section (a missing "]" takes
// the rest of the line), "key=value" with a non-empty key is a key, a ';' line is a comment, and
// everything else is another line.
Line Classify(QByteArrayView text, Blanks blanks = Blanks::Ascii);

// Space, tab, CR, vertical tab and form feed.
inline bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}
QByteArrayView Trim(QByteArrayView text, Blanks blanks = Blanks::Ascii);

// The content as UTF-8: a UTF-8 byte-order mark is dropped (and a second one right after it),
// UTF-16LE with its mark is converted, anything else is taken as UTF-8.
QByteArray ToUtf8(QByteArray bytes);

// Calls f(line) for each line of the content without its line break (LF, or CR LF); a last line
// without a break counts, an empty content has no lines.
template <typename F> void ForEachLine(QByteArrayView content, F&& f) {
    qsizetype pos = 0;
    const qsizetype size = content.size();
    while (pos < size) {
        qsizetype end = content.indexOf('\n', pos);
        if (end < 0)
            end = size;
        qsizetype lineEnd = end;
        if (lineEnd > pos && content[lineEnd - 1] == '\r')
            --lineEnd;
        f(content.sliced(pos, lineEnd - pos));
        pos = end + 1;
    }
}

// Part of a line as text. A character U+FEFF at its start stays (decoding a whole file drops only
// the file's first mark; a name or value that begins with one must keep it).
QString Text(QByteArrayView utf8);

// A section or key name as names are matched: without regard to case.
QString FoldedName(QByteArrayView name);

} // namespace IniFileSyntax
