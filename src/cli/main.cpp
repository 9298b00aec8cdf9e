#include "CliContext.h"

#include "app/LoadLanguage.h"
#include "app/ProgramHome.h"
#include "sim/DemoVocoder.h"

#include <QCoreApplication>
#include <cstdio>

namespace {

const char* const kUsage =
    "usage: quorvane-cli [--home DIR] [--radio usb|sim:DIR | --demo] COMMAND [ARGS]\n"
    "\n"
    "commands:\n"
    "  list FILE.qvx [--from YYYYMMDDhhmmss] [--to YYYYMMDDhhmmss] [--direction TEXT]\n"
    "                [--call-type TEXT] [--destination ID] [--source ID]\n"
    "      print the radio information, folders and recordings of a catalogue file\n"
    "  info [--password DIGITS]\n"
    "      connect, print the radio information and folders, disconnect\n"
    "  export [--folders NAME,...] [--password DIGITS]\n"
    "      save the recordings (all folders by default) and the .qvx file under the program\n"
    "      directory\n"
    "  make-radio --model dmr0|dmr1|dmr2|dmr3|dmr4|dpmr0 [--folders N] [--recordings M]\n"
    "             [--password DIGITS] [--log-records N]\n"
    "             [--log-chain whole|ends-early|out-of-range] OUT_DIR\n"
    "      write a simulated radio image to OUT_DIR\n"
    "  decode RECORDING_FILE OUT.wav\n"
    "      decode a saved recording to a WAV file through the Convert decoder program (with\n"
    "      --demo, through a simulated vocoder whose sound is synthetic)\n"
    "  play FILE.qvx [--rows N,M-K] [--on pc]\n"
    "      play the recordings of a catalogue (all, or the rows named as `list` numbers them)\n"
    "      through the default audio output; Ctrl+C stops\n"
    "  log read [--folders NAME,...] [--password DIGITS]\n"
    "      read the radio's operation log (all days by default) into the log file under the\n"
    "      program directory; print its path and the counts\n"
    "  log list FILE.txt [--from YYYYMMDDhhmmss] [--to YYYYMMDDhhmmss] [--status TEXT]\n"
    "      print the radio information, days and records of an operation log file\n"
    "  vocoder-sim (--udp PORT | --pty)\n"
    "      run a simulated AMBE-3000 vocoder on a loopback UDP port or a pseudo-terminal and\n"
    "      print where it listens; it answers voice frames with synthetic tones\n";

} // namespace

bool CliContext::InitLanguage() {
    if (!homeError.isEmpty()) {
        err << "quorvane-cli: " << homeError << Qt::endl;
        return false;
    }
    return theLanguage.InitLanguage(
        programDir, QLocale::system(), [this](const QString& text) { err << text << Qt::endl; },
        sharedDir);
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    out.setEncoding(QStringConverter::Utf8);
    err.setEncoding(QStringConverter::Utf8);

    QStringList args = app.arguments();
    args.removeFirst();
    CliContext ctx{ProgramOptions::Parse(args), {}, out, err, {}, {}};
    if (!ctx.options.error.isEmpty()) {
        err << "quorvane-cli: " << ctx.options.error << Qt::endl;
        return 2;
    }
    QStringList rest = ctx.options.rest;
    if (rest.isEmpty() || rest.front() == QLatin1String("--help") ||
        rest.front() == QLatin1String("-h")) {
        (rest.isEmpty() ? err : out) << kUsage;
        return rest.isEmpty() ? 2 : 0;
    }
    const ProgramHome home = ProgramHome::Prepare(
        ProgramHome::PlacesFor(ctx.options, QCoreApplication::applicationDirPath()));
    ctx.programDir = home.programDir;
    ctx.sharedDir = home.sharedDir;
    ctx.homeError = home.error;
    // The demo's recordings decode through a simulated vocoder for as long as the command runs.
    std::unique_ptr<VocoderSimServer> demoVocoder;
    if (ctx.options.radio == QLatin1String("demo"))
        demoVocoder = StartDemoVocoder();
    const QString command = rest.takeFirst();
    if (command == QLatin1String("list"))
        return RunList(ctx, rest);
    if (command == QLatin1String("info"))
        return RunInfo(ctx, rest);
    if (command == QLatin1String("export"))
        return RunExport(ctx, rest);
    if (command == QLatin1String("make-radio"))
        return RunMakeRadio(ctx, rest);
    if (command == QLatin1String("decode"))
        return RunDecode(ctx, rest);
    if (command == QLatin1String("play"))
        return RunPlay(ctx, rest);
    if (command == QLatin1String("log"))
        return RunLog(ctx, rest);
    if (command == QLatin1String("vocoder-sim"))
        return RunVocoderSim(ctx, rest);
    err << "quorvane-cli: unknown command \"" << command << "\"\n" << kUsage;
    return 2;
}
