// Fuzz target for the operation log file: any bytes as a log file, opened as the log window and
// `log list` open it, and loaded by the writer as a log read does before it writes. What the
// writer saves after writing a day of its own must open with that day's records.
#include "FuzzLogSink.h"
#include "FuzzSupport.h"
#include "oplog/LogFileWriter.h"
#include "oplog/LogImage.h"
#include "oplog/OpenLogFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace {

// Stops the run on a broken invariant, saying which.
[[noreturn]] void Broken(const char* why) {
    std::fprintf(stderr, "invariant broken: %s\n", why);
    __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzLanguage();
    const QString path = FuzzScratch().filePath(QStringLiteral("fuzz-log.txt"));
    WriteFuzzFile(path, data, size);

    FuzzLogSink opened;
    QString problem;
    const LogOpenResult result = OpenLogFile(path, opened, {}, &problem);
    if (opened.Size() > LogLayout::kCapacity ||
        opened.folders.size() > qsizetype(LogLayout::kMaxFileFolders))
        Broken("more rows or folders than a log holds");
    if (result != LogOpenResult::Done && (problem.isEmpty() || opened.Size() > 0))
        Broken("a refused file without a reason, or with rows");

    LogFileWriter writer;
    if (!writer.Load(path))
        return 0;
    (void)writer.Folders(opened.information[3]);
    const QString device = QStringLiteral("fuzzdevice");
    writer.WriteRadioInfo({QStringLiteral("m"), QStringLiteral("v"), QStringLiteral("s"), device,
                           QStringLiteral("1")});
    writer.WriteFolder(device, 0, QStringLiteral("fuzzday"), 3);
    for (uint32_t j = 0; j < 3; ++j) {
        LogFileWriter::RecordTexts texts;
        texts.fill(QStringLiteral("x"));
        texts[0] = QStringLiteral("r%1").arg(j);
        writer.WriteRecord(j, texts);
    }
    if (!writer.Save())
        return 0;
    FuzzLogSink back;
    if (OpenLogFile(path, back, {}) != LogOpenResult::Done || back.information[3] != device ||
        back.folders != QStringList{QStringLiteral("fuzzday")} || back.Size() != 3)
        Broken("the writer's day does not open as written");
    uint32_t j = 0;
    back.ForEachRow([&](const LogTable& rows, size_t r) {
        if (rows.Text(r, LogTable::ColRtcTime) != QStringLiteral("r%1").arg(j++))
            Broken("the writer's records do not open as written");
    });
    return 0;
}
