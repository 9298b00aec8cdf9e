#pragma once

#include "app/LoadLanguage.h"

#include <QFile>
#include <QTemporaryDir>
#include <sys/resource.h>

// A program directory with the shipped settings and language files, theLanguage pointed at it.
struct BenchHome {
    QTemporaryDir dir;
    BenchHome() {
        for (const char* f : {"setting.ini", "english.lang", "chinese.lang"})
            QFile::copy(QStringLiteral(QUORVANE_RUNTIME_DIR "/") + f, dir.filePath(f));
        theLanguage.InitLanguage(dir.path());
    }
};

inline double PeakRssMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}
