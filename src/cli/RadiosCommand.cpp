#include "CliContext.h"

#include "app/LoadLanguage.h"
#include "sim/RadioFactory.h"

// Lists the radios discovery sees, in its order: every radio in run-time mode, then every radio
// in DFU mode. A plain --radio usb connects to the last one listed.
int RunRadios(CliContext& ctx, const QStringList& args) {
    if (!args.isEmpty()) {
        ctx.err << "quorvane-cli radios: unexpected argument " << args.first() << Qt::endl;
        return 2;
    }
    if (!ctx.InitLanguage())
        return 1;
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
