#include "CliRadio.h"

#include "app/LoadLanguage.h"
#include "catalogue/RecordingClearer.h"
#include "catalogue/RecordingCount.h"
#include "device/RadioConnection.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <unistd.h>

namespace {

// Asks on the terminal; only the word "yes" erases.
bool Confirm(const QString& question) {
    std::fputs((question + QStringLiteral(" Type yes to erase: ")).toLocal8Bit().constData(),
               stderr);
    std::fflush(stderr);
    std::string answer;
    return std::getline(std::cin, answer) && QString::fromStdString(answer).trimmed() == "yes";
}

int ReportClear(CliContext& ctx, CliRadio& radio, const RecordingCount& held,
                const RecordingClearer& clearer, ClearResult result) {
    switch (result) {
    case ClearResult::Cleared:
        EndConnection(*radio.usb);
        ctx.out << "cleared\t" << held.folders << " folders\t" << held.recordings << " recordings"
                << Qt::endl;
        return 0;
    case ClearResult::EraseFailed:
        radio.ReportFailure(ctx, QStringLiteral("clear"),
                            QStringLiteral("IDS_PROMPT_DELETEFAILED"));
        return 1;
    case ClearResult::EraseSent:
        radio.ReportFailure(ctx, QStringLiteral("clear"), QStringLiteral("IDS_PROMPT_ERASESENT"));
        return 1;
    case ClearResult::ReconnectFailed:
        // The connection has said why; what it cannot know is that the erase went out.
        ctx.err << "quorvane-cli clear: "
                << theLanguage.GetString(QStringLiteral("IDS_PROMPT_ERASESENT")) << Qt::endl;
        return 1;
    case ClearResult::FoldersLeft:
        break;
    }
    EndConnection(*radio.usb);
    ctx.err << "quorvane-cli clear: "
            << theLanguage.GetString(QStringLiteral("IDS_PROMPT_DELETEFAILED"))
            << " The radio still lists " << clearer.FoldersLeft()
            << (clearer.FoldersLeft() == 1 ? " folder." : " folders.") << Qt::endl;
    return 1;
}

int RunClear(CliContext& ctx, const CliArgs& args) {
    const bool yes = args.Has("--yes");
    const QString password = args.Value("--password");
    // Nobody can answer the question: refuse before anything reaches the radio.
    if (!yes && !isatty(STDIN_FILENO)) {
        ctx.err << "quorvane-cli clear: standard input is not a terminal; nothing was erased. "
                   "Give --yes to erase every recording without asking."
                << Qt::endl;
        return 2;
    }
    CliRadio radio;
    if (!radio.Connect(ctx, password))
        return 1;

    RecordingCount held;
    if (!CountRecordings(*radio.usb, *radio.image, held)) {
        radio.ReportFailure(ctx, QStringLiteral("clear"), QStringLiteral("IDS_PROMPT_READFAILED"),
                            QStringLiteral(" Nothing was erased."));
        return 1;
    }
    ctx.out << "held\t" << held.folders << " folders\t" << held.recordings << " recordings"
            << Qt::endl;
    if (!yes && !Confirm(theLanguage.GetString(QStringLiteral("IDS_PROMPT_DELETERECORD")))) {
        EndConnection(*radio.usb);
        ctx.err << "quorvane-cli clear: not confirmed; nothing was erased." << Qt::endl;
        return 1;
    }

    RecordingClearer clearer(*radio.usb, *radio.image,
                             [&] { return radio.Connect(ctx, password); });
    return ReportClear(ctx, radio, held, clearer, clearer.ClearRecordings());
}

const CliOption kOptions[] = {
    {.name = "--yes", .help = "erase without asking"},
    kPasswordOption,
};

} // namespace

extern const CliCommand kClearCommand{
    .name = "clear",
    .summary = "erase every recording on the radio (asks first; without a terminal only with "
               "--yes);\nprints what the radio held; exit 0 only when the radio lists no folder "
               "afterwards",
    .options = kOptions,
    .run = RunClear};
