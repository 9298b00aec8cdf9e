#pragma once

#include "catalogue/RowFilter.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

// A radio as the archive knows it; the device ID names it.
struct ArchiveRadio {
    QString deviceId;
    QString family; // "DMR" or "DPMR": how its identifiers were written
    QString model, serial, mcu, radioId;
};

// One recording file of an export, as the archive points at it. The texts are those of the
// record list, except direction and call type, which are kept as the header's numbers so a
// search shows them in the language in use.
struct ArchiveRecording {
    QString folder;
    QString timeName;
    QString text;
    QString duration;
    int direction = 0;
    int callType = 0;
    QString destination;
    QString source;
    QString path; // the file, relative to the program directory
    uint64_t size = 0;
    QString sha256; // lower-case hexadecimal
};

// Who did something, from which machine, with which program.
struct ArchiveActor {
    QString osUser;
    QString host;
    QString programVersion;
    static ArchiveActor Current(); // this process
};

// One export (or one import of an export made elsewhere), and the recordings it brought.
struct ArchiveExport {
    enum class Outcome { Complete, Stopped, Failed };
    QString uid; // unique per export: recording it twice records it once
    ArchiveRadio radio;
    ArchiveActor actor;
    QString startedAt, endedAt; // ISO 8601, UTC
    QString via;                // "window", "export", "dock" or "import"
    Outcome outcome = Outcome::Complete;
    uint64_t listed = 0; // recordings the radio's catalogue listed
    QString directory;   // relative to the program directory
    std::vector<ArchiveRecording> recordings;

    static QString OutcomeText(Outcome outcome);
    static std::optional<Outcome> OutcomeFrom(const QString& text);
};

// The filters of a search. Direction and call type are the header numbers whose list texts
// matched what was asked; the identifiers are compared with each recording's own texts, a DMR
// radio's as the typed identifier padded to eight digits.
struct ArchiveFilter {
    std::optional<TimeNameRange> time;
    std::optional<std::vector<int>> directions;
    std::optional<std::vector<int>> callTypes;
    std::optional<QString> destination;
    std::optional<QString> source;
    std::optional<QString> deviceId;
};

struct ArchiveRow {
    int64_t id = 0;
    QString deviceId;
    QString family;
    uint64_t timeValue = 0;
    ArchiveRecording recording;
    QString host; // where the export that brought it ran
};

// Where a page of a search ends, so the next one starts after it.
struct ArchiveCursor {
    uint64_t timeValue = 0;
    int64_t id = 0;
};

struct ArchiveRadioStats {
    QString deviceId;
    QString model;
    uint64_t recordings = 0;
    QString lastExport; // ISO 8601 UTC; empty when none
};

struct ArchiveStats {
    uint64_t radios = 0;
    uint64_t recordings = 0;
    uint64_t bytes = 0;
    std::vector<ArchiveRadioStats> perRadio; // by device ID
};

struct ArchiveAudit {
    QString action; // "export", "verify", "clear", "import"
    QString deviceId;
    QString detail;
};
