#pragma once

#include "device/DfuLibrary.h"

#include <QString>
#include <memory>

// The radio a program run talks to, from --radio usb | sim:DIR or --demo.
struct RadioConnectionSource {
    std::unique_ptr<DfuLibrary> library;
    QString error; // set when the source could not be made (an unreadable image, say)
};

// usbDeviceFilter: the "usbdevice" setting (VID:PID pairs) for the USB backend.
RadioConnectionSource MakeRadioLibrary(const QString& radio, const QString& usbDeviceFilter);
