#pragma once

#include <QString>
#include <QStringList>

// Options shared by the GUI and the CLI: where the program directory is, which radio to use and
// whether to trace the transfers with it.
struct ProgramOptions {
    QString homeDir;                       // --home DIR; empty: chosen by ProgramHome
    QString radio = QStringLiteral("usb"); // --radio usb | usb:PATH | sim:DIR, or "demo"
    QString traceFile;                     // --trace FILE; empty: the "trace" setting decides
    bool traceData = false;                // --trace-data: long data in full, not as a CRC
    bool traceAppend = false;              // --trace-append: continue the file, not empty it
    QStringList rest;                      // everything else, in order
    QString error;                         // set when an option was malformed

    static ProgramOptions Parse(const QStringList& args); // args without the program name

    // The trace file of this run: --trace, else the setting's value ("trace" of section
    // "debug"), which is taken relative to the program directory. Empty: no trace.
    QString TraceFileFor(const QString& setting, const QString& programDir) const;
};
