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
    bool ok = false;
    const int port = args.size() == 2 && args[0] == QLatin1String("--udp") ? args[1].toInt(&ok) : 0;
    const bool pty = args.size() == 1 && args[0] == QLatin1String("--pty");
    if (!pty && !(ok && port >= 0 && port < 65536)) {
        ctx.err << "usage: quorvane-cli vocoder-sim (--udp PORT | --pty)" << Qt::endl;
        return 2;
    }
    VocoderSimServer server;
    if (!(pty ? server.ListenPty() : server.ListenUdp(uint16_t(port)))) {
        ctx.err << "quorvane-cli vocoder-sim: " << server.Error() << Qt::endl;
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
