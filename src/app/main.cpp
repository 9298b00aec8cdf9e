#include "ui/QtPrompter.h"
#include "ui/QuorvaneApp.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvane"));
    // Ties the windows to the installed desktop entry and icon (Wayland app id, task bars).
    QApplication::setDesktopFileName(QStringLiteral("quorvane"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("quorvane")));
    QtPrompter prompter;
    QStringList args = QApplication::arguments();
    args.removeFirst();
    return CQuorvaneApp().Run(args, prompter);
}
