#pragma once

#include "sim/RadioBuilder.h"

class DfuLibrary;

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Runs programs, and tests themselves, against emulated USB radios (quorvane-usb-radio).

struct ProcessRun {
    int status = -1;
    QString out, err;
};

// Why the emulated radio cannot run here (no umockdev program); empty when it can.
QString UsbRadioUnavailable();

// Writes the radio image that options describe into dir; false with a test failure otherwise.
bool WriteRadioImage(const RadioBuildOptions& options, const QString& dir);

// Runs program with args; with radioArgs (IMAGE_DIR and options), under the emulated radio.
ProcessRun RunProgram(const QString& program, const QStringList& args,
                      const QStringList& radioArgs = {}, const QByteArray& input = {},
                      int timeoutMs = 120000);

// True in the child a test started of itself under the emulated radio: the test's body runs
// there. In the parent the first call starts that child with radioArgs, waits and records a
// failure unless the child passed, and returns false: the parent's test ends there.
bool InEmulatedRadio(const QStringList& radioArgs);

// The image directory the parent gave its emulated child (the --radio sim: equivalent).
QString EmulatedImageDir();

// Asks the quorvane-usb-radio this process runs under to plug a pulled-out radio back in, and
// waits until discovery through library finds it (the hotplug event has been taken in).
bool ReplugEmulatedRadio(DfuLibrary& library);
