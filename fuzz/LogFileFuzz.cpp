// Fuzz target for the operation log file: any bytes as a log file, opened as the log window and
// `log list` open it, and loaded by the writer as a log read does before it writes. What the
// writer saves after writing a day of its own must open with that day's records.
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

class RowSink : public LogSink {
  public:
    void ShowInformation(const std::array<QString, 5>& texts) override { information = texts; }
    void AddFolder(const QString& name, bool) override { folders << name; }
    void AppendRecords(LogTable batch) override { rows.AppendAll(batch); }
    std::array<QString, 5> information;
    QStringList folders;
    LogTable rows;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzLanguage();
    const QString path = FuzzScratch().filePath(QStringLiteral("fuzz-log.txt"));
    WriteFuzzFile(path, data, size);

    RowSink opened;
    QString problem;
    const LogOpenResult result = OpenLogFile(path, opened, {}, &problem);
    if (opened.rows.Size() > LogLayout::kCapacity ||
        opened.folders.size() > qsizetype(LogLayout::kMaxFileFolders))
        Broken("more rows or folders than a log holds");
    if (result != LogOpenResult::Done && (problem.isEmpty() || !opened.rows.Empty()))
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
    RowSink back;
    if (OpenLogFile(path, back, {}) != LogOpenResult::Done || back.information[3] != device ||
        back.folders != QStringList{QStringLiteral("fuzzday")} || back.rows.Size() != 3)
        Broken("the writer's day does not open as written");
    for (uint32_t j = 0; j < 3; ++j) {
        if (back.rows.Text(j, LogTable::ColRtcTime) != QStringLiteral("r%1").arg(j))
            Broken("the writer's records do not open as written");
    }
    return 0;
}
