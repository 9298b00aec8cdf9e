#include "ProgramOptions.h"

#include <QDir>

ProgramOptions ProgramOptions::Parse(const QStringList& args) {
    ProgramOptions options;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        auto value = [&](const QString& name) -> QString {
            if (arg.startsWith(name + QLatin1Char('=')))
                return arg.mid(name.size() + 1);
            if (i + 1 >= args.size()) {
                options.error = QStringLiteral("%1 needs a value").arg(name);
                return {};
            }
            return args[++i];
        };
        if (arg == QLatin1String("--home") || arg.startsWith(QLatin1String("--home=")))
            options.homeDir = value(QStringLiteral("--home"));
        else if (arg == QLatin1String("--radio") || arg.startsWith(QLatin1String("--radio=")))
            options.radio = value(QStringLiteral("--radio"));
        else if (arg == QLatin1String("--demo"))
            options.radio = QStringLiteral("demo");
        else if (arg == QLatin1String("--trace") || arg.startsWith(QLatin1String("--trace="))) {
            options.traceFile = value(QStringLiteral("--trace"));
            if (options.traceFile.isEmpty() && options.error.isEmpty())
                options.error = QStringLiteral("--trace needs a file name");
        } else if (arg == QLatin1String("--trace-data"))
            options.traceData = true;
        else if (arg == QLatin1String("--trace-append"))
            options.traceAppend = true;
        else
            options.rest.append(arg);
    }
    const bool usbPath =
        options.radio.startsWith(QLatin1String("usb:")) && options.radio.size() > 4;
    if (options.error.isEmpty() && options.radio != QLatin1String("usb") && !usbPath &&
        options.radio != QLatin1String("demo") && !options.radio.startsWith(QLatin1String("sim:")))
        options.error =
            QStringLiteral("--radio takes usb, usb:PATH or sim:DIR, not \"%1\"").arg(options.radio);
    return options;
}

QString ProgramOptions::TraceFileFor(const QString& setting, const QString& programDir) const {
    if (!traceFile.isEmpty())
        return traceFile;
    if (setting.isEmpty())
        return {};
    return QDir(programDir).absoluteFilePath(setting);
}
