#include "CliContext.h"

#include "playback/DecodeToWav.h"

#include <QFileInfo>
#include <atomic>
#include <csignal>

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
    const QString timeName = QFileInfo(args[0]).fileName();
    const DecodeResult result = DecodeToWav(ctx.programDir, args[1], args[0], timeName,
                                            [] { return g_interrupted.load(); });
    if (result.stopped) {
        ctx.err << "quorvane-cli decode: stopped; nothing was written" << Qt::endl;
        return 1;
    }
    if (!result.ok) {
        ctx.err << "quorvane-cli decode: " << result.reason << Qt::endl;
        return 1;
    }
    ctx.out << "decoded\t" << EscapeField(args[1]) << '\t' << QFileInfo(args[1]).size() << Qt::endl;
    return 0;
}
