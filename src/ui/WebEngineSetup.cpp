#include "WebEngineSetup.h"

#include <QCoreApplication>
#include <QWebEngineProfile>
#include <unistd.h>

namespace {

constexpr char kDisableSandbox[] = "QTWEBENGINE_DISABLE_SANDBOX";

// Whether the engine has to be told to run without Chromium's sandbox when it starts.
bool g_sandboxOffAtStart = false;
bool g_engineStarted = false;

} // namespace

void PrepareWebEngine() {
    // The web view renders through OpenGL contexts shared with the widgets; Qt wants this
    // decided before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Chromium refuses to run its sandbox for root ("running as root without --no-sandbox is not
    // supported") and the GPS window would stay blank, so only root goes without it. Everyone
    // else keeps it, also where it cannot be built: the map runs a script from the network. A
    // setting the user made wins either way.
    g_sandboxOffAtStart = qEnvironmentVariableIsEmpty(kDisableSandbox) && geteuid() == 0;
}

QWebEngineProfile* NewWebEngineProfile(QObject* parent) {
    // The engine reads the setting once, as the first profile starts it. It is gone again
    // before anything else runs, so the programs started from here on (the desktop's browser,
    // the decoder, a restarted Quorvane) do not inherit a sandbox turned off.
    const bool tellEngine = g_sandboxOffAtStart && !g_engineStarted;
    if (tellEngine)
        qputenv(kDisableSandbox, "1");
    auto* profile = new QWebEngineProfile(parent);
    if (tellEngine)
        qunsetenv(kDisableSandbox);
    g_engineStarted = true;
    return profile;
}
