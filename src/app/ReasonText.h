#pragma once

#include <QString>

// A message for the operator and the reason behind it, joined the same way everywhere: in a
// message box the reason goes on a line of its own under the message; on one line (the command
// line) the message loses its closing full stop and the reason follows a colon:
//   "The recording could not be decoded for playback: Convert: no vocoder configured"
QString WithReason(const QString& message, const QString& reason);
QString OnOneLine(const QString& text);
