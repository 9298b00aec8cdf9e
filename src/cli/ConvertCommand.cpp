#include "CliCatalogue.h"
#include "StopSignal.h"
#include "TerminalLine.h"

#include "app/ReasonText.h"
#include "catalogue/WavPaths.h"
#include "playback/WavConverter.h"
#include "vocoder/VocoderList.h"

#include <QDir>
#include <QFileInfo>

namespace {

// What the converter reports, printed: a "converted" line per WAV file; on a terminal the
// recording being decoded is one line, rewritten in place as its decode goes on.
struct ConvertPrinter {
    CliContext& ctx;
    const TickedCatalogue& catalogue;
    TerminalLine line{ctx.out};
    int done = 0;
    qint64 bytes = 0;

    WavConverter::Events Events() {
        WavConverter::Events events;
        events.isChecked = [this](int row) { return catalogue.ticked[size_t(row)]; };
        const auto progress = [this](int row, int percent) {
            line.Show(QStringLiteral("[%1/%2] converting row %3 ")
                          .arg(done + 1)
                          .arg(catalogue.TickedCount())
                          .arg(row + 1) +
                      catalogue.TimeName(row) + QStringLiteral(" %1%").arg(percent));
        };
        events.started = [progress](int row) { progress(row, 0); };
        events.progress = progress;
        events.finished = [this](int, const QString& wavPath, bool decoded, bool) {
            line.Clear();
            if (!decoded)
                return;
            ++done;
            const qint64 size = QFileInfo(wavPath).size();
            bytes += size;
            ctx.out << "converted\t" << EscapeField(QDir::toNativeSeparators(wavPath)) << '\t'
                    << size << Qt::endl;
        };
        events.vocoderFailed = [this](const QString& vocoder, const QString& reason) {
            line.Clear();
            ctx.err << "quorvane-cli convert: vocoder " << vocoder << " failed (" << reason
                    << "); its recordings go to the others" << Qt::endl;
        };
        return events;
    }
};

int ReportConvert(CliContext& ctx, const TickedCatalogue& catalogue, const ConvertPrinter& printer,
                  const WavConverter::Result& result) {
    const int total = catalogue.TickedCount();
    switch (result.outcome) {
    case WavConverter::Outcome::Done:
        ctx.out << "finished\t" << result.converted << " of " << total << " recordings\t"
                << printer.bytes << " bytes\t"
                << EscapeField(QDir::toNativeSeparators(
                       WavFolder(ctx.programDir, catalogue.image->GetDeviceId())))
                << Qt::endl;
        return 0;
    case WavConverter::Outcome::NoDeviceId:
        ctx.err << "quorvane-cli convert: the catalogue names no radio (its device ID is empty)"
                << Qt::endl;
        return 1;
    case WavConverter::Outcome::Stopped:
        ctx.err << "quorvane-cli convert: stopped after " << result.converted << " of " << total
                << " recordings; the unfinished WAV file was deleted" << Qt::endl;
        return 130;
    case WavConverter::Outcome::Failed:
        break;
    }
    ctx.err << "quorvane-cli convert: row " << result.failedRow + 1 << " ("
            << catalogue.TimeName(result.failedRow) << "): " << OnOneLine(result.reason)
            << Qt::endl;
    return 1;
}

int RunConvert(CliContext& ctx, const CliArgs& args) {
    TickedCatalogue catalogue;
    if (const int status = catalogue.Open(ctx, QStringLiteral("convert"), args))
        return status;
    // The task state the converter polls; Ctrl+C sets it to idle as the Stop button does.
    std::atomic<int> state{WavConverter::TASK_IDLE};
    WavConverter converter(state, DecodeIn(ctx.programDir));
    converter.Start({catalogue.rows, catalogue.image->m_strDataDir, ctx.programDir,
                     catalogue.image->GetDeviceId(), ConfiguredVocoders(ctx.programDir)});
    ConvertPrinter printer{ctx, catalogue};
    const StopSignal stop([&state] { state = WavConverter::TASK_IDLE; });
    const WavConverter::Result result = converter.ConvertTickedRecords(printer.Events());
    return ReportConvert(ctx, catalogue, printer, result);
}

const CliOption kOptions[] = {kRowsOption};
const CliArgument kArguments[] = {kCatalogueArgument};

} // namespace

extern const CliCommand kConvertCommand{
    .name = "convert",
    .summary = "decode the recordings of a catalogue (all, or the rows named as `list` numbers "
               "them)\ninto WAV files under the program directory; Ctrl+C stops",
    .options = kOptions,
    .arguments = kArguments,
    .run = RunConvert};
