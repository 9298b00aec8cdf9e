#pragma once

#include "VocoderSimServer.h"

#include <QString>
#include <memory>

// For --demo: a simulated vocoder on a free loopback UDP port, with QUORVANE_VOCODER pointing
// Convert at it, so the demo radio's recordings decode (to synthetic tones) without hardware.
// It answers with a dongle's timing unless told otherwise, so the demo feels like the real thing.
// It runs until the returned server is destroyed; null (with the reason) if it cannot start.
std::unique_ptr<VocoderSimServer>
StartDemoVocoder(QString* error = nullptr,
                 VocoderSimServer::Timing timing = VocoderSimServer::kDongle);
