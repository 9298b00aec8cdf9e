#include "TraceWriter.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <zlib.h>

namespace {

// Events wait in memory up to this many bytes of data before callers wait for the file.
constexpr size_t kMaxPendingBytes = size_t(32) << 20;
// A batch is written when it is this large, or kGatherTime after its first event.
constexpr size_t kBatchEvents = 8192;
constexpr size_t kBatchBytes = size_t(4) << 20;
constexpr std::chrono::milliseconds kGatherTime(20);

void AppendHex(std::string& out, std::span<const uint8_t> data) {
    static const char digits[] = "0123456789abcdef";
    const size_t at = out.size();
    out.resize(at + 2 * data.size());
    char* p = out.data() + at;
    for (uint8_t b : data) {
        *p++ = digits[b >> 4];
        *p++ = digits[b & 15];
    }
}

void AppendHex32(std::string& out, uint32_t value) {
    const uint8_t bytes[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8),
                              uint8_t(value)};
    AppendHex(out, bytes);
}

// A JSON string; bytes outside printable ASCII are escaped, so the line stays valid whatever a
// device path or an error text holds.
void AppendString(std::string& out, const std::string& text) {
    out += '"';
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += char(c);
        }
    }
    out += '"';
}

void AppendField(std::string& out, const char* name, int64_t value) {
    out += ",\"";
    out += name;
    out += "\":";
    out += std::to_string(value);
}

QString WriteError(const QString& path) {
    return QStringLiteral("cannot write the trace file %1: %2")
        .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

uint32_t Crc32(std::span<const uint8_t> data) {
    uLong crc = crc32(0L, Z_NULL, 0);
    for (size_t at = 0; at < data.size();) {
        const uInt n = uInt(std::min<size_t>(data.size() - at, 1u << 30));
        crc = crc32(crc, data.data() + at, n);
        at += n;
    }
    return uint32_t(crc);
}

std::shared_ptr<TraceWriter> TraceWriter::Open(const QString& path, bool allData, QString* error) {
    std::FILE* file =
        path.isEmpty() ? nullptr : std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!file) {
        if (path.isEmpty())
            errno = ENOENT;
        if (error)
            *error = WriteError(path);
        return nullptr;
    }
    return std::shared_ptr<TraceWriter>(new TraceWriter(file, path, allData));
}

TraceWriter::TraceWriter(std::FILE* file, const QString& path, bool allData)
    : m_file(file), m_path(path), m_allData(allData), m_start(std::chrono::steady_clock::now()) {
    m_thread = std::thread([this] { Run(); });
}

TraceWriter::~TraceWriter() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_one();
    m_thread.join();
    std::fclose(m_file);
}

int64_t TraceWriter::NowUs() const {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                 m_start)
        .count();
}

bool TraceWriter::BatchFull() const {
    return m_pending.events.size() >= kBatchEvents || m_pending.bytes.size() >= kBatchBytes;
}

void TraceWriter::Add(const TraceEvent& event, std::span<const uint8_t> data) {
    std::unique_lock lock(m_mutex);
    m_written.wait(lock, [this] { return m_pending.bytes.size() < kMaxPendingBytes; });
    const bool wasFull = BatchFull();
    m_pending.events.push_back(event);
    m_pending.dataOffsets.push_back(m_pending.bytes.size());
    if (event.data == TraceEvent::Data::Bytes)
        m_pending.bytes.insert(m_pending.bytes.end(), data.begin(), data.end());
    ++m_queued;
    // The writer is woken by the first event of a batch and when the batch is full, not by
    // every event: a wake-up per call would cost the caller more than the call itself.
    if (m_pending.events.size() == 1 || (!wasFull && BatchFull()))
        m_wake.notify_one();
}

void TraceWriter::Flush() {
    std::unique_lock lock(m_mutex);
    const uint64_t target = m_queued;
    m_flushWanted = true;
    m_wake.notify_one();
    m_written.wait(lock, [&] { return m_done >= target; });
}

QString TraceWriter::ErrorText() const {
    std::lock_guard lock(m_mutex);
    return m_error;
}

void TraceWriter::Format(const TraceEvent& e, std::span<const uint8_t> data,
                         std::string& out) const {
    const DfuCall& c = e.call;
    out += "{\"t_us\":";
    out += std::to_string(e.timeUs);
    out += ",\"call\":\"";
    out += DfuCallName(c.kind);
    out += '"';
    switch (c.kind) {
    case DfuCall::Kind::Enumerate:
        AppendField(out, "pass", e.args[0]);
        out += ",\"devices\":[";
        for (size_t i = 0; i < e.texts.size(); ++i) {
            if (i)
                out += ',';
            AppendString(out, e.texts[i]);
        }
        out += ']';
        break;
    case DfuCall::Kind::Open:
        out += ",\"path\":";
        AppendString(out, e.texts.empty() ? std::string() : e.texts[0]);
        break;
    case DfuCall::Kind::SelectConfiguration:
        AppendField(out, "configuration", e.args[0]);
        AppendField(out, "interface", e.args[1]);
        AppendField(out, "alternate", e.args[2]);
        break;
    case DfuCall::Kind::LastError:
        out += ",\"text\":";
        AppendString(out, e.texts.empty() ? std::string() : e.texts[0]);
        break;
    case DfuCall::Kind::ComparePassword:
        out += e.args[0] ? ",\"equal\":true" : ",\"equal\":false";
        break;
    default:
        break;
    }
    if (c.block >= 0)
        AppendField(out, "block", c.block);
    if (c.length >= 0)
        AppendField(out, "length", c.length);
    if (c.hasResult) {
        out += ",\"result\":\"0x";
        AppendHex32(out, c.result);
        out += '"';
    }
    if (c.hasStatus) {
        AppendField(out, "status", c.status.bStatus);
        AppendField(out, "state", c.status.bState);
        AppendField(out, "poll_timeout_ms", c.status.PollTimeoutMs());
        AppendField(out, "string", c.status.iString);
    }
    if (e.data == TraceEvent::Data::Redacted) {
        out += ",\"data\":\"redacted\"";
    } else if (e.data == TraceEvent::Data::Bytes) {
        if (data.size() <= kShortData || m_allData) {
            out += ",\"data\":\"";
            AppendHex(out, data);
            out += '"';
        } else {
            out += ",\"crc32\":\"";
            AppendHex32(out, Crc32(data));
            out += '"';
        }
    }
    out += "}\n";
}

void TraceWriter::Run() {
    Batch batch;
    std::string text;
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || !m_pending.events.empty(); });
        // Let a batch gather for a moment; what a program that then hangs or crashes did
        // before reaches the file all the same.
        m_wake.wait_for(lock, kGatherTime,
                        [this] { return m_stop || m_flushWanted || BatchFull(); });
        m_flushWanted = false;
        if (m_pending.events.empty()) {
            if (m_stop)
                return;
            continue;
        }
        std::swap(batch, m_pending);
        lock.unlock();
        m_written.notify_all(); // callers waiting for room may go on
        text.clear();
        for (size_t i = 0; i < batch.events.size(); ++i) {
            const size_t from = batch.dataOffsets[i];
            const size_t to =
                i + 1 < batch.events.size() ? batch.dataOffsets[i + 1] : batch.bytes.size();
            Format(batch.events[i], std::span(batch.bytes).subspan(from, to - from), text);
        }
        const bool ok = std::fwrite(text.data(), 1, text.size(), m_file) == text.size() &&
                        std::fflush(m_file) == 0;
        lock.lock();
        if (!ok && m_error.isEmpty())
            m_error = WriteError(m_path);
        m_done += batch.events.size();
        m_written.notify_all();
        batch.events.clear();
        batch.dataOffsets.clear();
        batch.bytes.clear();
    }
}
