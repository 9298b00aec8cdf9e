#include "CliCommand.h"

#include "app/LoadLanguage.h"
#include "sim/RadioFactory.h"

namespace {

// Lists the radios discovery sees, in its order: every radio in run-time mode, then every radio
// in DFU mode. A plain --radio usb connects to the last one listed.
int RunRadios(CliContext& ctx, const CliArgs&) {
    const RadioConnectionSource source =
        MakeRadioLibrary(ctx.options.radio, theLanguage.GetSetting(QStringLiteral("usbdevice")));
    if (!source.library) {
        ctx.err << "quorvane-cli: " << source.error << Qt::endl;
        return 1;
    }
    int found = 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (const std::string& path : source.library->EnumerateDevices(pass)) {
            ctx.out << "radio\t" << EscapeField(QString::fromStdString(path)) << '\t'
                    << (pass == 0 ? "run-time" : "dfu") << '\n';
            ++found;
        }
    }
    ctx.out.flush();
    if (found == 0) {
        ctx.err << "quorvane-cli radios: no radio is connected" << Qt::endl;
        return 1;
    }
    return 0;
}

} // namespace

extern const CliCommand kRadiosCommand{
    .name = "radios",
    .summary = "list the connected radios as `radio PATH MODE` lines (MODE dfu or run-time), in "
               "the\norder discovery sees them: --radio usb uses the last, --radio usb:PATH the "
               "one named",
    .run = RunRadios};
