#pragma once

#include <QString>
#include <cstdint>
#include <functional>

struct ExportReport;

struct VerifyResult {
    bool passed = false;
    bool stopped = false;
    uint64_t files = 0; // recording files read back and found equal
    uint64_t bytes = 0; // their bytes
    QString problem;    // the first difference found, naming the file
};

// Proves that what an export wrote is what came from the radio: every recording file is read
// back from the disk and its size and SHA-256 compared with those computed while its bytes came
// from the radio, and the .qvx catalogue is opened again and its entries matched to the files
// (same radio, same folders, same headers, same order, nothing more and nothing less).
VerifyResult VerifyExport(const ExportReport& report, const std::function<bool()>& stopRequested);
