#include "CliContext.h"

#include "sim/VocoderSimServer.h"

#include <csignal>

namespace {

VocoderSimServer* g_server = nullptr;

void OnSignal(int) {
    if (g_server)
        g_server->Stop();
}

} // namespace

int RunVocoderSim(CliContext& ctx, const QStringList& args) {
    const char* const usage = "usage: quorvane-cli vocoder-sim (--udp PORT | --pty) [--baud RATE] "
                              "[--chip-ms MS] [--delay-ms MS]";
    bool pty = false;
    int port = -1;
    VocoderSimServer::Timing timing;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--pty")) {
            pty = true;
            continue;
        }
        const bool known = a == QLatin1String("--udp") || a == QLatin1String("--baud") ||
                           a == QLatin1String("--chip-ms") || a == QLatin1String("--delay-ms");
        if (!known || i + 1 >= args.size()) {
            ctx.err << "quorvane-cli vocoder-sim: "
                    << (known ? QStringLiteral("%1 needs a value").arg(a)
                              : QStringLiteral("unexpected \"%1\"").arg(a))
                    << '\n'
                    << usage << Qt::endl;
            return 2;
        }
        const QString value = args[++i];
        bool ok = false;
        const double number = value.toDouble(&ok);
        // A serial line slower than 300 baud or a wait over a minute is a typing error.
        if (a == QLatin1String("--udp")) {
            port = value.toInt(&ok);
            ok = ok && port >= 0 && port < 65536;
        } else if (a == QLatin1String("--baud")) {
            timing.baud = value.toInt(&ok);
            ok = ok && timing.baud >= 300 && timing.baud <= 100000000;
        } else if (a == QLatin1String("--chip-ms")) {
            timing.chipMs = number;
            ok = ok && number >= 0 && number <= 60000;
        } else {
            timing.delayMs = number;
            ok = ok && number >= 0 && number <= 60000;
        }
        if (!ok) {
            ctx.err << "quorvane-cli vocoder-sim: " << a << " does not take \"" << value << "\"\n"
                    << usage << Qt::endl;
            return 2;
        }
    }
    if (pty == (port >= 0) || (pty && timing.delayMs > 0)) {
        ctx.err << "quorvane-cli vocoder-sim: "
                << (pty && port >= 0 ? "give --udp or --pty, not both"
                    : pty            ? "--delay-ms is a network delay; it goes with --udp"
                                     : "give --udp PORT or --pty")
                << '\n'
                << usage << Qt::endl;
        return 2;
    }
    VocoderSimServer server({}, timing);
    if (!(pty ? server.ListenPty() : server.ListenUdp(uint16_t(port)))) {
        ctx.err << "quorvane-cli vocoder-sim: " << server.errorString() << Qt::endl;
        return 1;
    }
    ctx.out << "listening\t" << server.Address() << Qt::endl;
    ctx.out << "point Convert at it with QUORVANE_VOCODER=" << server.Address()
            << " (its sound is a synthetic tone per frame); Ctrl-C ends it" << Qt::endl;
    g_server = &server;
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    server.Run();
    g_server = nullptr;
    return 0;
}
