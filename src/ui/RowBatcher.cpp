#include "RowBatcher.h"

RowBatcher::RowBatcher(Deliver deliver, size_t capacity, qint64 intervalMs)
    : m_deliver(std::move(deliver)), m_capacity(capacity), m_intervalMs(intervalMs) {
    m_sinceDelivery.start();
}

void RowBatcher::Append(const RecordTable::Row& row) {
    m_batch.Append(row);
    Added();
}

void RowBatcher::AppendFrom(const RecordTable& table, size_t record) {
    m_batch.AppendFrom(table, record);
    Added();
}

void RowBatcher::Added() {
    if (m_batch.Size() >= m_capacity)
        Flush();
    else
        Tick();
}

void RowBatcher::Tick() {
    if (!m_batch.Empty() && m_sinceDelivery.elapsed() >= m_intervalMs)
        Flush();
}

void RowBatcher::Flush() {
    if (m_batch.Empty())
        return;
    RecordTable rows = std::move(m_batch);
    m_batch = RecordTable();
    m_sinceDelivery.restart();
    m_deliver(std::move(rows));
}
