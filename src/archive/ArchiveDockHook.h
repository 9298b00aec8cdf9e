#pragma once

#include "dock/DockEvent.h"

#include <QString>
#include <functional>
#include <mutex>

// The docking station's way into the archive: each verified docking's export is indexed as it
// ends, on the radio's own thread (each call opens its own connection). What the archive has to
// say (exports caught up, or why it cannot take this one now) goes to said, one call at a time.
class ArchiveDockHook : public DockExportHook {
  public:
    ArchiveDockHook(QString programDir, std::function<void(const QString&)> said)
        : m_programDir(std::move(programDir)), m_said(std::move(said)) {}
    void Exported(const ExportReport& report, bool verified) override;

  private:
    QString m_programDir;
    std::function<void(const QString&)> m_said;
    std::mutex m_mutex;
};
