#include "app/ProgramHome.h"
#include "ui/QtPrompter.h"
#include "ui/QuorvaneApp.h"
#include "ui/WebEngineSetup.h"

#include <QApplication>
#include <QIcon>
#include <QTextStream>
#include <cstdio>

int main(int argc, char** argv) {
    // --help and --version answer before a display is opened, so they work on a plain terminal.
    QStringList raw;
    for (int i = 1; i < argc; ++i)
        raw << QString::fromLocal8Bit(argv[i]);
    QTextStream out(stdout);
    if (const auto status = CQuorvaneApp::AnswerInformationOptions(raw, out))
        return *status;

    PrepareWebEngine();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvane"));
    // Ties the windows to the installed desktop entry and icon (Wayland app id, task bars).
    QApplication::setDesktopFileName(QStringLiteral("quorvane"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("quorvane")));
    QtPrompter prompter;
    // Not QApplication::arguments(): a --home folder whose name is not UTF-8 must stay reachable.
    const QStringList args = ProgramHome::Arguments(argc, argv);
    return CQuorvaneApp().Run(args, prompter);
}
