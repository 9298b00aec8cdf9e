#pragma once

// The log sink of the fuzz targets that open or read an operation log: what a window would
// show, kept as it arrives.
#include "oplog/LogSink.h"

#include <QStringList>
#include <array>
#include <vector>

class FuzzLogSink : public LogSink {
  public:
    void ShowInformation(const std::array<QString, 5>& texts) override { information = texts; }
    void AddFolder(const QString& name, bool) override { folders << name; }
    // The batches are kept as they come: joining them into one table would copy every row once
    // more for each input.
    void AppendRecords(LogTable batch) override {
        m_size += batch.Size();
        m_batches.push_back(std::move(batch));
    }

    size_t Size() const { return m_size; }
    // Calls f(table, record) for every row, in the order the rows came.
    template <typename F> void ForEachRow(F&& f) const {
        for (const LogTable& batch : m_batches) {
            for (size_t r = 0; r < batch.Size(); ++r)
                f(batch, r);
        }
    }

    std::array<QString, 5> information;
    QStringList folders;

  private:
    std::vector<LogTable> m_batches;
    size_t m_size = 0;
};
