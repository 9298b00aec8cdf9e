#include "WebEngineSetup.h"

#include <QCoreApplication>
#include <unistd.h>

void PrepareWebEngine() {
    // The web view renders through OpenGL contexts shared with the widgets; Qt wants this
    // decided before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Chromium will not start its page processes for root with its sandbox on ("running as root
    // without --no-sandbox is not supported"), which leaves the map blank. Only then is the
    // sandbox turned off; every other user keeps it. An explicit setting of the variable wins.
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}
