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

// The rows as sorted texts: days of one name are listed together when the file is opened.
QStringList SortedRows(const FuzzLogSink& sink) {
    QStringList texts;
    sink.ForEachRow([&](const LogTable& rows, size_t r) {
        QStringList cells;
        for (int c = 0; c < LogTable::kColumns; ++c)
            cells << (c == LogTable::ColFolder ? AsWritten(rows.Text(r, c).toString())
                                               : rows.Text(r, c).toString());
        texts << cells.join(u'\x1f');
    });
    texts.sort();
    return texts;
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
    if (SortedRows(back) != SortedRows(sink))
        Broken("the file's rows differ from the read's");
    return 0;
}
