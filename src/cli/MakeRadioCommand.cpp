#include "CliCommand.h"

#include "sim/RadioBuilder.h"

#include <climits>

namespace {

int RunMakeRadio(CliContext& ctx, const CliArgs& args) {
    RadioBuildOptions options;
    options.model = *RadioBuildOptions::ParseModel(args.Value("--model"));
    options.folders = args.Integer("--folders", options.folders);
    options.recordings = args.Integer("--recordings", options.recordings);
    options.password = args.Value("--password", options.password);
    options.logRecordsPerDay = args.Integer("--log-records", options.logRecordsPerDay);
    options.logSlotsPerName = args.Integer("--log-slots-per-name", options.logSlotsPerName);
    if (args.Has("--log-chain"))
        options.logChain = *RadioBuildOptions::ParseLogChain(args.Value("--log-chain"));
    const QString outDir = args.Argument(0);
    SimRadioImage image;
    QString error;
    if (!BuildRadioImage(options, image, &error) || !image.Save(outDir, &error)) {
        ctx.err << "quorvane-cli make-radio: " << error << Qt::endl;
        return 1;
    }
    ctx.out << "radio image written to " << outDir << Qt::endl;
    return 0;
}

const CliOption kOptions[] = {
    {.name = "--model",
     .value = CliValue::Choice,
     .choices = "dmr0|dmr1|dmr2|dmr3|dmr4|dpmr0",
     .required = true,
     .help = "the model family and type"},
    {.name = "--folders", .value = CliValue::Integer, .valueName = "N", .help = "folders"},
    {.name = "--recordings",
     .value = CliValue::Integer,
     .valueName = "M",
     .help = "recordings per folder"},
    {.name = "--password",
     .value = CliValue::Text,
     .valueName = "DIGITS",
     .help = "the recording password the radio asks for"},
    {.name = "--log-records",
     .value = CliValue::Integer,
     .valueName = "N",
     .help = "operation log records per day"},
    {.name = "--log-slots-per-name",
     .value = CliValue::Integer,
     .valueName = "N",
     .min = 1,
     .max = INT_MAX,
     .help = "log day slots that share one day's name"},
    {.name = "--log-chain",
     .value = CliValue::Choice,
     .choices = "whole|ends-early|out-of-range|loops|over-full",
     .help = "how the log's cluster chain ends"},
};
const CliArgument kArguments[] = {{.name = "OUT_DIR", .value = CliValue::Directory}};

} // namespace

extern const CliCommand kMakeRadioCommand{.name = "make-radio",
                                          .summary = "write a simulated radio image to OUT_DIR",
                                          .options = kOptions,
                                          .arguments = kArguments,
                                          .run = RunMakeRadio,
                                          .language = false};
