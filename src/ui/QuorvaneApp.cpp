#include "QuorvaneApp.h"

#include "Prompter.h"
#include "QuorvaneDlg.h"
#include "app/LoadLanguage.h"
#include "app/ProgramHome.h"
#include "app/ProgramOptions.h"
#include "sim/DemoVocoder.h"
#include "sim/RadioFactory.h"

#include <QProcess>

#include <QApplication>

int CQuorvaneApp::Run(const QStringList& args, Prompter& prompter) {
    const ProgramOptions options = ProgramOptions::Parse(args);
    if (!options.error.isEmpty()) {
        prompter.ShowMessage(options.error, QStringLiteral("Quorvane"), Prompter::Icon::Error);
        return 2;
    }
    const ProgramHome home = ProgramHome::Prepare(
        ProgramHome::PlacesFor(options, QCoreApplication::applicationDirPath()));
    if (!home.error.isEmpty()) {
        prompter.ShowMessage(home.error, QStringLiteral("Quorvane"), Prompter::Icon::Error);
        return 1;
    }
    if (!theLanguage.InitLanguage(
            home.programDir, QLocale::system(),
            [&](const QString& text) {
                prompter.ShowMessage(text, QString(), Prompter::Icon::Error);
            },
            home.sharedDir))
        return 1;

    RadioConnectionSource radio =
        MakeRadioLibrary(options.radio, theLanguage.GetSetting(QStringLiteral("usbdevice")));
    if (!radio.library) {
        prompter.ShowMessage(radio.error, QStringLiteral("Quorvane"), Prompter::Icon::Error);
        return 1;
    }
    // The demo radio's recordings play through a simulated vocoder (synthetic tones).
    std::unique_ptr<VocoderSimServer> demoVocoder;
    if (options.radio == QLatin1String("demo"))
        demoVocoder = StartDemoVocoder();
    CQuorvaneDlg dialog(prompter, *radio.library);
    dialog.exec();
    if (dialog.RestartRequested()) // the language switch: a new instance reads the new language
        QProcess::startDetached(QCoreApplication::applicationFilePath(), args);
    return 0;
}
