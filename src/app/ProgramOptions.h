#pragma once

#include <QString>
#include <QStringList>

// Options shared by the GUI and the CLI: where the program directory is and which radio to use.
struct ProgramOptions {
    QString homeDir;                       // --home DIR; empty: chosen by ProgramHome
    QString radio = QStringLiteral("usb"); // --radio usb | sim:DIR, or "demo" for --demo
    QStringList rest;                      // everything else, in order
    QString error;                         // set when an option was malformed

    static ProgramOptions Parse(const QStringList& args); // args without the program name
};
