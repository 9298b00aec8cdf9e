#include "DockPrinter.h"

#include "CliContext.h"

namespace {

using Clock = std::chrono::steady_clock;

QString Id(const DockEvent& e) {
    return EscapeField(e.deviceId);
}

} // namespace

DockPrinter::DockPrinter(QTextStream& out, bool terminal) : m_out(out), m_terminal(terminal) {}

void DockPrinter::Event(const DockEvent& e) {
    std::lock_guard lock(m_mutex);
    const auto now = Clock::now();
    Row& row = m_rows[e.path];
    if (!e.deviceId.isEmpty())
        row.deviceId = e.deviceId;
    if (!e.model.isEmpty())
        row.model = e.model;
    using Kind = DockEvent::Kind;
    switch (e.kind) {
    case Kind::Exporting: {
        row.state = QStringLiteral("exporting");
        row.done = e.done;
        row.total = e.total;
        if (m_terminal) {
            if (now - m_drawnAt > std::chrono::milliseconds(100) || e.done == e.total) {
                EraseTable();
                DrawTable();
            }
            return;
        }
        // Off a terminal a line a second per radio, and the last.
        auto& last = m_lastExporting[e.path];
        if (e.done != e.total && e.done != 0 && now - last < std::chrono::seconds(1))
            return;
        last = now;
        break;
    }
    case Kind::Arrived:
        row.state = QStringLiteral("connected");
        break;
    case Kind::Verified:
        row.state = QStringLiteral("verified");
        break;
    case Kind::Log:
        row.state = QStringLiteral("log read");
        break;
    case Kind::Cleared:
        row.state = QStringLiteral("cleared");
        break;
    case Kind::Done:
    case Kind::Failed:
    case Kind::Stopped:
    case Kind::Left:
        m_rows.erase(e.path);
        m_lastExporting.erase(e.path);
        break;
    }
    EraseTable();
    Line(e);
    DrawTable();
}

void DockPrinter::Line(const DockEvent& e) {
    using Kind = DockEvent::Kind;
    switch (e.kind) {
    case Kind::Arrived:
        m_out << "arrived\t" << Id(e) << '\t' << EscapeField(e.path);
        break;
    case Kind::Exporting:
        m_out << "exporting\t" << Id(e) << '\t' << e.done << " of " << e.total << " recordings";
        break;
    case Kind::Verified:
        m_out << "verified\t" << Id(e) << '\t' << e.count << " recordings\t" << e.bytes << " bytes";
        break;
    case Kind::Log:
        m_out << "log\t" << Id(e) << '\t' << e.count << " days\t" << e.total << " records\t"
              << EscapeField(e.text);
        break;
    case Kind::Cleared:
        m_out << "cleared\t" << Id(e) << '\t' << e.count << " folders\t" << e.total
              << " recordings";
        break;
    case Kind::Done:
        m_out << "done\t" << Id(e) << '\t' << e.count << " recordings\t" << e.done
              << " read from the radio\t" << EscapeField(e.text);
        break;
    case Kind::Failed:
        // A radio that could not be opened has not said who it is: the path tells which.
        m_out << "failed\t" << Id(e) << '\t'
              << EscapeField(e.deviceId.isEmpty() ? QStringLiteral("%1 (at %2)").arg(e.text, e.path)
                                                  : e.text);
        break;
    case Kind::Stopped:
        m_out << "stopped\t" << Id(e) << '\t' << e.done << " of " << e.total
              << " recordings saved\t" << EscapeField(e.text);
        break;
    case Kind::Left:
        m_out << "left\t" << Id(e) << '\t' << EscapeField(e.path);
        break;
    }
    m_out << '\n';
    m_out.flush();
}

void DockPrinter::EraseTable() {
    if (!m_terminal || m_tableLines == 0)
        return;
    m_out << "\033[" << m_tableLines << "A\r\033[J";
    m_tableLines = 0;
}

void DockPrinter::DrawTable() {
    if (!m_terminal)
        return;
    m_drawnAt = Clock::now();
    for (const auto& [path, row] : m_rows) {
        constexpr int kWidth = 20;
        const int filled = row.total ? int(row.done * kWidth / row.total) : 0;
        m_out << "  " << EscapeField(row.deviceId.isEmpty() ? path : row.deviceId).leftJustified(16)
              << ' ' << EscapeField(row.model).left(16).leftJustified(16) << ' '
              << row.state.leftJustified(10) << " [" << QString(filled, QLatin1Char('#'))
              << QString(kWidth - filled, QLatin1Char('.')) << "] " << row.done << '/' << row.total
              << '\n';
        ++m_tableLines;
    }
    m_out.flush();
}

void DockPrinter::Finish() {
    std::lock_guard lock(m_mutex);
    EraseTable();
    m_out.flush();
}
