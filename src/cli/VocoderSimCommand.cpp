#include "CliCommand.h"
#include "StopSignal.h"

#include "sim/VocoderSimServer.h"

namespace {

int RunVocoderSim(CliContext& ctx, const CliArgs& args) {
    const bool pty = args.Has("--pty");
    if (pty && args.Has("--delay-ms")) {
        ctx.err << "quorvane-cli vocoder-sim: --delay-ms is a network delay; it goes with --udp"
                << Qt::endl;
        return 2;
    }
    VocoderSimServer::Timing timing;
    timing.baud = args.Integer("--baud", timing.baud);
    timing.chipMs = args.Number("--chip-ms", timing.chipMs);
    timing.delayMs = args.Number("--delay-ms", timing.delayMs);
    VocoderSimServer server({}, timing);
    if (!(pty ? server.ListenPty() : server.ListenUdp(uint16_t(args.Integer("--udp", 0))))) {
        ctx.err << "quorvane-cli vocoder-sim: " << server.errorString() << Qt::endl;
        return 1;
    }
    ctx.out << "listening\t" << server.Address() << Qt::endl;
    ctx.out << "point Convert at it with QUORVANE_VOCODER=" << server.Address()
            << " (its sound is a synthetic tone per frame); Ctrl-C ends it" << Qt::endl;
    const StopSignal stop([&server] { server.Stop(); });
    server.Run();
    return 0;
}

// A serial line slower than 300 baud or a wait over a minute is a typing error.
const CliOption kOptions[] = {
    {.name = "--udp",
     .value = CliValue::Integer,
     .valueName = "PORT",
     .max = 65535,
     .group = 1,
     .help = "listen on this loopback UDP port (0: a free one)"},
    {.name = "--pty", .group = 1, .help = "listen on a new pseudo-terminal"},
    {.name = "--baud",
     .value = CliValue::Integer,
     .valueName = "RATE",
     .min = 300,
     .max = 100000000,
     .help = "pace both ways as a serial line of this rate"},
    {.name = "--chip-ms",
     .value = CliValue::Number,
     .valueName = "MS",
     .max = 60000,
     .help = "the chip's time per frame"},
    {.name = "--delay-ms",
     .value = CliValue::Number,
     .valueName = "MS",
     .max = 60000,
     .help = "the one-way network delay (with --udp)"},
};

} // namespace

extern const CliCommand kVocoderSimCommand{
    .name = "vocoder-sim",
    .summary = "run a simulated AMBE-3000 vocoder on a loopback UDP port or a pseudo-terminal "
               "and\nprint where it listens; it answers voice frames with synthetic tones, as "
               "fast as a\nserial line of RATE baud, a chip taking MS per frame and a one-way "
               "network delay allow",
    .options = kOptions,
    .run = RunVocoderSim,
    .language = false};
