#include "TraceWriter.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace {

// Events wait in memory up to about this many bytes before callers wait for the file. Each event
// counts as kEventCost bytes besides its data, so calls without data (status polls, say) are
// bounded too when the file stalls.
constexpr size_t kMaxPendingBytes = size_t(32) << 20;
constexpr size_t kEventCost = 128;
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

void AppendNumber(std::string& out, int64_t value) {
    char digits[24];
    const auto end = std::to_chars(std::begin(digits), std::end(digits), value).ptr;
    out.append(digits, end);
}

void AppendField(std::string& out, const char* name, int64_t value) {
    out += ",\"";
    out += name;
    out += "\":";
    AppendNumber(out, value);
}

QString WriteError(const QString& path, int error = errno) {
    return QStringLiteral("cannot write the trace file %1: %2")
        .arg(path, QString::fromLocal8Bit(std::strerror(error)));
}

QString RefusedError(const QString& path, const char* why) {
    return QStringLiteral("cannot write the trace file %1: it %2")
        .arg(path, QString::fromLatin1(why));
}

} // namespace

uint32_t Crc32(std::span<const uint8_t> data) {
    uLong crc = crc32(0L, Z_NULL, 0);
    const uint8_t* p = data.data();
    // zlib counts in uInt; a longer buffer goes in pieces.
    for (size_t left = data.size(); left > 0;) {
        const uInt n = uInt(std::min<size_t>(left, 1u << 30));
        crc = crc32(crc, p, n);
        p += n;
        left -= n;
    }
    return uint32_t(crc);
}

std::shared_ptr<TraceWriter> TraceWriter::Open(const QString& path, bool allData, QString* error,
                                               bool append) {
    // The trace holds the radio's identity and perhaps recordings: readable by its owner only,
    // and not left open in programs this one starts.
    std::FILE* file = nullptr;
    QString problem;
    if (path.isEmpty()) {
        problem = WriteError(path, ENOENT);
    } else {
        // No link is followed, so the trace never lands in a file someone else pointed it to;
        // non-blocking so that a FIFO is refused below instead of waiting for a reader.
        const int fd = ::open(QFile::encodeName(path).constData(),
                              O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK |
                                  (append ? O_APPEND : 0),
                              0600);
        struct stat st {};
        if (fd < 0) {
            problem =
                // ENXIO: a FIFO without a reader on a non-blocking open.
                errno == ELOOP   ? RefusedError(path, "is a symbolic link")
                : errno == ENXIO ? RefusedError(path, "is not a regular file")
                                 : WriteError(path, errno);
        } else if (::fstat(fd, &st) != 0) {
            problem = WriteError(path, errno);
        } else if (!S_ISREG(st.st_mode)) {
            problem = RefusedError(path, "is not a regular file");
        } else if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0600) != 0) {
            // A trace continued in a file others can read is made private first; one that
            // cannot be made private is not written.
            problem = WriteError(path, errno);
        } else if (!append && ::ftruncate(fd, 0) != 0) {
            problem = WriteError(path, errno);
        } else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
            problem = WriteError(path, errno);
        } else {
            file = ::fdopen(fd, append ? "ab" : "wb");
            if (!file)
                problem = WriteError(path, errno);
        }
        if (!file && fd >= 0)
            ::close(fd);
    }
    if (!file) {
        if (error)
            *error = problem;
        return nullptr;
    }
    return std::shared_ptr<TraceWriter>(new TraceWriter(file, path, allData));
}

std::shared_ptr<TraceWriter> TraceWriter::Adopt(int fd, const QString& name, bool allData) {
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) {
        ::close(fd);
        return nullptr;
    }
    return std::shared_ptr<TraceWriter>(new TraceWriter(file, name, allData));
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

bool TraceWriter::RoomLeft() const {
    return m_pending.bytes.size() + m_pending.events.size() * kEventCost < kMaxPendingBytes;
}

bool TraceWriter::BatchFull() const {
    return m_pending.events.size() >= kBatchEvents || m_pending.bytes.size() >= kBatchBytes;
}

void TraceWriter::Add(const TraceEvent& event, std::span<const uint8_t> data) {
    // Long data is checksummed by the caller while it is still in the caller's cache; copying
    // it for the writer would double the memory traffic of an export for a CRC.
    const bool checksum =
        event.data == TraceEvent::Data::Bytes && data.size() > kShortData && !m_allData;
    const uint32_t crc = checksum ? Crc32(data) : 0;
    std::unique_lock lock(m_mutex);
    m_written.wait(lock, [this] { return RoomLeft(); });
    const bool wasFull = BatchFull();
    TraceEvent& queued = m_pending.events.emplace_back(event);
    m_pending.dataOffsets.push_back(m_pending.bytes.size());
    if (checksum) {
        queued.data = TraceEvent::Data::Checksum;
        queued.crc = crc;
    } else if (event.data == TraceEvent::Data::Bytes) {
        m_pending.bytes.insert(m_pending.bytes.end(), data.begin(), data.end());
    }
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

QString TraceWriter::errorString() const {
    std::lock_guard lock(m_mutex);
    return m_error;
}

void TraceWriter::Format(const TraceEvent& e, std::span<const uint8_t> data,
                         std::string& out) const {
    const DfuCall& c = e.call;
    out += "{\"t_us\":";
    AppendNumber(out, e.timeUs);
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
        out += ",\"data\":\"";
        AppendHex(out, data);
        out += '"';
    } else if (e.data == TraceEvent::Data::Checksum) {
        out += ",\"crc32\":\"";
        AppendHex32(out, e.crc);
        out += '"';
    }
    out += "}\n";
}

void TraceWriter::Run() {
    Batch batch;
    std::string text;
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || !m_pending.events.empty(); });
        // Let a batch gather for a moment. A program that hangs still gets its calls into the
        // file within kGatherTime; one that crashes loses what was still queued (about the
        // last kGatherTime of calls, more when the file is slow).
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
