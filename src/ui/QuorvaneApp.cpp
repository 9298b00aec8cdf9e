#include "QuorvaneApp.h"

#include "Prompter.h"
#include "QuorvaneDlg.h"
#include "app/LoadLanguage.h"
#include "app/ProgramOptions.h"

#include <QApplication>

int CQuorvaneApp::Run(const QStringList& args, Prompter& prompter) {
    const ProgramOptions options = ProgramOptions::Parse(args);
    if (!options.error.isEmpty()) {
        prompter.ShowMessage(options.error, QStringLiteral("Quorvane"), Prompter::Icon::Error);
        return 2;
    }
    const QString programDir = options.ProgramDir(QCoreApplication::applicationDirPath());
    if (!theLanguage.InitLanguage(programDir, QLocale::system(), [&](const QString& text) {
            prompter.ShowMessage(text, QString(), Prompter::Icon::Error);
        }))
        return 1;

    CQuorvaneDlg dialog(options, prompter);
    dialog.exec();
    return 0;
}
