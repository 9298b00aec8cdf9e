// Conversion on several vocoders: a thread per vocoder decodes the rows planned for it, longest
// first, then takes rows from the vocoder with the most left, until none is left. The plan
// (WavConverterPlan) shares the recordings out so that the vocoders end together as nearly as
// their lengths allow; taking from another when done keeps them busy when decoding times differ
// from what the lengths promise.
#include "WavConverter.h"
#include "WavConverterPlan.h"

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

// What the lanes share: the rows planned for each lane, the rows not ticked when the conversion
// started (decoded if ticked by the time a lane is free), the rows handed back by a failed vocoder,
// and the result so far. Everything is guarded by lock, which also guards the host's events.
struct Lanes {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::deque<int>> planned; // by lane, longest recording first
    std::vector<int64_t> plannedSize;     // what is left of each lane's plan
    std::deque<int> rest;                 // unticked at the start, longest first
    std::vector<int64_t> size;            // each row's recording size
    std::deque<int> handedBack;           // rows of a vocoder that failed, for the others to decode
    int usable = 0;                       // vocoders that have not failed
    int busy = 0;                         // lanes decoding a row
    bool ended = false; // a row failed or a stop was seen: no row is started any more
    WavConverter::Result result;

    // The first row of a list still ticked, taken from its front or its back; -1 when none is.
    int TakeTicked(std::deque<int>& rows, bool back, const std::function<bool(int)>& isChecked,
                   int64_t* left) {
        while (!rows.empty()) {
            const int row = back ? rows.back() : rows.front();
            back ? rows.pop_back() : rows.pop_front();
            if (left)
                *left -= size[size_t(row)];
            if (isChecked(row))
                return row;
        }
        return -1;
    }

    // The lane with the most still to start, of those with a row left; planned.size() if none.
    size_t Fullest() const {
        size_t fullest = planned.size();
        for (size_t i = 0; i < planned.size(); ++i) {
            if (!planned[i].empty() &&
                (fullest == planned.size() || plannedSize[i] > plannedSize[fullest]))
                fullest = i;
        }
        return fullest;
    }

    // The next row for a lane, or -1 when there is none. A lane with nothing to do waits while
    // others decode: one of them may yet hand its row back.
    int Take(size_t lane, const std::function<bool(int)>& isChecked,
             const std::function<bool()>& stopSeen) {
        std::unique_lock<std::mutex> hold(lock);
        for (;;) {
            if (ended || stopSeen())
                return -1;
            int row = -1;
            if (!handedBack.empty()) {
                row = handedBack.front();
                handedBack.pop_front();
            }
            if (row < 0)
                row = TakeTicked(planned[lane], false, isChecked, &plannedSize[lane]);
            if (row < 0)
                row = TakeTicked(rest, false, isChecked, nullptr);
            // The shortest row of the lane with the most still to start (also the rows of a
            // lane whose vocoder failed).
            for (size_t other = Fullest(); row < 0 && other < planned.size(); other = Fullest())
                row = TakeTicked(planned[other], true, isChecked, &plannedSize[other]);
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

// Each row's recording file size; a file that cannot be found counts as empty (its decode fails
// and says why).
std::vector<int64_t> RecordingSizes(const WavConverter::Source& s) {
    std::vector<int64_t> size(s.rows.Size());
    for (size_t row = 0; row < s.rows.Size(); ++row)
        size[row] =
            QFileInfo(RecordingPath(s.dataDir, s.rows.Text(row, RecordTable::ColFolder).toString(),
                                    s.rows.Text(row, RecordTable::ColTimeName).toString()))
                .size();
    return size;
}

} // namespace

WavConverter::Result WavConverter::ConvertOnSeveralVocoders(const Events& events) {
    Lanes shared;
    shared.size = RecordingSizes(m_source);
    std::vector<int> ticked, unticked;
    for (int row = 0; row < int(shared.size.size()); ++row)
        (events.isChecked(row) ? ticked : unticked).push_back(row);
    const int lanes = int(m_source.vocoders.size());
    for (std::vector<int>& rows : WavConverterPlan::Make(ticked, shared.size, lanes)) {
        int64_t planned = 0;
        for (int row : rows)
            planned += shared.size[size_t(row)];
        shared.planned.emplace_back(rows.begin(), rows.end());
        shared.plannedSize.push_back(planned);
    }
    for (const std::vector<int>& rows : WavConverterPlan::Make(unticked, shared.size, 1))
        shared.rest.assign(rows.begin(), rows.end());
    shared.usable = lanes;
    const Events serial = Serialised(events, shared.lock);
    const auto stopSeen = [this] { return StopSeen(); };

    const auto lane = [&](size_t index, const QString& vocoder) {
        const ThreadVocoder assigned(vocoder);
        for (int row = shared.Take(index, events.isChecked, stopSeen); row >= 0;
             row = shared.Take(index, events.isChecked, stopSeen)) {
            const DecodeResult decoded = ConvertRow(row, serial);
            const std::lock_guard<std::mutex> hold(shared.lock);
            if (!shared.Settle(row, decoded, vocoder, StopSeen(), events))
                return;
        }
    };

    std::vector<std::thread> threads;
    for (size_t i = 0; i < size_t(m_source.vocoders.size()); ++i)
        threads.emplace_back(lane, i, m_source.vocoders[qsizetype(i)]);
    for (std::thread& t : threads)
        t.join();
    if (shared.result.outcome != Outcome::Failed && StopSeen())
        shared.result.outcome = Outcome::Stopped;
    return shared.result;
}
