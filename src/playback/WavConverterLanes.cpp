// Conversion on several vocoders: a thread per vocoder takes the next ticked row, decodes it on
// its own vocoder and takes the next, until none is left. The rows start in list order; with
// rows of different lengths they finish in any order.
#include "WavConverter.h"

#include "vocoder/VocoderList.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

WavConverter::Result WavConverter::ConvertOnSeveralVocoders(const Events& events) {
    std::mutex lock; // guards everything below and every call of the host's events
    std::condition_variable changed;
    const auto locked = [&lock](auto f) {
        return [&lock, f](auto&&... args) {
            const std::lock_guard<std::mutex> hold(lock);
            return f(args...);
        };
    };
    Events serial;
    serial.isChecked = locked(events.isChecked);
    if (events.started)
        serial.started = locked(events.started);
    serial.finished = locked(events.finished);
    if (events.progress)
        serial.progress = locked(events.progress);

    Result result;
    const int rows = int(m_source.rows.Size());
    int nextRow = 0;
    std::deque<int> handedBack; // rows of a vocoder that failed, for the others to decode
    int usable = int(m_source.vocoders.size()); // vocoders that have not failed
    int busy = 0;                               // lanes decoding a row
    bool ended = false; // a row failed or a stop was seen: no row is started any more

    // The next row to decode, or -1 when there is none. A lane with nothing to do waits while
    // others decode: one of them may yet hand its row back.
    const auto takeRow = [&]() -> int {
        std::unique_lock<std::mutex> hold(lock);
        for (;;) {
            if (ended || StopSeen())
                return -1;
            int row = -1;
            if (!handedBack.empty()) {
                row = handedBack.front();
                handedBack.pop_front();
            }
            while (row < 0 && nextRow < rows) {
                if (events.isChecked(nextRow))
                    row = nextRow;
                ++nextRow;
            }
            if (row >= 0) {
                ++busy;
                return row;
            }
            if (busy == 0)
                return -1;
            changed.wait_for(hold, std::chrono::milliseconds(50)); // a stop is polled too
        }
    };

    const auto lane = [&](const QString& vocoder) {
        const ThreadVocoder assigned(vocoder);
        for (int row = takeRow(); row >= 0; row = takeRow()) {
            const DecodeResult decoded = ConvertRow(row, serial);
            const std::lock_guard<std::mutex> hold(lock);
            --busy;
            changed.notify_all();
            if (decoded) {
                ++result.converted;
                continue;
            }
            if (decoded.stopped || StopSeen()) {
                ended = true;
                return;
            }
            if (decoded.vocoderFailed && usable > 1) {
                // The others carry on with this row; this vocoder takes no more.
                --usable;
                handedBack.push_front(row);
                result.vocoderFailures << vocoder + QStringLiteral(": ") + decoded.reason;
                if (events.vocoderFailed)
                    events.vocoderFailed(vocoder, decoded.reason);
                return;
            }
            // The recording's own failure, or the last vocoder's: the conversion ends here, as
            // with one vocoder; rows already under way on the others finish.
            if (!ended || row < result.failedRow) {
                result.outcome = Outcome::Failed;
                result.failedRow = row;
                result.reason = decoded.reason;
            }
            ended = true;
            return;
        }
    };

    std::vector<std::thread> lanes;
    for (const QString& vocoder : m_source.vocoders)
        lanes.emplace_back(lane, vocoder);
    for (std::thread& t : lanes)
        t.join();
    if (result.outcome != Outcome::Failed && StopSeen())
        result.outcome = Outcome::Stopped;
    return result;
}
