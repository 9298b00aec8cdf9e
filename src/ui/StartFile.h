#pragma once

#include <QString>

// Whether a file handed to the program (on its command line, by a double click in the file
// manager) is an operation log file, which the operation log window opens, rather than a
// catalogue. A log file is a text file whose first section is [RadioInfo] (after a byte-order
// mark, if any); a catalogue is binary and never starts so. Anything else goes to the catalogue
// reader, which refuses what is not a catalogue with its own message.
bool IsOperationLogFile(const QString& path);
