#pragma once

#include "oplog/LogSink.h"

#include <QStringList>
#include <mutex>

// Collects what a log read or open hands over.
class CollectingLogSink : public LogSink {
  public:
    void ShowInformation(const std::array<QString, 5>& texts) override { information = texts; }
    void ClearFolders() override {
        folders.clear();
        incompleteFolders.clear();
    }
    void AddFolder(const QString& name, bool incomplete) override {
        folders << name;
        if (incomplete)
            incompleteFolders << name;
    }
    void ClearRecords() override {
        rows.Clear();
        ++clears;
    }
    void AppendRecords(LogTable batch) override {
        rows.AppendAll(batch);
        ++batches;
    }
    void ShowMessage(const QString& key, const QString& detail, bool error) override {
        std::lock_guard lock(m_mutex);
        messages << key;
        details << detail;
        errors.push_back(error);
    }

    std::array<QString, 5> information;
    QStringList folders, incompleteFolders;
    LogTable rows;
    int clears = 0;
    int batches = 0;
    QStringList messages, details;
    std::vector<bool> errors;

  private:
    std::mutex m_mutex;
};
