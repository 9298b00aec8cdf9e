#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <memory>

// The text of a log file as UTF-8, read from the file a piece at a time rather than held whole,
// so that a full log's 128 MB is not a second time in memory besides what is made of it. The
// file stays open, so a file renamed over it (as every save does) leaves what this reads alone;
// one changed in place since it was opened is refused rather than mixed with the old.
//
// A file starting with a UTF-8 byte-order mark is read after the mark (and a second one right
// after it); a UTF-16LE file (with its mark) is converted and held whole.
class LogFileText {
  public:
    // A regular file of at most maxBytes; false with why in a few words.
    bool Open(const QString& path, int64_t maxBytes, QString* problem = nullptr);
    void Close();

    int64_t Size() const { return m_size; }
    // Line feeds in the file's own bytes when it was converted; -1 otherwise (the text is the
    // file's bytes then, and a reader counts them as it goes).
    int64_t RawLineFeeds() const { return m_rawLineFeeds; }
    // Bytes [from, from + length) of the text; false when the file could not be read or changed.
    bool Read(int64_t from, int64_t length, QByteArray& out) const;

    // Calls f(start, line) for each line of [from, to) (line without its "\n", a CR before it
    // included), both at line starts; false when the file could not be read or changed.
    template <typename F> bool ForEachLine(int64_t from, int64_t to, F&& f) const;

    QString errorString() const { return m_error; }

  private:
    struct File;
    bool Changed() const;
    bool ReadAt(int64_t from, int64_t length, char* out) const;

    std::shared_ptr<File> m_file;
    QByteArray m_memory; // the converted text of a UTF-16 file
    bool m_inMemory = false;
    int64_t m_start = 0; // where the text starts in the file, after any marks
    int64_t m_size = 0;
    int64_t m_rawLineFeeds = 0;
    mutable QString m_error;
};

template <typename F> bool LogFileText::ForEachLine(int64_t from, int64_t to, F&& f) const {
    auto lines = [&](QByteArrayView block, int64_t base, bool last) -> qsizetype {
        qsizetype pos = 0;
        while (pos < block.size()) {
            const qsizetype end = block.indexOf('\n', pos);
            if (end < 0) {
                if (!last)
                    return pos; // the rest of this line is in the next piece
                f(base + pos, block.sliced(pos));
                return block.size();
            }
            f(base + pos, block.sliced(pos, end - pos));
            pos = end + 1;
        }
        return pos;
    };
    to = std::min(to, m_size);
    if (from >= to)
        return true;
    if (m_inMemory) {
        lines(QByteArrayView(m_memory).sliced(from, to - from), from, true);
        return true;
    }
    QByteArray block;
    qsizetype piece = qsizetype(1) << 20;
    while (from < to) {
        const qsizetype length = qsizetype(std::min<int64_t>(piece, to - from));
        block.resize(length);
        if (!ReadAt(from, length, block.data()))
            return false;
        const bool last = from + length == to;
        const qsizetype used = lines(block, from, last);
        if (used == 0 && !last)
            piece *= 2; // a line longer than a piece
        from += used;
    }
    return true;
}
