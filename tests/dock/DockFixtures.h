#pragma once

#include "sim/RadioBuilder.h"
#include "sim/SimRadioImage.h"

#include "device/Bytes.h"

#include <QString>

// A small radio of its own for docking tests: the device number makes its device ID (so several
// radios on one bus export into folders of their own); a transfer delay makes it take the time
// a real radio takes.
inline SimRadioImage DockRadio(uint32_t deviceNumber, int recordings = 3,
                               const QString& password = {}, uint32_t delayUs = 0,
                               RadioBuildOptions::Model model = RadioBuildOptions::Model::Dmr2,
                               int folders = 2) {
    RadioBuildOptions o;
    o.model = model;
    o.folders = folders;
    o.recordings = recordings;
    o.password = password;
    o.logRecordsPerDay = 5;
    SimRadioImage image;
    QString error;
    if (!BuildRadioImage(o, image, &error))
        return {};
    WriteU32(image.item7, 4, deviceNumber);
    image.behaviour.transferDelayUs = delayUs;
    return image;
}

// The device ID such a radio names itself by.
inline QString DockRadioId(uint32_t deviceNumber) {
    return QStringLiteral("QVSIM0100%1").arg(deviceNumber);
}
