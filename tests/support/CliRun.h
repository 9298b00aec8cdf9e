#pragma once

#include "support/TestSupport.h"

#include <QProcess>
#include <QString>
#include <QStringList>

// One run of the built quorvane-cli: its exit status and what it printed.
struct CliRun {
    int status = -1;
    QString out, err;
};

// Runs quorvane-cli with args, input on its standard input (then closed), and waits for it.
inline CliRun Cli(const QStringList& args, const QByteArray& input = {}) {
    QProcess p;
    p.start(RuntimePath("quorvane-cli"), args);
    p.waitForStarted();
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(60000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// The lines of a command's output that carry tag as their first field.
inline QStringList Lines(const QString& text, const QString& tag) {
    QStringList lines;
    for (const QString& line : text.split('\n', Qt::SkipEmptyParts))
        if (line.startsWith(tag + '\t'))
            lines << line;
    return lines;
}
