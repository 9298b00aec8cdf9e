// Fuzz target for the log image decoder: a hostile radio (every answer from the input) goes
// through the log window's handshake, its log folder index, cluster table and records, driving a
// log read into a scratch program directory. Whatever happened, the read lists no more records
// than a log holds, and a log file it saved opens with the records it listed (day names as the
// file writes them).
#include "FuzzLogSink.h"
#include "FuzzSupport.h"
#include "FuzzedRadio.h"
#include "app/LoadLanguage.h"
#include "device/PublicUsb.h"
#include "oplog/LogReader.h"
#include "oplog/OpenLogFile.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace {

// Stops the run on a broken invariant, saying which.
[[noreturn]] void Broken(const char* why) {
    std::fprintf(stderr, "invariant broken: %s\n", why);
    __builtin_trap();
}

// A day's name as the file gives it back: control characters written as '_', and what UTF-8
// cannot carry (a lone surrogate from the radio's UTF-16) as the replacement character.
QString AsWritten(QString name) {
    for (QChar& c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = u'_';
    }
    return QString::fromUtf8(name.toUtf8());
}

// A row of a sink: its table and record, and its day's name as the file writes it.
struct RowRef {
    const LogTable* table;
    size_t record;
    QString folder;
    QStringView Cell(int c) const {
        return c == LogTable::ColFolder ? QStringView(folder) : table->Text(record, c);
    }
};

// The rows in one order (days of one name are listed together when the file is opened, so the
// read's order is not the file's), compared cell by cell rather than as a text built per row.
std::vector<RowRef> SortedRows(const FuzzLogSink& sink) {
    std::vector<RowRef> rows;
    rows.reserve(sink.Size());
    QStringView lastName;
    QString lastWritten;
    sink.ForEachRow([&](const LogTable& table, size_t r) {
        const QStringView name = table.Text(r, LogTable::ColFolder);
        if (rows.empty() || name != lastName) {
            lastName = name;
            lastWritten = AsWritten(name.toString());
        }
        rows.push_back({&table, r, lastWritten});
    });
    std::sort(rows.begin(), rows.end(), [](const RowRef& a, const RowRef& b) {
        for (int c = 0; c < LogTable::kColumns; ++c) {
            if (const int order = a.Cell(c).compare(b.Cell(c)); order != 0)
                return order < 0;
        }
        return false;
    });
    return rows;
}

bool SameRows(const std::vector<RowRef>& a, const std::vector<RowRef>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const RowRef& x, const RowRef& y) {
        for (int c = 0; c < LogTable::kColumns; ++c) {
            if (x.Cell(c) != y.Cell(c))
                return false;
        }
        return true;
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzLanguage();
    static FuzzHome scratch(QStringLiteral("log-home"));
    const QString home = scratch.Fresh();

    FuzzedRadio radio(data, size);
    CPublicUsb usb(radio);
    usb.SetSleep([](uint32_t) {});
    LogImage image;
    if (ConnectLogRadio(usb, image, QStringLiteral("1"), [] {
            return std::optional<QString>(QStringLiteral("12345678"));
        }) != ConnectResult::Ok)
        return 0;
    (void)image.InformationTexts();

    std::vector<LogFolderRow> folders;
    bool checked = true;
    for (uint32_t slot : image.FolderListSlots()) {
        folders.push_back({image.GetFolderName(slot), checked, slot});
        checked = !checked || folders.size() < 3; // leaves some out once there are several
    }
    // A row from an opened file names its day only.
    if (!folders.empty())
        folders.push_back({folders.front().name, true, std::nullopt});
    FuzzLogSink sink;
    LogReader reader(usb, image, sink, theLanguage, [] { return false; });
    scratch.MayWrite();
    const LogReadResult result = reader.ReadLog(home, folders);
    if (sink.Size() > LogLayout::kCapacity)
        Broken("more rows than a log holds");
    if (result == LogReadResult::NoDeviceId || !reader.errorString().isEmpty())
        return 0;
    FuzzLogSink back;
    if (OpenLogFile(reader.FilePath(), back, {}) != LogOpenResult::Done)
        Broken("the saved log file does not open");
    // Finished or not, the file reopens with the rows the read listed, and no others.
    if (back.Size() != sink.Size())
        Broken("the file lists another number of rows than the read");
    if (!SameRows(SortedRows(back), SortedRows(sink)))
        Broken("the file's rows differ from the read's");
    return 0;
}
