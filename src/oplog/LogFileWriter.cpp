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

bool IsBlankText(QByteArrayView text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

// What Save gathers before it writes.
constexpr size_t kSaveChunk = 1 << 20;

} // namespace

bool LogFileWriter::Load(const QString& path) {
    m_path = path;
    m_error.clear();
    m_content.clear();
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
        m_content.clear();
        return false;
    };
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return true;
    if (!ReadRegularFile(path, LogLayout::kMaxFileBytes, bytes, &problem))
        return refuse(problem);
    if (uint64_t(bytes.count('\n')) > LogLayout::kMaxFileLines)
        return refuse(QStringLiteral("more than %1 lines").arg(LogLayout::kMaxFileLines));
    m_content = ToUtf8(std::move(bytes));
    const QByteArray& content = m_content;
    // Saved without its mark, such a text would be taken for another encoding when opened.
    if (content.startsWith("\xFF\xFE") || content.startsWith("\xEF\xBB\xBF"))
        return refuse(QStringLiteral("its text starts with a second byte-order mark"));
    if (IsBlankText(content)) {
        m_content.clear();
        return true; // nothing in it to keep
    }
    if (content.size() > std::numeric_limits<int32_t>::max())
        return refuse(QStringLiteral("too large"));
    m_savedBytes = uint64_t(content.size());
    m_newline = content.contains("\r\n") ? QByteArray("\r\n") : QByteArray("\n");

    qsizetype pos = 0;
    qsizetype nonBlankEnd = 0; // the end of the current section's last line that is not blank
    auto finish = [&](qsizetype end) {
        Section& s = m_sections.back();
        s.end = uint32_t(end);
        // The lines before the first section are never written to.
        s.blankFrom =
            m_sections.size() == 1 ? s.end : uint32_t(std::max<qsizetype>(nonBlankEnd, s.begin));
    };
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
            m_sections.emplace_back();
            m_sections.back().begin = uint32_t(pos);
            const QString key = SectionKey(line.name);
            if (!m_sectionIndex.contains(key))
                m_sectionIndex.insert(key, int(m_sections.size() - 1));
        }
        Section& s = m_sections.back();
        // Record keys need no index: Save finds them as it writes the section out.
        if (line.kind == Line::Kind::Key && m_sections.size() > 1 &&
            SplitRecordKey(line.name).word < 0) {
            const QByteArray lower = line.name.toByteArray().toLower();
            if (!s.keys.contains(lower)) // the first of repeated keys is the one read and written
                s.keys.insert(lower, KeyLine{false, uint32_t(pos)});
        }
        pos = end + 1;
        if (!IsBlankLine(text))
            nonBlankEnd = std::min(pos, content.size());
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

QByteArrayView LogFileWriter::LineText(const Section& s, const KeyLine& line) const {
    if (line.added) {
        const Span& span = s.added[line.at].text;
        return QByteArrayView(s.arena).sliced(span.offset, span.length);
    }
    if (const auto it = s.replaced.constFind(line.at); it != s.replaced.constEnd())
        return QByteArrayView(s.arena).sliced(it->offset, it->length);
    qsizetype end = m_content.indexOf('\n', line.at);
    if (end < 0 || end > qsizetype(s.end))
        end = s.end;
    if (end > qsizetype(line.at) && m_content[end - 1] == '\r')
        --end;
    return QByteArrayView(m_content).sliced(line.at, end - line.at);
}

void LogFileWriter::SetKey(int section, QByteArrayView key, const QByteArray& value) {
    Section& s = m_sections[size_t(section)];
    const QByteArray lower = key.toByteArray().toLower();
    const auto it = s.keys.constFind(lower);
    if (it == s.keys.constEnd()) {
        AddLine(s, {key, "=", value});
        s.keys.insert(lower, KeyLine{true, uint32_t(s.added.size() - 1)});
        return;
    }
    // The key keeps its spelling; blanks around it and before the line go.
    const QByteArrayView old = LineText(s, *it);
    const QByteArray name = old.first(old.indexOf('=')).trimmed().toByteArray();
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
void LogFileWriter::WriteSection(Section& s, std::string& out, Flush&& flush) {
    auto put = [&](std::initializer_list<QByteArrayView> parts) {
        for (QByteArrayView part : parts)
            out.append(part.data(), size_t(part.size()));
        out.append(m_newline.constData(), size_t(m_newline.size()));
        if (out.size() >= kSaveChunk)
            flush();
    };
    // The value of word w in a slot's values.
    auto value = [&](int32_t slot, size_t w) {
        const char* p = s.values.data() + s.slotValues[size_t(slot)];
        for (; w > 0; --w)
            p = static_cast<const char*>(
                    std::memchr(p, '\n', size_t(s.values.data() + s.values.size() - p))) +
                1;
        const char* e = static_cast<const char*>(
            std::memchr(p, '\n', size_t(s.values.data() + s.values.size() - p)));
        return QByteArrayView(p, e - p);
    };
    s.written.assign(s.slotValues.size(), 0);
    const bool records = !s.slotValues.empty();
    auto fileLines = [&](uint32_t from, uint32_t to, bool keys) {
        qsizetype pos = from;
        while (pos < qsizetype(to)) {
            qsizetype end = m_content.indexOf('\n', pos);
            if (end < 0 || end > qsizetype(to))
                end = to;
            qsizetype lineEnd = end;
            if (lineEnd > pos && m_content[lineEnd - 1] == '\r')
                --lineEnd;
            const QByteArrayView text = QByteArrayView(m_content).sliced(pos, lineEnd - pos);
            const uint32_t at = uint32_t(pos);
            pos = end + 1;
            if (keys && !s.replaced.isEmpty()) {
                if (const auto it = s.replaced.constFind(at); it != s.replaced.constEnd()) {
                    put({QByteArrayView(s.arena).sliced(it->offset, it->length)});
                    continue;
                }
            }
            if (keys && records) {
                // The first line of a record key the section has a value for takes the value.
                const Line line = Classify(text);
                const NumberedKey k =
                    line.kind == Line::Kind::Key ? SplitRecordKey(line.name) : NumberedKey{};
                const int32_t* slot = k.word >= 0 ? Slot(s, *k.number, false) : nullptr;
                if (slot && *slot >= 0 && !(s.written[size_t(*slot)] & (1u << k.word))) {
                    s.written[size_t(*slot)] |= uint16_t(1u << k.word);
                    const QByteArrayView name = text.first(text.indexOf('=')).trimmed();
                    put({name, "=", value(*slot, size_t(k.word))});
                    continue;
                }
            }
            put({text});
        }
    };
    fileLines(s.begin, s.blankFrom, true);
    char digits[16];
    for (const Added& a : s.added) {
        if (!a.record) {
            put({QByteArrayView(s.arena).sliced(a.text.offset, a.text.length)});
            continue;
        }
        const int32_t slot = *Slot(s, a.j, false);
        const QByteArrayView number(digits, std::to_chars(digits, digits + sizeof digits, a.j).ptr -
                                                digits);
        const char* p = s.values.data() + s.slotValues[size_t(slot)];
        for (size_t w = 0; w < kLogRecordKeys.size(); ++w) {
            const char* e = static_cast<const char*>(
                std::memchr(p, '\n', size_t(s.values.data() + s.values.size() - p)));
            if (!(s.written[size_t(slot)] & (1u << w)))
                put({kLogRecordKeys[w], number, "=", QByteArrayView(p, e - p)});
            p = e + 1;
        }
    }
    fileLines(s.blankFrom, s.end, false);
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
    buffer.reserve(kSaveChunk + 4096);
    uint64_t written = 0;
    bool ok = true;
    auto flush = [&] {
        ok = ok && file.write(buffer.data(), qint64(buffer.size())) == qint64(buffer.size());
        written += uint64_t(buffer.size());
        buffer.clear();
    };
    for (Section& s : m_sections)
        WriteSection(s, buffer, flush);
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
