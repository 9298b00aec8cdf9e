#include "WavConverter.h"

#include "catalogue/WavPaths.h"

#include <QDir>
#include <QFileInfo>

WavConverter::WavConverter(std::atomic<int>& taskState, Decode decode)
    : m_nTaskState(taskState), m_decode(std::move(decode)) {}

bool WavConverter::Start(Source source) {
    int idle = TASK_IDLE;
    if (m_nTaskState != TASK_IDLE)
        return false;
    m_source = std::move(source);
    return m_nTaskState.compare_exchange_strong(idle, TASK_CONVERT);
}

WavConverter::Result WavConverter::ConvertTickedRecords(const Events& events) {
    const Source& s = m_source;
    Result result;
    if (s.deviceId.isEmpty()) {
        result.outcome = Outcome::NoDeviceId;
        return result;
    }
    QDir().mkpath(WavFolder(s.appDir, s.deviceId));
    if (s.vocoders.size() > 1)
        return ConvertOnSeveralVocoders(events);
    const int rows = int(s.rows.Size());
    for (int row = 0; row < rows; ++row) {
        if (StopSeen()) {
            result.outcome = Outcome::Stopped;
            return result;
        }
        if (!events.isChecked(row))
            continue;
        const DecodeResult decoded = ConvertRow(row, events);
        if (!decoded) {
            if (decoded.stopped || StopSeen()) {
                result.outcome = Outcome::Stopped; // the operator asked; nothing to report
            } else {
                result.outcome = Outcome::Failed;
                result.failedRow = row;
                result.reason = decoded.reason;
            }
            return result;
        }
        ++result.converted;
    }
    return result;
}

DecodeResult WavConverter::ConvertRow(int row, const Events& events) {
    const Source& s = m_source;
    const QString folder = s.rows.Text(size_t(row), RecordTable::ColFolder).toString();
    const QString timeName = s.rows.Text(size_t(row), RecordTable::ColTimeName).toString();
    QDir().mkpath(WavSubfolder(s.appDir, s.deviceId, folder));
    const QString wavPath = WavPath(s.appDir, s.deviceId, folder, timeName);
    if (events.started)
        events.started(row);
    DecodeStream stream;
    if (events.progress) {
        stream.SetListener([&events, &stream, row, shown = -1]() mutable {
            if (const int percent = int(stream.Percent()); percent != shown)
                events.progress(row, shown = percent);
        });
    }
    const DecodeResult decoded = m_decode(
        wavPath, RecordingPath(s.dataDir, folder, timeName), timeName,
        [this] { return StopSeen(); }, stream);
    events.finished(row, wavPath, decoded.ok, QFileInfo(wavPath).isFile());
    return decoded;
}
