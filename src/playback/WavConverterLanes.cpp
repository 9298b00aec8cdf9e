// Conversion on several vocoders: a thread per vocoder takes the next ticked row, decodes it on
// its own vocoder and takes the next, until none is left. The longest recordings are handed out
// first: a long one started last would keep one vocoder busy while the others sit idle, so the
// rows start longest first (list order among equals) and finish in any order.
#include "WavConverter.h"

#include "catalogue/WavPaths.h"
#include "vocoder/VocoderList.h"

#include <QFileInfo>
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

// The host's events, each called under one lock so that they never run on two threads at once.
WavConverter::Events Serialised(const WavConverter::Events& events, std::mutex& lock) {
    const auto locked = [&lock](auto f) {
        return [&lock, f](auto&&... args) {
            const std::lock_guard<std::mutex> hold(lock);
            return f(args...);
        };
    };
    WavConverter::Events serial;
    serial.isChecked = locked(events.isChecked);
    if (events.started)
        serial.started = locked(events.started);
    serial.finished = locked(events.finished);
    if (events.progress)
        serial.progress = locked(events.progress);
    return serial;
}

// What the lanes share: the rows still to start, the rows handed back by a failed vocoder, and
// the result so far. Everything is guarded by lock, which also guards the host's events.
struct Lanes {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<int> order;     // every row, longest recording first
    size_t next = 0;            // in order
    std::deque<int> handedBack; // rows of a vocoder that failed, for the others to decode
    int usable = 0;             // vocoders that have not failed
    int busy = 0;               // lanes decoding a row
    bool ended = false;         // a row failed or a stop was seen: no row is started any more
    WavConverter::Result result;

    // The next row to decode, or -1 when there is none. A lane with nothing to do waits while
    // others decode: one of them may yet hand its row back.
    int Take(const std::function<bool(int)>& isChecked, const std::function<bool()>& stopSeen) {
        std::unique_lock<std::mutex> hold(lock);
        for (;;) {
            if (ended || stopSeen())
                return -1;
            int row = -1;
            if (!handedBack.empty()) {
                row = handedBack.front();
                handedBack.pop_front();
            }
            while (row < 0 && next < order.size()) {
                if (isChecked(order[next]))
                    row = order[next];
                ++next;
            }
            if (row >= 0) {
                ++busy;
                return row;
            }
            if (busy == 0)
                return -1;
            changed.wait_for(hold, std::chrono::milliseconds(50)); // a stop is polled too
        }
    }

    // Books a decoded row (under lock); false when this lane takes no more rows.
    bool Settle(int row, const DecodeResult& decoded, const QString& vocoder, bool stopSeen,
                const WavConverter::Events& events) {
        --busy;
        changed.notify_all();
        if (decoded) {
            ++result.converted;
            return true;
        }
        if (decoded.stopped || stopSeen) {
            ended = true;
            return false;
        }
        if (decoded.vocoderFailed && usable > 1) {
            // The others carry on with this row; this vocoder takes no more.
            --usable;
            handedBack.push_front(row);
            result.vocoderFailures << vocoder + QStringLiteral(": ") + decoded.reason;
            if (events.vocoderFailed)
                events.vocoderFailed(vocoder, decoded.reason);
            return false;
        }
        // The recording's own failure, or the last vocoder's: the conversion ends here, as with
        // one vocoder; rows already under way on the others finish.
        if (!ended || row < result.failedRow) {
            result.outcome = WavConverter::Outcome::Failed;
            result.failedRow = row;
            result.reason = decoded.reason;
        }
        ended = true;
        return false;
    }
};

} // namespace

namespace {

// The rows by the size of their recording files, largest first; a file that cannot be found
// counts as empty (its decode fails and says why).
std::vector<int> LongestFirst(const WavConverter::Source& s) {
    std::vector<int> order(s.rows.Size());
    std::vector<qint64> size(s.rows.Size());
    for (size_t row = 0; row < s.rows.Size(); ++row) {
        order[row] = int(row);
        size[row] =
            QFileInfo(RecordingPath(s.dataDir, s.rows.Text(row, RecordTable::ColFolder).toString(),
                                    s.rows.Text(row, RecordTable::ColTimeName).toString()))
                .size();
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return size[size_t(a)] > size[size_t(b)]; });
    return order;
}

} // namespace

WavConverter::Result WavConverter::ConvertOnSeveralVocoders(const Events& events) {
    Lanes shared;
    shared.order = LongestFirst(m_source);
    shared.usable = int(m_source.vocoders.size());
    const Events serial = Serialised(events, shared.lock);
    const auto stopSeen = [this] { return StopSeen(); };

    const auto lane = [&](const QString& vocoder) {
        const ThreadVocoder assigned(vocoder);
        for (int row = shared.Take(events.isChecked, stopSeen); row >= 0;
             row = shared.Take(events.isChecked, stopSeen)) {
            const DecodeResult decoded = ConvertRow(row, serial);
            const std::lock_guard<std::mutex> hold(shared.lock);
            if (!shared.Settle(row, decoded, vocoder, StopSeen(), events))
                return;
        }
    };

    std::vector<std::thread> lanes;
    for (const QString& vocoder : m_source.vocoders)
        lanes.emplace_back(lane, vocoder);
    for (std::thread& t : lanes)
        t.join();
    if (shared.result.outcome != Outcome::Failed && StopSeen())
        shared.result.outcome = Outcome::Stopped;
    return shared.result;
}
