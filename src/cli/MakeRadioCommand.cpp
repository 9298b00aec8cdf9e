#include "CommandTable.h"

#include "sim/RadioBuilder.h"

int RunMakeRadio(CliContext& ctx, const QStringList& args) {
    RadioBuildOptions options;
    QString outDir;
    bool modelGiven = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (!a.startsWith(QLatin1String("--"))) {
            if (!outDir.isEmpty()) {
                ctx.err << "quorvane-cli make-radio: one output directory only" << Qt::endl;
                return 2;
            }
            outDir = a;
            continue;
        }
        if (i + 1 >= args.size()) {
            ctx.err << "quorvane-cli make-radio: " << a << " needs a value" << Qt::endl;
            return 2;
        }
        const QString value = args[++i];
        bool ok = true;
        if (a == QLatin1String("--model")) {
            const auto model = RadioBuildOptions::ParseModel(value);
            ok = model.has_value();
            if (ok)
                options.model = *model;
            modelGiven = ok;
        } else if (a == QLatin1String("--folders")) {
            options.folders = value.toInt(&ok);
        } else if (a == QLatin1String("--recordings")) {
            options.recordings = value.toInt(&ok);
        } else if (a == QLatin1String("--password")) {
            options.password = value;
        } else if (a == QLatin1String("--log-records")) {
            options.logRecordsPerDay = value.toInt(&ok);
        } else if (a == QLatin1String("--log-slots-per-name")) {
            options.logSlotsPerName = value.toInt(&ok);
            ok = ok && options.logSlotsPerName >= 1;
        } else if (a == QLatin1String("--log-chain")) {
            const auto chain = RadioBuildOptions::ParseLogChain(value);
            ok = chain.has_value();
            if (ok)
                options.logChain = *chain;
        } else {
            ctx.err << "quorvane-cli make-radio: unknown option " << a << Qt::endl;
            return 2;
        }
        if (!ok) {
            ctx.err << "quorvane-cli make-radio: bad value \"" << value << "\" for " << a
                    << Qt::endl;
            return 2;
        }
    }
    if (!modelGiven || outDir.isEmpty()) {
        PrintCommandUsage(ctx.err, *FindCliCommand(QStringLiteral("make-radio")));
        return 2;
    }
    SimRadioImage image;
    QString error;
    if (!BuildRadioImage(options, image, &error) || !image.Save(outDir, &error)) {
        ctx.err << "quorvane-cli make-radio: " << error << Qt::endl;
        return 1;
    }
    ctx.out << "radio image written to " << outDir << Qt::endl;
    return 0;
}
