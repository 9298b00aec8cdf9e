#pragma once

#include "DfuCall.h"

#include <QString>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

// One line of the transfer trace: a call through the DFU interface with its time and data.
struct TraceEvent {
    // Bytes: the data itself; Checksum: only its CRC-32, kept in crc.
    enum class Data : uint8_t { None, Bytes, Checksum, Redacted };

    DfuCall call;
    int64_t timeUs = 0; // when the call began, microseconds since the trace was opened
    Data data = Data::None;
    uint32_t crc = 0;
    int args[3] = {0, 0, 0};        // enumerate: the pass; select configuration: its arguments;
                                    // compare password: 1 when equal
    std::vector<std::string> texts; // open: the path; enumerate: the devices; last error: text
};

// Writes trace events to a file, one JSON object per line, on a thread of its own, so a caller
// only copies the event and its short data, or takes the CRC-32 of long data. Data of up to
// kShortData bytes is written in hex; longer data as its length and CRC-32, or in full when
// asked. Events wait in memory only up to a bound on their data and their number; beyond it
// callers wait for the file.
class TraceWriter {
  public:
    static constexpr size_t kShortData = 64;

    // Creates (or empties) the file, readable by its owner only; with append, a file already
    // there keeps its lines and the new ones follow them, and is made owner-only too. A
    // symbolic link, a FIFO, a device or a directory is refused. Null, with the reason in
    // error, when it cannot be written.
    static std::shared_ptr<TraceWriter> Open(const QString& path, bool allData, QString* error,
                                             bool append = false);
    // Writes to a descriptor the caller opened (a pipe to a reader, say) and takes it over.
    static std::shared_ptr<TraceWriter> Adopt(int fd, const QString& name, bool allData);
    ~TraceWriter(); // writes what is queued, then closes the file
    TraceWriter(const TraceWriter&) = delete;
    TraceWriter& operator=(const TraceWriter&) = delete;

    // Microseconds since the trace was opened, on the monotonic clock.
    int64_t NowUs() const;
    // Queues an event with the data it carries: short data (or any, with allData) is copied,
    // long data is reduced to its CRC-32 here and now.
    void Add(const TraceEvent& event, std::span<const uint8_t> data = {});
    // Returns when everything queued so far is in the file.
    void Flush();
    // The first write failure, or empty.
    QString errorString() const;
    QString Path() const { return m_path; }

  private:
    TraceWriter(std::FILE* file, const QString& path, bool allData);
    void Run();
    bool BatchFull() const; // with m_mutex held
    bool RoomLeft() const;  // with m_mutex held: callers may queue more
    void Format(const TraceEvent& event, std::span<const uint8_t> data, std::string& line) const;

    struct Batch {
        std::vector<TraceEvent> events;
        std::vector<size_t> dataOffsets;
        std::vector<uint8_t> bytes;
    };

    std::FILE* m_file;
    const QString m_path;
    const bool m_allData;
    const std::chrono::steady_clock::time_point m_start;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake, m_written;
    Batch m_pending;
    uint64_t m_queued = 0, m_done = 0;
    bool m_stop = false;
    bool m_flushWanted = false;
    QString m_error;
    std::thread m_thread;
};

// The CRC-32 of zip and PNG (reflected polynomial 0xEDB88320), as the trace writes it.
uint32_t Crc32(std::span<const uint8_t> data);
