#include "LogFileWriter.h"

#include "LogFileSyntax.h"
#include "LogImage.h"
#include "app/AtomicFile.h"
#include "app/IniFile.h"
#include "app/RegularFile.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

using namespace LogFileSyntax;

namespace {

const char* const kRadioInfoKeys[] = {"RadioName", "McuVersion", "SerialNumber", "DeviceId",
                                      "RadioId"};

bool IsBlankLine(QByteArrayView text) {
    return text.trimmed().isEmpty();
}

// What Save gathers before it writes.
constexpr size_t kSaveChunk = 1 << 20;

} // namespace

bool LogFileWriter::Load(const QString& path) {
    m_path = path;
    m_error.clear();
    m_folderSection = -1;
    m_savedBytes = m_pendingBytes = 0;
    m_unreadable = false;
    ClearContent();
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return true;
    QString problem;
    if (!m_text.Open(path, LogLayout::kMaxFileBytes, &problem))
        return Refuse(problem);
    LoadedLines lines;
    if (!IndexLines(lines))
        return Refuse(m_text.errorString());
    if (QString why; !AcceptsText(lines.lineFeeds, why))
        return Refuse(why);
    if (lines.blank) {
        ClearContent();
        return true; // nothing in it to keep
    }
    m_savedBytes = uint64_t(m_text.Size());
    m_newline = lines.crlf ? QByteArray("\r\n") : QByteArray("\n");
    // What opening a log file refuses is not kept and written on: the file would not open.
    if (!m_sectionIndex.contains(SectionKey(QStringLiteral("RadioInfo"))))
        return Refuse(QStringLiteral("it is not an operation log file (no [RadioInfo] section)"));
    return true;
}

void LogFileWriter::ClearContent() {
    m_text.Close();
    m_sections.clear();
    m_sections.emplace_back();
    m_sectionIndex.clear();
}

bool LogFileWriter::Refuse(const QString& why) {
    m_error = QStringLiteral("%1: %2").arg(m_path, why);
    m_unreadable = true;
    ClearContent();
    return false;
}

bool LogFileWriter::IndexLines(LoadedLines& loaded) {
    const int64_t size = m_text.Size();
    RecordLines lines;
    int64_t nonBlankEnd = 0; // the end of the current section's last line that is not blank
    auto finish = [&](int64_t end) {
        Section& s = m_sections.back();
        s.end = uint32_t(end);
        // The lines before the first section are never written to.
        s.blankFrom =
            m_sections.size() == 1 ? s.end : uint32_t(std::max<int64_t>(nonBlankEnd, s.begin));
    };
    const bool read = m_text.ForEachLine(0, size, [&](int64_t pos, QByteArrayView text) {
        const int64_t next = pos + text.size() + 1; // where the next line starts
        if (next <= size)
            ++loaded.lineFeeds;
        if (text.endsWith('\r')) {
            loaded.crlf = loaded.crlf || next <= size;
            text.chop(1);
        }
        NumberedKey k;
        QByteArrayView value;
        // Most lines are a record key where the last one leads to expect it.
        const bool expected = lines.Expected(text, k, value);
        const Line line = expected ? Line{} : Classify(text);
        if (expected)
            lines.After(k);
        if (line.kind == Line::Kind::Section) {
            lines = RecordLines();
            finish(pos);
            m_sections.emplace_back();
            m_sections.back().begin = uint32_t(pos);
            const QString key = SectionKey(line.name);
            if (!m_sectionIndex.contains(key))
                m_sectionIndex.insert(key, int(m_sections.size() - 1));
        }
        // Record keys need no index: Save finds them as it writes the section out.
        if (line.kind == Line::Kind::Key)
            lines.After(k = SplitRecordKey(line.name));
        if (line.kind == Line::Kind::Key && m_sections.size() > 1 && k.word < 0)
            IndexKeyLine(m_sections.back(), line.name, pos, text.size());
        if (!IsBlankLine(text)) {
            nonBlankEnd = std::min(next, size);
            loaded.blank = false;
        }
    });
    if (!read)
        return false;
    finish(size);
    if (m_text.RawLineFeeds() >= 0)
        loaded.lineFeeds = m_text.RawLineFeeds();
    return true;
}

void LogFileWriter::IndexKeyLine(Section& s, QByteArrayView name, int64_t pos, qsizetype length) {
    const QByteArray lower = name.toByteArray().toLower();
    if (!s.keys.contains(lower)) // the first of repeated keys is the one read and written
        s.keys.insert(lower, KeyLine{false, uint32_t(pos), uint32_t(length)});
}

bool LogFileWriter::AcceptsText(int64_t lineFeeds, QString& why) const {
    if (uint64_t(lineFeeds) > LogLayout::kMaxFileLines) {
        why = QStringLiteral("more than %1 lines").arg(LogLayout::kMaxFileLines);
        return false;
    }
    // Saved without its mark, such a text would be taken for another encoding when opened.
    QByteArray start;
    if (!m_text.Read(0, 3, start)) {
        why = m_text.errorString();
        return false;
    }
    if (start.startsWith("\xFF\xFE") || start.startsWith("\xEF\xBB\xBF")) {
        why = QStringLiteral("its text starts with a second byte-order mark");
        return false;
    }
    return true;
}

int LogFileWriter::SectionFor(const QString& name) {
    const QString key = SectionKey(name);
    if (const auto it = m_sectionIndex.constFind(key); it != m_sectionIndex.constEnd())
        return *it;
    m_sections.emplace_back();
    AddLine(m_sections.back(), {"[", name.toUtf8(), "]"});
    m_sectionIndex.insert(key, int(m_sections.size() - 1));
    return int(m_sections.size() - 1);
}

void LogFileWriter::AddLine(Section& s, std::initializer_list<QByteArrayView> text) {
    const uint32_t offset = uint32_t(s.arena.size());
    for (QByteArrayView part : text)
        s.arena.append(part);
    const uint32_t length = uint32_t(s.arena.size()) - offset;
    s.added.push_back({false, {offset, length}, 0});
    m_pendingBytes += length;
}

QByteArray LogFileWriter::LineText(const Section& s, const KeyLine& line) const {
    if (line.added) {
        const Span& span = s.added[line.at].text;
        return s.arena.sliced(span.offset, span.length);
    }
    if (const auto it = s.replaced.constFind(line.at); it != s.replaced.constEnd())
        return s.arena.sliced(it->offset, it->length);
    // A line the file cannot give again has no value (Save then fails and says why).
    QByteArray text;
    if (!m_text.Read(line.at, line.length, text))
        text.clear();
    return text;
}

void LogFileWriter::SetKey(int section, QByteArrayView key, const QByteArray& value) {
    Section& s = m_sections[size_t(section)];
    const QByteArray lower = key.toByteArray().toLower();
    const auto it = s.keys.constFind(lower);
    if (it == s.keys.constEnd()) {
        AddLine(s, {key, "=", value});
        s.keys.insert(lower, KeyLine{true, uint32_t(s.added.size() - 1), 0});
        return;
    }
    // The key keeps its spelling; blanks around it and before the line go.
    const QByteArray old = LineText(s, *it);
    const qsizetype eq = old.indexOf('=');
    const QByteArray name = eq < 0 ? key.toByteArray() : old.first(eq).trimmed();
    const Span span{uint32_t(s.arena.size()), uint32_t(name.size() + 1 + value.size())};
    s.arena.append(name).append('=').append(value);
    m_pendingBytes += span.length;
    if (it->added)
        s.added[it->at].text = span;
    else
        s.replaced.insert(it->at, span);
}

int32_t* LogFileWriter::Slot(Section& s, uint32_t j, bool create) {
    if (j < LogLayout::kCapacity) {
        if (s.bySlot.size() <= j) {
            if (!create)
                return nullptr;
            s.bySlot.resize(size_t(j) + 1, -1);
        }
        return &s.bySlot[j];
    }
    if (create)
        return &s.farSlots.insert(j, s.farSlots.value(j, -1)).value();
    const auto it = s.farSlots.find(j);
    return it == s.farSlots.end() ? nullptr : &it.value();
}

void LogFileWriter::WriteRadioInfo(const std::array<QString, 5>& texts) {
    const int s = SectionFor(QStringLiteral("RadioInfo"));
    for (size_t i = 0; i < texts.size(); ++i)
        SetKey(s, kRadioInfoKeys[i], SafeValue(texts[i]));
}

void LogFileWriter::WriteFolder(const QString& deviceId, int k, const QString& folderName,
                                uint64_t recordCount) {
    const int s = SectionFor(SafeSectionName(deviceId));
    const QByteArray n = QByteArray::number(k);
    SetKey(s, "RootTotal", QByteArray::number(k + 1));
    SetKey(s, "RootTotal" + n, QByteArray::number(recordCount));
    SetKey(s, "RootName" + n, SafeValue(folderName));
    // A mark left by an earlier read of another folder k, or of this one unfinished.
    if (!Value(SafeSectionName(deviceId), "RootIncomplete" + n).isEmpty())
        SetKey(s, "RootIncomplete" + n, "0");
    m_folderSection = SectionFor(SafeSectionName(folderName));
}

void LogFileWriter::WriteFolderCount(const QString& deviceId, int k, uint64_t recordCount) {
    SetKey(SectionFor(SafeSectionName(deviceId)), "RootTotal" + QByteArray::number(k),
           QByteArray::number(recordCount));
}

void LogFileWriter::MarkFolderIncomplete(const QString& deviceId, int k) {
    SetKey(SectionFor(SafeSectionName(deviceId)), "RootIncomplete" + QByteArray::number(k), "1");
}

void LogFileWriter::SelectFolder(const QString& folderName) {
    m_folderSection = SectionFor(SafeSectionName(folderName));
}

QString LogFileWriter::Value(const QString& section, QByteArrayView key) const {
    const auto it = m_sectionIndex.constFind(SectionKey(section));
    if (it == m_sectionIndex.constEnd())
        return {};
    const Section& s = m_sections[size_t(*it)];
    const auto line = s.keys.constFind(key.toByteArray().toLower());
    if (line == s.keys.constEnd())
        return {};
    return ValueText(Classify(LineText(s, *line)).value);
}

std::vector<LogFileWriter::Folder> LogFileWriter::Folders(const QString& deviceId) const {
    const QString device = SafeSectionName(deviceId);
    const int total = ParseProfileInt(Value(device, "RootTotal"));
    std::vector<Folder> folders;
    for (int k = 0; k < std::min(total, int(LogLayout::kMaxFileFolders)); ++k) {
        const QByteArray n = QByteArray::number(k);
        const qlonglong count = Value(device, "RootTotal" + n).toLongLong();
        folders.push_back({Value(device, "RootName" + n), uint64_t(std::max<qlonglong>(0, count)),
                           ParseProfileInt(Value(device, "RootIncomplete" + n)) != 0});
    }
    return folders;
}

void LogFileWriter::WriteRecord(uint32_t j, const RecordTexts& texts) {
    std::array<QByteArray, LogTable::kRecordTexts> safe;
    std::array<QByteArrayView, LogTable::kRecordTexts> values;
    for (size_t w = 0; w < texts.size(); ++w) {
        safe[w] = SafeValue(texts[w]);
        values[w] = safe[w];
    }
    WriteRecordValues(j, values);
}

void LogFileWriter::WriteRecordValues(
    uint32_t j, const std::array<QByteArrayView, LogTable::kRecordTexts>& values) {
    if (m_folderSection < 0)
        return;
    Section& s = m_sections[size_t(m_folderSection)];
    int32_t& slot = *Slot(s, j, true);
    if (slot < 0) {
        slot = int32_t(s.slotValues.size());
        s.slotValues.push_back(0);
        s.added.push_back({true, {}, j});
    }
    // A record written again keeps its place with the new values.
    s.slotValues[size_t(slot)] = s.values.size();
    char digits[16];
    const size_t numberLength =
        size_t(std::to_chars(digits, digits + sizeof digits, j).ptr - digits);
    for (size_t w = 0; w < values.size(); ++w) {
        s.values.append(values[w].data(), size_t(values[w].size()));
        s.values.push_back('\n');
        m_pendingBytes +=
            std::strlen(kLogRecordKeys[w]) + numberLength + 1 + size_t(values[w].size());
    }
}

template <typename Flush>
bool LogFileWriter::WriteSection(Section& s, std::string& out, Flush&& flush) {
    auto put = [&](std::initializer_list<QByteArrayView> parts) {
        for (QByteArrayView part : parts)
            out.append(part.data(), size_t(part.size()));
        out.append(m_newline.constData(), size_t(m_newline.size()));
        if (out.size() >= kSaveChunk)
            flush();
    };
    // The values of one slot, split once: a file's own lines of a record come one word after
    // another.
    std::array<QByteArrayView, LogTable::kRecordTexts> split;
    int32_t splitSlot = -1;
    auto value = [&](int32_t slot, size_t w) {
        if (slot != splitSlot) {
            const char* p = s.values.data() + s.slotValues[size_t(slot)];
            for (QByteArrayView& v : split) {
                const char* e = static_cast<const char*>(
                    std::memchr(p, '\n', size_t(s.values.data() + s.values.size() - p)));
                v = QByteArrayView(p, e - p);
                p = e + 1;
            }
            splitSlot = slot;
        }
        return split[w];
    };
    s.written.assign(s.slotValues.size(), 0);
    const bool records = !s.slotValues.empty();
    RecordLines lines;
    auto fileLines = [&](uint32_t from, uint32_t to, bool keys) {
        return m_text.ForEachLine(from, to, [&](int64_t pos, QByteArrayView text) {
            if (text.endsWith('\r'))
                text.chop(1);
            if (keys && !s.replaced.isEmpty()) {
                if (const auto it = s.replaced.constFind(uint32_t(pos));
                    it != s.replaced.constEnd()) {
                    put({QByteArrayView(s.arena).sliced(it->offset, it->length)});
                    return;
                }
            }
            NumberedKey k;
            QByteArrayView name, old;
            if (keys && records && lines.Key(text, k, name, old) && k.word >= 0) {
                // The first line of a record key the section has a value for takes the value.
                const int32_t* slot = Slot(s, *k.number, false);
                if (slot && *slot >= 0 && !(s.written[size_t(*slot)] & (1u << k.word))) {
                    s.written[size_t(*slot)] |= uint16_t(1u << k.word);
                    put({name, "=", value(*slot, size_t(k.word))});
                    return;
                }
            }
            put({text});
        });
    };
    if (!fileLines(s.begin, s.blankFrom, true))
        return false;
    char digits[16];
    for (const Added& a : s.added) {
        if (!a.record) {
            put({QByteArrayView(s.arena).sliced(a.text.offset, a.text.length)});
            continue;
        }
        const int32_t slot = *Slot(s, a.j, false);
        const QByteArrayView number(digits, std::to_chars(digits, digits + sizeof digits, a.j).ptr -
                                                digits);
        for (size_t w = 0; w < kLogRecordKeys.size(); ++w) {
            if (!(s.written[size_t(slot)] & (1u << w)))
                put({kLogRecordKeys[w], number, "=", value(slot, w)});
        }
    }
    return fileLines(s.blankFrom, s.end, false);
}

bool LogFileWriter::Save() {
    if (m_unreadable)
        return false; // what it holds could not be kept, so it is not replaced
    AtomicFile file(m_path);
    if (!file.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("%1: %2").arg(m_path, file.errorString());
        return false;
    }
    std::string buffer;
    // A small file gets a buffer of its size: a megabyte reserved for each save of a few lines
    // costs more than writing them.
    buffer.reserve(size_t(std::min<uint64_t>(kSaveChunk, m_savedBytes + m_pendingBytes)) + 4096);
    uint64_t written = 0;
    bool ok = true;
    auto flush = [&] {
        ok = ok && file.write(buffer.data(), qint64(buffer.size())) == qint64(buffer.size());
        written += uint64_t(buffer.size());
        buffer.clear();
    };
    bool read = true;
    for (Section& s : m_sections)
        read = read && WriteSection(s, buffer, flush);
    flush();
    if (!ok || !read) {
        // The file as it was loaded is what the lines kept come from.
        m_error =
            QStringLiteral("%1: %2").arg(m_path, read ? file.errorString() : m_text.errorString());
        file.cancel();
        return false;
    }
    if (!file.commit()) {
        m_error = QStringLiteral("%1: %2").arg(m_path, file.errorString());
        return false;
    }
    m_savedBytes = written;
    m_pendingBytes = 0;
    return true;
}

bool LogFileWriter::SaveIfDue() {
    if (m_pendingBytes >= m_savedBytes)
        return Save();
    return true;
}
