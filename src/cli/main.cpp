#include "CommandTable.h"
#include "ShellCompletion.h"
#include "StopSignal.h"

#include "app/LoadLanguage.h"
#include "app/ProgramHome.h"
#include "sim/DemoVocoder.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>

namespace {

bool IsHelp(const QString& arg) {
    return arg == QLatin1String("--help") || arg == QLatin1String("-h");
}

// Where this run's files go, so a user finds their exports without reading the manual.
void PrintFolders(QTextStream& out, const ProgramHome& home) {
    if (!home.error.isEmpty()) {
        out << "\nprogram directory: " << home.error << Qt::endl;
        return;
    }
    out << "\nprogram directory (exports, WAV files, logs): "
        << QDir::toNativeSeparators(home.programDir) << '\n';
    if (home.settingsDir != home.programDir)
        out << "settings (setting.ini): " << QDir::toNativeSeparators(home.settingsDir) << '\n';
    if (home.earlierLayout)
        out << "(the folder of an earlier version, kept in use as it is)\n";
    out.flush();
}

} // namespace

bool CliContext::InitLanguage() {
    if (!homeError.isEmpty()) {
        err << "quorvane-cli: " << homeError << Qt::endl;
        return false;
    }
    if (!theLanguage.InitLanguage(
            settingsDir, QLocale::system(),
            [this](const QString& text) {
                err << text << " Searched in: " << QDir::toNativeSeparators(settingsDir)
                    << Qt::endl;
            },
            sharedDir, [this](const QString& text) { err << text << Qt::endl; }))
        return false;
    theLanguage.m_strProgramDir = programDir;
    return true;
}

int main(int argc, char** argv) {
    // First, so that a stop while starting up also ends with 130.
    StopSignal::Install();
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    out.setEncoding(QStringConverter::Utf8);
    err.setEncoding(QStringConverter::Utf8);

    // Not app.arguments(): a --home folder whose name is not UTF-8 must stay reachable.
    const QStringList args = ProgramHome::Arguments(argc, argv);
    CliContext ctx{ProgramOptions::Parse(args), {}, out, err, {}, {}, false, {}};
    if (!ctx.options.error.isEmpty()) {
        err << "quorvane-cli: " << ctx.options.error << Qt::endl;
        return 2;
    }
    const QStringList& rest = ctx.options.rest;
    if (rest.isEmpty()) {
        PrintUsage(err);
        return 2;
    }
    if (IsHelp(rest.front())) {
        PrintUsage(out);
        PrintFolders(out, ProgramHome::Prepare(
                              ProgramHome::PlacesFor(ctx.options, ProgramHome::ExecutableDir())));
        return 0;
    }
    if (rest.front() == QLatin1String("--version")) {
        out << "quorvane-cli " << QUORVANE_VERSION << Qt::endl;
        return 0;
    }
    if (rest.front() == QLatin1String("--commands-json")) {
        PrintCommandsJson(out);
        return 0;
    }
    if (rest.front() == QLatin1String("--completion")) {
        if (PrintShellCompletion(out, rest.value(1)))
            return 0;
        err << "quorvane-cli: --completion bash|zsh" << Qt::endl;
        return 2;
    }
    // The demo's recordings decode through a simulated vocoder for as long as the command runs.
    std::unique_ptr<VocoderSimServer> demoVocoder;
    const int status = RunCommandLine(ctx, rest, [&] {
        const ProgramHome home =
            ProgramHome::Prepare(ProgramHome::PlacesFor(ctx.options, ProgramHome::ExecutableDir()));
        ctx.programDir = home.programDir;
        ctx.settingsDir = home.settingsDir;
        ctx.sharedDir = home.sharedDir;
        ctx.homeError = home.error;
        if (ctx.options.radio == QLatin1String("demo"))
            demoVocoder = StartDemoVocoder();
    });
    // A command that did its job but lost part of the trace asked for has not succeeded.
    return status == 0 && ctx.traceFailed ? 1 : status;
}
