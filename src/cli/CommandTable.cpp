#include "CommandTable.h"

namespace {

const char* const kProgramOptions =
    "[--home DIR] [--radio usb|usb:PATH|sim:DIR | --demo] [--trace FILE] [--trace-data] "
    "[--trace-append]";

const CliCommand kCommands[] = {
    {"list",
     "FILE.qvx [--from YYYYMMDDhhmmss] [--to YYYYMMDDhhmmss] [--direction TEXT]\n"
     "[--call-type TEXT] [--destination ID] [--source ID]",
     "print the radio information, folders and recordings of a catalogue file", RunList},
    {"radios", "",
     "list the connected radios as `radio PATH MODE` lines (MODE dfu or run-time), in the\n"
     "order discovery sees them: --radio usb uses the last, --radio usb:PATH the one named",
     RunRadios},
    {"info", "[--password DIGITS]", "connect, print the radio information and folders, disconnect",
     RunInfo},
    {"export", "[--folders NAME,...] [--password DIGITS]",
     "save the recordings (all folders by default) and the .qvx file under the program\n"
     "directory",
     RunExport},
    {"clear", "[--yes] [--password DIGITS]",
     "erase every recording on the radio (asks first; without a terminal only with --yes);\n"
     "prints what the radio held; exit 0 only when the radio lists no folder afterwards",
     RunClear},
    {"make-radio",
     "--model dmr0|dmr1|dmr2|dmr3|dmr4|dpmr0 [--folders N] [--recordings M]\n"
     "[--password DIGITS] [--log-records N] [--log-slots-per-name N]\n"
     "[--log-chain whole|ends-early|out-of-range|loops|over-full] OUT_DIR",
     "write a simulated radio image to OUT_DIR", RunMakeRadio},
    {"decode", "RECORDING_FILE OUT.wav",
     "decode a saved recording to a WAV file through the Convert decoder program (with\n"
     "--demo, through a simulated vocoder whose sound is synthetic)",
     RunDecode},
    {"play", "FILE.qvx [--rows N,M-K] [--on pc|radio]",
     "play the recordings of a catalogue (all, or the rows named as `list` numbers them)\n"
     "through the default audio output, or with --on radio on the connected radio's speaker;\n"
     "Ctrl+C stops",
     RunPlay},
    {"convert", "FILE.qvx [--rows N,M-K]",
     "decode the recordings of a catalogue (all, or the rows named as `list` numbers them)\n"
     "into WAV files under the program directory; Ctrl+C stops",
     RunConvert},
    {"log",
     "read [--folders NAME,...] [--password DIGITS]\n"
     "| list FILE.txt [--from YYYYMMDDhhmmss] [--to YYYYMMDDhhmmss] [--status TEXT]\n"
     "| report FILE.txt OUT.txt\n"
     "| gpx FILE.txt OUT.gpx [--from YYYYMMDDhhmmss] [--to YYYYMMDDhhmmss]",
     "read: read the radio's operation log (all days by default) into the log file under the\n"
     "program directory; print its path and the counts\n"
     "list: print the radio information, days and records of an operation log file\n"
     "report: write the readable operation record text of a log file (GBK, CR LF line ends)\n"
     "gpx: write the records' GPS positions as a GPX 1.1 track (times as UTC)",
     RunLog},
    {"vocoder-sim", "(--udp PORT | --pty) [--baud RATE] [--chip-ms MS] [--delay-ms MS]",
     "run a simulated AMBE-3000 vocoder on a loopback UDP port or a pseudo-terminal and\n"
     "print where it listens; it answers voice frames with synthetic tones, as fast as a\n"
     "serial line of RATE baud, a chip taking MS per frame and a one-way network delay allow",
     RunVocoderSim},
};

// Writes text with every line after the first indented by indent spaces.
void Indented(QTextStream& s, const char* text, int indent) {
    const QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i)
        s << (i ? QString(indent, QLatin1Char(' ')) : QString()) << lines[i] << '\n';
}

} // namespace

std::span<const CliCommand> CliCommands() {
    return kCommands;
}

const CliCommand* FindCliCommand(const QString& name) {
    for (const CliCommand& c : kCommands) {
        if (name == QLatin1String(c.name))
            return &c;
    }
    return nullptr;
}

void PrintCommandUsage(QTextStream& s, const CliCommand& command) {
    const QString lead = QStringLiteral("usage: quorvane-cli %1 ").arg(QLatin1String(command.name));
    s << lead;
    Indented(s, command.arguments, int(lead.size()));
    s << '\n';
    Indented(s, command.summary, 0);
    s << "\noptions of every command: " << kProgramOptions << '\n';
}

void PrintUsage(QTextStream& s) {
    s << "usage: quorvane-cli " << kProgramOptions << " COMMAND [ARGS]\n"
      << "       quorvane-cli COMMAND --help\n"
      << "       quorvane-cli --version\n\ncommands:\n";
    for (const CliCommand& c : kCommands) {
        const QString lead = QStringLiteral("  %1 ").arg(QLatin1String(c.name));
        s << lead;
        Indented(s, c.arguments, int(lead.size()));
        s << "      ";
        Indented(s, c.summary, 6);
    }
}
