#include "CliCommand.h"
#include "DockPrinter.h"
#include "StopSignal.h"

#include "app/LoadLanguage.h"
#include "archive/ArchiveDockHook.h"
#include "device/TraceWriter.h"
#include "dock/DockPasswords.h"
#include "dock/DockStation.h"
#include "sim/RadioFactory.h"

#include <atomic>
#include <unistd.h>

namespace {

// The program directory's passwords file, as the operator needs to hear of it before the first
// radio asks: refused as a whole, or lines left out (by number, never their text).
void ReportPasswords(CliContext& ctx, const DockPasswords& passwords) {
    if (!passwords.Refused().isEmpty())
        ctx.err << "quorvane-cli dock: the passwords file " << passwords.Path()
                << " is not used: " << passwords.Refused() << Qt::endl;
    for (const QString& warning : passwords.Warnings())
        ctx.err << "quorvane-cli dock: " << passwords.Path() << ": " << warning << Qt::endl;
}

int RunDock(CliContext& ctx, const CliArgs& args) {
    DockOptions options;
    options.readLog = args.Has("--log");
    options.clearAfterExport = args.Has("--clear-after-export");
    options.once = args.Has("--once");
    options.maxRadios = args.Integer("--max", options.maxRadios);

    const TraceRequest trace{
        ctx.options.TraceFileFor(
            theLanguage.GetSetting(QStringLiteral("debug"), QStringLiteral("trace")),
            ctx.programDir),
        ctx.options.traceData, ctx.options.traceAppend};
    RadioConnectionSource source = MakeRadioLibrary(
        ctx.options.radio, theLanguage.GetSetting(QStringLiteral("usbdevice")), trace);
    if (!source.library) {
        ctx.err << "quorvane-cli: " << source.error << Qt::endl;
        return 1;
    }
    const DockPasswords passwords = DockPasswords::Load(ctx.programDir);
    ReportPasswords(ctx, passwords);

    DockPrinter printer(ctx.out, ::isatty(STDOUT_FILENO) == 1);
    DockContext context(theLanguage);
    context.appDir = ctx.programDir;
    context.passwordSetting = theLanguage.GetSetting(QStringLiteral("recordpassword"));
    context.passwords = &passwords;
    context.options = options;
    context.sink = &printer;
    ArchiveDockHook archive(ctx.programDir, [&ctx](const QString& text) {
        ctx.err << "quorvane-cli dock: " << text << Qt::endl;
    });
    context.hook = &archive;
    const bool usb = ctx.options.radio.startsWith(QLatin1String("usb"));
    // Each USB radio on a libusb context of its own, unless one trace file is to hold them all.
    const QString usbDevices = theLanguage.GetSetting(QStringLiteral("usbdevice"));
    if (usb && trace.file.isEmpty())
        context.libraryPerRadio = [&ctx, usbDevices]() -> std::unique_ptr<DfuLibrary> {
            return std::move(MakeRadioLibrary(ctx.options.radio, usbDevices).library);
        };
    std::atomic<bool> stopped{false};
    bool succeeded = false;
    uint64_t atStart = 0;
    {
        // A second Ctrl+C ends the program at once: the trace so far is in its file first.
        const StopSignal::ExitHook flush([&] { source.FinishTrace(); });
        DockStation station(*source.library, usb, context);
        // Ctrl+C or SIGTERM: every radio in progress ends as the export's Stop ends it.
        const StopSignal stop([&] {
            stopped = true;
            station.Stop();
        });
        station.Start();
        station.Wait();
        succeeded = station.AllSucceeded();
        atStart = station.RadiosAtStart();
    }
    printer.Finish();
    const QString traceError = source.Close();
    if (!traceError.isEmpty()) {
        ctx.err << "quorvane-cli: " << traceError << "; the trace is incomplete" << Qt::endl;
        ctx.traceFailed = true;
    }
    if (stopped)
        return 130;
    if (options.once && atStart == 0) {
        ctx.err << "quorvane-cli dock: no radio is connected" << Qt::endl;
        return 1;
    }
    return succeeded ? 0 : 1;
}

const CliOption kOptions[] = {
    {.name = "--log", .help = "read the operation log too, as `log read` does"},
    {.name = "--clear-after-export",
     .help = "clear the radio after its export has verified, then check it lists no folder"},
    {.name = "--max",
     .value = CliValue::Integer,
     .valueName = "N",
     .min = 1,
     .max = 64,
     .help = "radios served at once (default 4); the others wait their turn"},
    {.name = "--once", .help = "serve the radios present at the start, then end"},
};

} // namespace

extern const CliCommand kDockCommand{
    .name = "dock",
    .summary = "dock every radio plugged in, several at once: export all folders (only what is\n"
               "not on disk already), verify the files, then as asked read the operation log and\n"
               "clear the radio; one line per event; until Ctrl+C, or with --once the radios\n"
               "present at the start (exit 0 when all succeeded)",
    .options = kOptions,
    .run = RunDock};
