#pragma once

#include <QString>
#include <cstdint>

struct ExportReport;

// What the docking station tells its host about one radio. Each event names the radio by its
// device path and, once the connection has read it, its device ID.
struct DockEvent {
    enum class Kind {
        Arrived,   // plugged in (path); the ID once connected
        Exporting, // done of total recordings of the export saved or found whole on disk
        Verified,  // every file read back and the catalogue reopened: count, bytes
        Log,       // the operation log read: count days, total records, text the log file
        Cleared,   // erased and connected again, no folder listed: count folders, total recordings
        Done,      // every step passed: count recordings, done of them read from the radio
        Failed,    // text says why; the radio is left alone until it is plugged in again
        Stopped,   // ended by a stop request: done of total recordings saved
        Left,      // pulled out
    };
    Kind kind = Kind::Arrived;
    QString path = {};
    QString deviceId = {};
    QString model = {};
    uint64_t done = 0, total = 0;  // Exporting, Done, Stopped
    uint64_t count = 0, bytes = 0; // Verified, Log (days), Cleared (folders), Done (recordings)
    QString text = {};             // Failed: the reason; Log: the log file; Done: the export dir
};

// Receives the events of every radio, from the radios' own threads: an implementation takes
// care of its own locking (the CLI prints under a lock, the window posts to its thread).
class DockSink {
  public:
    virtual ~DockSink() = default;
    virtual void Event(const DockEvent& event) = 0;
};

// Where the index of an archive learns of each docking's export once it is verified. Called on
// the radio's thread; verified says whether the files passed.
class DockExportHook {
  public:
    virtual ~DockExportHook() = default;
    virtual void Exported(const ExportReport& report, bool verified) = 0;
};

struct DockOptions {
    bool readLog = false;          // --log: the operation log too
    bool clearAfterExport = false; // --clear-after-export, only after a passed verify
    int maxRadios = 4;             // served at once; the others wait their turn
    bool once = false;             // serve the radios present at start, then end
};
