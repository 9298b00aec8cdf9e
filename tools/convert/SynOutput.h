#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <cstdint>
#include <cstdio>

// Where Convert's samples go. They are written to a new temporary file beside SYNFILE, which
// replaces SYNFILE only once every frame has been written and synced to the disk; until then, and
// whenever anything fails, whatever SYNFILE was stays as it was. A SYNFILE that is the bit file
// itself, or that exists and is not a regular file (a directory, a device, a FIFO), is refused.
//
// Whoever started Convert can play the samples while they come: the first line on standard
// output is `partial PATH` (the temporary file, percent-encoded), and `frames DONE TOTAL` follows
// whenever more samples have reached that file: DONE frames' samples (320 bytes each) are in it
// from its start. Reports come after the first frame and then at least every kReportInterval.
class SynOutput {
  public:
    static constexpr std::chrono::milliseconds kReportInterval{40};

    explicit SynOutput(std::FILE* progress = stdout) : m_progress(progress) {}
    ~SynOutput(); // removes the temporary file unless committed
    SynOutput(const SynOutput&) = delete;
    SynOutput& operator=(const SynOutput&) = delete;

    // Checks the target against the bit file and creates the temporary file.
    bool Open(const QString& bitPath, const QString& synPath, int64_t totalFrames);
    // From here on SIGINT, SIGTERM, SIGHUP and SIGPIPE remove the temporary file and end the
    // program (status 128 + the signal), so an interrupted Convert leaves nothing behind.
    void RemoveOnSignals() const;
    // Adds one frame's samples (little-endian 16-bit).
    bool Append(const char* samples, qint64 size);
    // Writes out what is held, syncs and renames the file over SYNFILE.
    bool Commit();
    // Removes the temporary file; SYNFILE is untouched.
    void Discard();
    // Why the last Open, Append or Commit failed: one line for the operator.
    QString errorString() const { return m_error; }

  private:
    bool WriteOut();
    void Report();
    QString Reason(const QString& what, int error) const;

    std::FILE* m_progress;
    QString m_synPath;
    QString m_error;
    QByteArray m_target;    // the file replaced, after any symbolic links, in local encoding
    QByteArray m_temporary; // beside m_target
    QByteArray m_held;      // samples not yet written
    int m_fd = -1;
    int64_t m_totalFrames = 0;
    int64_t m_framesHeld = 0, m_framesWritten = 0, m_framesReported = 0;
    std::chrono::steady_clock::time_point m_lastReport{};
    bool m_committed = false;
};
