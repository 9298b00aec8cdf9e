#include "ui/QtPrompter.h"
#include "ui/QuorvaneApp.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvane"));
    QtPrompter prompter;
    QStringList args = QApplication::arguments();
    args.removeFirst();
    return CQuorvaneApp().Run(args, prompter);
}
