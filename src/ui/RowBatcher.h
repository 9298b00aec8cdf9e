#pragma once

#include "catalogue/RecordTable.h"

#include <QElapsedTimer>
#include <functional>

// Collects record-list rows on a worker thread and hands them on in batches: when a batch is
// full, or when about the interval has passed since the last hand-over, whichever comes first.
// Full batches keep a large catalogue to a few dozen posts; the interval lets a slow source, such
// as an export from a slow radio, show its rows as they come instead of all at the end.
class RowBatcher {
  public:
    static constexpr size_t kCapacity = 4096;
    static constexpr qint64 kIntervalMs = 100;

    using Deliver = std::function<void(RecordTable&& rows)>;
    explicit RowBatcher(Deliver deliver, size_t capacity = kCapacity,
                        qint64 intervalMs = kIntervalMs);

    void Append(const RecordTable::Row& row);
    void AppendFrom(const RecordTable& table, size_t record);
    // Hands on what is pending when the interval has passed; the worker also calls it while it
    // waits for its source, so a row is not held back until the next one arrives.
    void Tick();
    // Hands on whatever is pending.
    void Flush();

  private:
    void Added();

    Deliver m_deliver;
    size_t m_capacity;
    qint64 m_intervalMs;
    RecordTable m_batch;
    QElapsedTimer m_sinceDelivery;
};
