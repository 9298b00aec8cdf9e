#include "LogFileWriter.h"

#include "LogFileSyntax.h"
#include "LogImage.h"
#include "app/AtomicFile.h"
#include "app/IniFile.h"
#include "app/RegularFile.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>

using namespace LogFileSyntax;

namespace {

const char* const kRadioInfoKeys[] = {"RadioName", "McuVersion", "SerialNumber", "DeviceId",
                                      "RadioId"};

bool IsBlankLine(QByteArrayView text) {
    return text.trimmed().isEmpty();
}

bool IsBlankText(QByteArrayView text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

} // namespace

bool LogFileWriter::Load(const QString& path) {
    m_path = path;
    m_error.clear();
    m_sections.clear();
    m_sectionIndex.clear();
    m_folderSection = -1;
    m_sections.emplace_back();
    m_savedBytes = m_pendingBytes = 0;
    m_unreadable = false;
    QByteArray bytes;
    QString problem;
    auto refuse = [&](const QString& why) {
        m_error = QStringLiteral("%1: %2").arg(path, why);
        m_unreadable = true;
        return false;
    };
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return true;
    if (!ReadRegularFile(path, LogLayout::kMaxFileBytes, bytes, &problem))
        return refuse(problem);
    if (uint64_t(bytes.count('\n')) > LogLayout::kMaxFileLines)
        return refuse(QStringLiteral("more than %1 lines").arg(LogLayout::kMaxFileLines));
    const QByteArray content = ToUtf8(std::move(bytes));
    // Saved without its mark, such a text would be taken for another encoding when opened.
    if (content.startsWith("\xFF\xFE") || content.startsWith("\xEF\xBB\xBF"))
        return refuse(QStringLiteral("its text starts with a second byte-order mark"));
    if (IsBlankText(content))
        return true; // nothing in it to keep
    m_savedBytes = uint64_t(content.size());
    m_newline = content.contains("\r\n") ? QByteArray("\r\n") : QByteArray("\n");

    qsizetype sectionBegin = 0;
    auto finish = [&](qsizetype end) {
        Section& s = m_sections.back();
        s.arena = content.mid(sectionBegin, end - sectionBegin);
        const size_t first = m_sections.size() == 1 ? 0 : 1; // after the header, if any
        for (size_t i = s.lines.size(); i > first; --i) {
            const Span& span = s.lines[i - 1];
            if (!IsBlankLine(QByteArrayView(s.arena).sliced(span.offset, span.length)))
                break;
            ++s.trailingBlank;
        }
    };
    qsizetype pos = 0;
    while (pos < content.size()) {
        qsizetype end = content.indexOf('\n', pos);
        if (end < 0)
            end = content.size();
        qsizetype lineEnd = end;
        if (lineEnd > pos && content[lineEnd - 1] == '\r')
            --lineEnd;
        const QByteArrayView text = QByteArrayView(content).sliced(pos, lineEnd - pos);
        const Line line = Classify(text);
        if (line.kind == Line::Kind::Section) {
            finish(pos);
            sectionBegin = pos;
            m_sections.emplace_back();
            const QString key = SectionKey(line.name);
            if (!m_sectionIndex.contains(key))
                m_sectionIndex.insert(key, int(m_sections.size() - 1));
        }
        Section& s = m_sections.back();
        s.lines.push_back({uint32_t(pos - sectionBegin), uint32_t(lineEnd - pos)});
        if (line.kind == Line::Kind::Key && m_sections.size() > 1)
            IndexLine(s, int(s.lines.size() - 1), line.name);
        pos = end + 1;
    }
    finish(content.size());
    // What opening a log file refuses is not kept and written on: the file would not open.
    if (!m_sectionIndex.contains(SectionKey(QStringLiteral("RadioInfo")))) {
        m_sections.resize(1);
        m_sections[0] = Section{};
        m_sectionIndex.clear();
        return refuse(QStringLiteral("it is not an operation log file (no [RadioInfo] section)"));
    }
    return true;
}

int& LogFileWriter::RecordLine(Section& s, int word, uint32_t j) {
    std::vector<int32_t>& lines = s.records[size_t(word)];
    if (lines.size() <= j)
        lines.resize(size_t(j) + 1, -1);
    return lines[j];
}

bool LogFileWriter::InTable(const Section& s, uint32_t j) {
    return j < LogLayout::kCapacity && j <= s.lines.size();
}

void LogFileWriter::IndexLine(Section& s, int line, QByteArrayView key) {
    const NumberedKey k = SplitRecordKey(key);
    if (k.word >= 0 && InTable(s, *k.number)) {
        int& at = RecordLine(s, k.word, *k.number);
        if (at < 0)
            at = line; // the first of repeated keys is the one read and written
        return;
    }
    const QByteArray lower = key.toByteArray().toLower();
    if (!s.keys.contains(lower)) {
        s.keys.insert(lower, line);
        if (k.word >= 0)
            ++s.hashedRecords;
    }
}

int LogFileWriter::SectionFor(const QString& name) {
    const QString key = SectionKey(name);
    if (const auto it = m_sectionIndex.constFind(key); it != m_sectionIndex.constEnd())
        return *it;
    Section s;
    const QByteArray header = '[' + name.toUtf8() + ']';
    s.arena = header;
    s.lines.push_back({0, uint32_t(header.size())});
    m_pendingBytes += uint64_t(header.size());
    m_sections.push_back(std::move(s));
    m_sectionIndex.insert(key, int(m_sections.size() - 1));
    return int(m_sections.size() - 1);
}

void LogFileWriter::Replace(Section& s, int line, QByteArrayView value) {
    Span& span = s.lines[size_t(line)];
    const QByteArrayView old = QByteArrayView(s.arena).sliced(span.offset, span.length);
    const QByteArray key = old.first(old.indexOf('=')).trimmed().toByteArray();
    s.garbage += span.length;
    span = {uint32_t(s.arena.size()), uint32_t(key.size() + 1 + value.size())};
    s.arena.append(key).append('=').append(value);
    m_pendingBytes += span.length;
    if (s.garbage > 1024 * 1024 && s.garbage > size_t(s.arena.size()) / 2)
        Compact(s);
}

void LogFileWriter::Insert(Section& s, std::initializer_list<QByteArrayView> text, int word,
                           uint32_t j, QByteArrayView lowerKey) {
    const size_t at = s.lines.size() - size_t(s.trailingBlank);
    const uint32_t offset = uint32_t(s.arena.size());
    for (QByteArrayView part : text)
        s.arena.append(part);
    const uint32_t length = uint32_t(s.arena.size()) - offset;
    s.lines.insert(s.lines.begin() + qsizetype(at), {offset, length});
    m_pendingBytes += length;
    // Only blank lines follow the new one, so no indexed line moves.
    if (word >= 0)
        RecordLine(s, word, j) = int(at);
    else
        s.keys.insert(lowerKey.toByteArray(), int(at));
}

void LogFileWriter::Compact(Section& s) {
    QByteArray arena;
    arena.reserve(s.arena.size() - qsizetype(s.garbage));
    for (Span& span : s.lines) {
        const uint32_t offset = uint32_t(arena.size());
        arena.append(QByteArrayView(s.arena).sliced(span.offset, span.length));
        span.offset = offset;
    }
    s.arena = std::move(arena);
    s.garbage = 0;
}

void LogFileWriter::SetKey(int section, QByteArrayView key, const QByteArray& value) {
    Section& s = m_sections[size_t(section)];
    const NumberedKey k = SplitRecordKey(key);
    if (k.word >= 0 && InTable(s, *k.number)) {
        SetRecordKey(section, k.word, *k.number, IniFileSyntax::Text(value));
        return;
    }
    const QByteArray lower = key.toByteArray().toLower();
    if (const auto it = s.keys.constFind(lower); it != s.keys.constEnd()) {
        Replace(s, *it, value);
        return;
    }
    if (k.word >= 0)
        ++s.hashedRecords;
    Insert(s, {key, "=", value}, -1, 0, lower);
}

void LogFileWriter::SetRecordKey(int section, int word, uint32_t j, const QString& value) {
    Section& s = m_sections[size_t(section)];
    const QByteArray safe = SafeValue(value);
    if (!InTable(s, j)) {
        SetKey(section, QByteArray(kLogRecordKeys[size_t(word)]) + QByteArray::number(j), safe);
        return;
    }
    int& line = RecordLine(s, word, j);
    if (line < 0 && s.hashedRecords > 0) {
        // Loaded when the section was still too short for the tables to hold its number.
        const QByteArray lower =
            (QByteArray(kLogRecordKeys[size_t(word)]) + QByteArray::number(j)).toLower();
        if (const auto it = s.keys.constFind(lower); it != s.keys.constEnd())
            line = *it;
    }
    if (line >= 0) {
        Replace(s, line, safe);
        return;
    }
    char number[16];
    const int digits = std::snprintf(number, sizeof number, "%u=", j);
    Insert(s, {kLogRecordKeys[size_t(word)], QByteArrayView(number, digits), safe}, word, j, {});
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
    const Span& span = s.lines[size_t(*line)];
    return ValueText(Classify(QByteArrayView(s.arena).sliced(span.offset, span.length)).value);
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
    if (m_folderSection < 0)
        return;
    for (int w = 0; w < LogTable::kRecordTexts; ++w)
        SetRecordKey(m_folderSection, w, j, texts[size_t(w)]);
}

bool LogFileWriter::Save() {
    if (m_unreadable)
        return false; // what it holds could not be kept, so it is not replaced
    AtomicFile file(m_path);
    if (!file.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("%1: %2").arg(m_path, file.errorString());
        return false;
    }
    QByteArray buffer;
    constexpr qsizetype kChunk = 1 << 20;
    buffer.reserve(kChunk + 4096);
    uint64_t written = 0;
    bool ok = true;
    auto flush = [&] {
        ok = ok && file.write(buffer) == buffer.size();
        written += uint64_t(buffer.size());
        buffer.resize(0);
    };
    for (const Section& s : m_sections) {
        for (const Span& span : s.lines) {
            buffer.append(QByteArrayView(s.arena).sliced(span.offset, span.length));
            buffer.append(m_newline);
            if (buffer.size() >= kChunk)
                flush();
        }
    }
    flush();
    if (!ok) {
        m_error = QStringLiteral("%1: %2").arg(m_path, file.errorString());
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
