#pragma once

#include "LogSink.h"

#include <QString>
#include <functional>

enum class LogOpenResult {
    Done,        // every listed folder's rows handed over; the host takes its snapshot
    Stopped,     // the task state went idle before a folder: no snapshot
    CannotOpen,  // the file could not be read (missing, unreadable, not a regular file, too
                 // large; or changed in place while it was read, after the folders before)
    NotALogFile, // empty, or without the "RadioInfo" section every log file has; nothing changed
};

// Reads a log file back into the information fields, the folder list and the record list: the
// folders named in the device section in order, each with as many rows as its count key says
// (cells of missing keys empty). A count larger than the log can hold is cut to that capacity.
// Shows no message; problem (when given) says why the file was refused.
LogOpenResult OpenLogFile(const QString& path, LogSink& sink,
                          const std::function<bool()>& stopRequested, QString* problem = nullptr);
