#pragma once

#include "dock/DockEvent.h"

#include <QTextStream>
#include <chrono>
#include <map>
#include <mutex>

// The docking station's events as quorvane-cli prints them: one tab-separated line per event
// (fields escaped as in every line the CLI prints); on a terminal the radios in progress stay in
// a table under the lines, redrawn in place, instead of the `exporting` lines.
class DockPrinter : public DockSink {
  public:
    DockPrinter(QTextStream& out, bool terminal);
    void Event(const DockEvent& event) override;
    // Removes the table before the command's last words.
    void Finish();

  private:
    struct Row {
        QString deviceId, model, state;
        uint64_t done = 0, total = 0;
    };
    void Line(const DockEvent& event);
    void EraseTable();
    void DrawTable();

    QTextStream& m_out;
    const bool m_terminal;
    std::mutex m_mutex;
    std::map<QString, Row> m_rows; // by device path
    std::map<QString, std::chrono::steady_clock::time_point> m_lastExporting;
    int m_tableLines = 0;
    std::chrono::steady_clock::time_point m_drawnAt;
};
