#include "QuorvaneApp.h"

#include "Prompter.h"
#include "QuorvaneDlg.h"
#include "app/LoadLanguage.h"
#include "app/ProgramHome.h"
#include "app/ProgramOptions.h"
#include "sim/DemoVocoder.h"
#include "sim/RadioFactory.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QProcess>
#include <QTextStream>
#include <QTranslator>

const char* const CQuorvaneApp::kUsage =
    "usage: quorvane [--home DIR] [--radio usb|usb:PATH|sim:DIR | --demo] [--trace FILE]\n"
    "                [--trace-data] [--trace-append] [FILE]\n"
    "       quorvane --help | --version\n"
    "\n"
    "  FILE             a .qvx catalogue to open as Open File does, or an operation log\n"
    "                   file to open in the operation log window\n"
    "  --home DIR       one folder for setting.ini, the language files and the exports\n"
    "                   (default: the executable's folder, or the desktop's folders when\n"
    "                   installed; the About box names them)\n"
    "  --radio usb      talk to a radio on USB (the default)\n"
    "  --radio usb:PATH talk to the radio at that USB path (see quorvane-cli radios)\n"
    "  --radio sim:DIR  use a simulated radio image (see quorvane-cli make-radio)\n"
    "  --demo           use the built-in simulated demo radio\n"
    "  --trace FILE     write every exchange with the radio to FILE, one JSON object a line\n"
    "                   (default: the trace setting of section [debug] of setting.ini)\n"
    "  --trace-data     write data longer than 64 bytes in full, not as length and CRC-32\n"
    "  --trace-append   add to the trace file instead of emptying it first\n"
    "  --help           print this text\n"
    "  --version        print the version\n";

std::optional<int> CQuorvaneApp::AnswerInformationOptions(const QStringList& args,
                                                          QTextStream& out) {
    for (const QString& arg : args) {
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            out << kUsage;
            out.flush();
            return 0;
        }
        if (arg == QLatin1String("--version")) {
            out << "quorvane " << QUORVANE_VERSION << Qt::endl;
            return 0;
        }
    }
    return std::nullopt;
}

CQuorvaneApp::CQuorvaneApp() = default;

CQuorvaneApp::~CQuorvaneApp() {
    if (m_qtTranslator)
        QCoreApplication::removeTranslator(m_qtTranslator.get());
}

QLocale CQuorvaneApp::LocaleForLanguage(const QString& language, const QLocale& system) {
    if (language == QLatin1String("chinese"))
        return QLocale(QLocale::Chinese, QLocale::China);
    if (language == QLatin1String("english") && system.language() != QLocale::English)
        return QLocale(QLocale::English, QLocale::UnitedStates);
    return system; // an English system keeps its own date order; other languages likewise
}

bool CQuorvaneApp::ApplyLanguage(const QString& language, const QLocale& system) {
    const QLocale locale = LocaleForLanguage(language, system);
    QLocale::setDefault(locale);
    if (m_qtTranslator) {
        QCoreApplication::removeTranslator(m_qtTranslator.get());
        m_qtTranslator.reset();
    }
    if (locale.language() == QLocale::English)
        return true;
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    QCoreApplication::installTranslator(translator.get());
    m_qtTranslator = std::move(translator);
    return true;
}

int CQuorvaneApp::Run(const QStringList& args, Prompter& prompter) {
    ProgramOptions options = ProgramOptions::Parse(args);
    // One file to open may follow the options (the desktop entry's %f).
    QString startFile;
    if (options.rest.size() == 1 && !options.rest.front().startsWith(QLatin1Char('-')))
        startFile = QFileInfo(options.rest.takeFirst()).absoluteFilePath();
    if (options.error.isEmpty() && !options.rest.isEmpty())
        options.error = QStringLiteral("unknown option \"%1\" (quorvane --help lists the options)")
                            .arg(options.rest.front());
    if (!options.error.isEmpty()) {
        QTextStream(stderr) << "quorvane: " << options.error << Qt::endl;
        prompter.ShowMessage(options.error, QStringLiteral("Quorvane"), Prompter::Icon::Error);
        return 2;
    }
    const ProgramHome home =
        ProgramHome::Prepare(ProgramHome::PlacesFor(options, ProgramHome::ExecutableDir()));
    if (!home.error.isEmpty()) {
        prompter.ShowMessage(home.error, QStringLiteral("Quorvane"), Prompter::Icon::Error);
        return 1;
    }
    const auto showError = [&](const QString& text) {
        // The fixed text, then the folder searched, so the operator knows where the file is
        // missing (no language file is read yet: the line is in English, as the text is).
        const QString searched =
            QStringLiteral("Searched in: ") + QDir::toNativeSeparators(home.settingsDir);
        QTextStream(stderr) << "quorvane: " << text << ' ' << searched << Qt::endl;
        prompter.ShowMessage(text + u'\n' + searched, QString(), Prompter::Icon::Error);
    };
    const auto showWarning = [&](const QString& text) {
        QTextStream(stderr) << "quorvane: " << text << Qt::endl;
        prompter.ShowMessage(text, QStringLiteral("Quorvane"), Prompter::Icon::Error);
    };
    if (!theLanguage.InitLanguage(home.settingsDir, QLocale::system(), showError, home.sharedDir,
                                  showWarning))
        return 1;
    theLanguage.m_strProgramDir = home.programDir;
    const QString language = QFileInfo(theLanguage.m_strLangFile).completeBaseName();
    if (!ApplyLanguage(language))
        QTextStream(stderr) << "quorvane: Qt's translations for " << language
                            << " were not found; standard buttons stay in English" << Qt::endl;

    const TraceRequest trace{options.TraceFileFor(theLanguage.GetSetting(QStringLiteral("debug"),
                                                                         QStringLiteral("trace")),
                                                  home.programDir),
                             options.traceData, options.traceAppend};
    RadioConnectionSource radio =
        MakeRadioLibrary(options.radio, theLanguage.GetSetting(QStringLiteral("usbdevice")), trace);
    if (!radio.library) {
        QTextStream(stderr) << "quorvane: " << radio.error << Qt::endl;
        prompter.ShowMessage(radio.error, QStringLiteral("Quorvane"), Prompter::Icon::Error);
        return 1;
    }
    // The demo radio's recordings play through a simulated vocoder (synthetic tones).
    std::unique_ptr<VocoderSimServer> demoVocoder;
    if (options.radio == QLatin1String("demo"))
        demoVocoder = StartDemoVocoder();
    bool restart = false;
    {
        CQuorvaneDlg dialog(prompter, *radio.library);
        if (!startFile.isEmpty())
            dialog.OpenAtStart(startFile);
        dialog.exec();
        restart = dialog.RestartRequested();
    }
    // The trace file is complete and closed before a restarted instance opens it.
    const bool traced = bool(radio.trace);
    const QString traceError = radio.Close();
    demoVocoder.reset();
    int status = 0;
    if (!traceError.isEmpty()) {
        QTextStream(stderr) << "quorvane: " << traceError << Qt::endl;
        prompter.ShowMessage(traceError, QStringLiteral("Quorvane"), Prompter::Icon::Error);
        status = 1;
    }
    if (restart) // the language switch: a new instance reads the new language
        QProcess::startDetached(QCoreApplication::applicationFilePath(),
                                RestartArguments(args, traced));
    return status;
}

QStringList CQuorvaneApp::RestartArguments(const QStringList& args, bool traced) {
    // The new instance continues this session's trace instead of emptying it.
    if (!traced || ProgramOptions::Parse(args).traceAppend)
        return args;
    return args + QStringList{QStringLiteral("--trace-append")};
}
