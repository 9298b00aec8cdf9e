#include "WebEngineSetup.h"

#include <QCoreApplication>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Chromium's sandbox puts each page process into new user, process and network namespaces.
// Whether this system allows that (a kernel setting, or a container's system call filter) shows
// only by trying, in a child so this process stays as it is.
bool NamespaceSandboxPossible() {
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0)
        _exit(unshare(CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNET) == 0 ? 0 : 1);
    int status = 0;
    if (waitpid(child, &status, 0) != child)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

void PrepareWebEngine() {
    // The web view renders through OpenGL contexts shared with the widgets; Qt wants this
    // decided before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Without its sandbox Chromium will not start the page processes at all, and the GPS window
    // stays blank: for root it refuses ("running as root without --no-sandbox is not
    // supported"), and where namespaces are not allowed (many containers) the sandbox cannot be
    // built. Only then is it turned off; everyone else keeps it. An explicit setting wins.
    if (!qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        return;
    if (geteuid() == 0 || !NamespaceSandboxPossible())
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}
