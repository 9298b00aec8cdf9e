#pragma once

#include "VocoderSimServer.h"

#include <QString>
#include <memory>

// For --demo: a simulated vocoder on a free loopback UDP port, with QUORVANE_VOCODER pointing
// Convert at it, so the demo radio's recordings decode (to synthetic tones) without hardware.
// It runs until the returned server is destroyed; null (with the reason) if it cannot start.
std::unique_ptr<VocoderSimServer> StartDemoVocoder(QString* error = nullptr);
