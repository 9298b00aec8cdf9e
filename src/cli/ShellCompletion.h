#pragma once

#include <QString>
#include <QTextStream>

// Writes the completion script of quorvane-cli for shell ("bash" or "zsh"), generated from the
// command table: commands, sub-commands, options, the choices of their values, --radio values
// (usb, the connected radios' usb:PATH, sim:DIR) and file arguments by extension. False for a
// shell it has no script for.
bool PrintShellCompletion(QTextStream& s, const QString& shell);
