#pragma once

#include "vocoder/Dv3000SerialTransport.h"

#include <QString>

// Section [decoder] of setting.ini, with the vocoder from QUORVANE_VOCODER where that is set.
struct DecoderSettings {
    QString device; // one or several vocoders, comma-separated
    int baud = Dv3000SerialTransport::kDefaultBaud;
    int timeoutMs = 1000;
    int window = 0;

    static DecoderSettings Read();
};
