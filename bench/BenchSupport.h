#pragma once

#include "app/LoadLanguage.h"

#include <QFile>
#include <QTemporaryDir>
#include <fstream>
#include <string>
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

// Peak resident memory since the last reset (the kernel's high-water mark, which ResetPeakRss
// sets back to what is resident now), so one part of a benchmark is measured without the
// parts before it.
inline void ResetPeakRss() {
    std::ofstream("/proc/self/clear_refs") << "5";
}
inline double PeakRssSinceResetMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return PeakRssMiB();
}
