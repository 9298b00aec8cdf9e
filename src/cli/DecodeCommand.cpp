#include "CliCommand.h"
#include "StopSignal.h"
#include "TerminalLine.h"

#include "app/ReasonText.h"
#include "playback/DecodeStream.h"
#include "playback/DecodeToWav.h"

#include <QFileInfo>

namespace {

int RunDecode(CliContext& ctx, const CliArgs& args) {
    const QString recording = args.Argument(0), wav = args.Argument(1);
    // Ctrl-C stops the decode the way the stop button does, so no temporary file stays behind.
    const StopSignal stop;
    // On a terminal, how far the decode is shows on one line, rewritten in place.
    TerminalLine line(ctx.out);
    DecodeStream stream;
    if (line.OnTerminal()) {
        stream.SetListener([&, last = -1]() mutable {
            const int percent = int(stream.Percent());
            if (percent != last)
                line.Show(QStringLiteral("decoding %1%").arg(percent));
            last = percent;
        });
    }
    const DecodeResult result = DecodeToWav(
        ctx.programDir, wav, recording, QFileInfo(recording).fileName(),
        [] { return StopSignal::Requested(); }, &stream);
    stream.SetListener({});
    line.Clear();
    if (result.stopped) {
        ctx.err << "quorvane-cli decode: stopped; nothing was written" << Qt::endl;
        return 130;
    }
    if (!result.ok) {
        ctx.err << "quorvane-cli decode: " << OnOneLine(result.reason) << Qt::endl;
        return 1;
    }
    ctx.out << "decoded\t" << EscapeField(wav) << '\t' << QFileInfo(wav).size() << Qt::endl;
    return 0;
}

const CliArgument kArguments[] = {{.name = "RECORDING_FILE"},
                                  {.name = "OUT.wav", .extensions = "wav"}};

} // namespace

extern const CliCommand kDecodeCommand{
    .name = "decode",
    .summary = "decode a saved recording to a WAV file through the Convert decoder program "
               "(with\n--demo, through a simulated vocoder whose sound is synthetic)",
    .arguments = kArguments,
    .run = RunDecode,
    .language = false};
