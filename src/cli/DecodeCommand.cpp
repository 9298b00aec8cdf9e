#include "CliContext.h"

#include "app/ReasonText.h"
#include "playback/DecodeStream.h"
#include "playback/DecodeToWav.h"

#include <QFileInfo>
#include <atomic>
#include <csignal>
#include <unistd.h>

namespace {

std::atomic<bool> g_interrupted{false};

void OnInterrupt(int) {
    g_interrupted = true;
}

} // namespace

int RunDecode(CliContext& ctx, const QStringList& args) {
    if (args.size() != 2 || args[0].startsWith(QLatin1String("--"))) {
        ctx.err << "usage: quorvane-cli decode RECORDING_FILE OUT.wav" << Qt::endl;
        return 2;
    }
    // Ctrl-C stops the decode the way the stop button does, so no temporary file stays behind.
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
    // On a terminal, how far the decode is shows on one line, rewritten in place.
    const bool terminal = ::isatty(STDOUT_FILENO) == 1;
    DecodeStream stream;
    bool shown = false;
    if (terminal) {
        stream.SetListener([&, last = -1]() mutable {
            const int percent = int(stream.Percent());
            if (percent == last)
                return;
            last = percent;
            shown = true;
            ctx.out << "\r\033[Kdecoding " << percent << '%';
            ctx.out.flush();
        });
    }
    const QString timeName = QFileInfo(args[0]).fileName();
    const DecodeResult result = DecodeToWav(
        ctx.programDir, args[1], args[0], timeName, [] { return g_interrupted.load(); }, &stream);
    stream.SetListener({});
    if (shown)
        ctx.out << "\r\033[K";
    ctx.out.flush();
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    if (result.stopped) {
        ctx.err << "quorvane-cli decode: stopped; nothing was written" << Qt::endl;
        return 130;
    }
    if (!result.ok) {
        ctx.err << "quorvane-cli decode: " << OnOneLine(result.reason) << Qt::endl;
        return 1;
    }
    ctx.out << "decoded\t" << EscapeField(args[1]) << '\t' << QFileInfo(args[1]).size() << Qt::endl;
    return 0;
}
