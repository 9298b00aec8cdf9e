#pragma once

#include "device/DfuLibrary.h"

#include <QString>
#include <memory>

class TraceWriter;

// The radio a program run talks to, from --radio usb | usb:PATH | sim:DIR or --demo.
struct RadioConnectionSource {
    std::unique_ptr<DfuLibrary> library;
    QString error; // set when the source could not be made (an unreadable image, say)
    std::shared_ptr<TraceWriter> trace; // the transfer trace the library writes, or null

    // Waits until the trace is in its file; the reason when some of it could not be written.
    QString FinishTrace() const;
    // Finishes the trace, then lets the library and the trace go, so the file is closed; the
    // reason when some of the trace could not be written.
    QString Close();
};

// The transfer trace a run asked for: --trace FILE or the "trace" setting, and --trace-data.
struct TraceRequest {
    QString file; // empty: no trace
    bool allData = false;
    bool append = false; // continue the file (a restarted window's run) rather than empty it
};

// usbDeviceFilter: the "usbdevice" setting (VID:PID pairs) for the USB backend. With a trace
// file, every call to the radio is traced; a file that cannot be written gives no library and
// the reason in error, before anything has talked to the radio.
RadioConnectionSource MakeRadioLibrary(const QString& radio, const QString& usbDeviceFilter,
                                       const TraceRequest& trace = {});
