#include "WavFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr qint64 kCopyChunk = 64 * 1024;

void PutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// The WAV file is written beside its name and renamed over it once complete and on the disk,
// so a stop or a failure (a full disk) leaves the file that was there as it was.
class WavBeside {
  public:
    explicit WavBeside(const QString& path) : m_path(path) {}
    ~WavBeside() { Cancel(); }

    bool Open() {
        const QFileInfo info(m_path);
        if (info.exists() && !info.isFile())
            return Fail(ENOTSUP, QStringLiteral("not a regular file"));
        m_target = QFile::encodeName(info.isSymLink() ? info.canonicalFilePath() : m_path);
        const QFileInfo target(QFile::decodeName(m_target));
        QByteArray pattern = QFile::encodeName(target.absolutePath()) + "/." +
                             QFile::encodeName(target.fileName()) + ".XXXXXX";
        m_fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (m_fd < 0)
            return Fail(errno);
        m_temporary = pattern;
        return true;
    }
    bool Write(const char* data, qint64 size) {
        while (size > 0) {
            const ssize_t n = ::write(m_fd, data, size_t(size));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return Fail(n < 0 ? errno : ENOSPC);
            data += n;
            size -= n;
        }
        return true;
    }
    bool Commit() {
        struct stat old {};
        mode_t mode = 0;
        if (::stat(m_target.constData(), &old) == 0) {
            mode = old.st_mode & 07777;
        } else {
            const mode_t mask = ::umask(0);
            ::umask(mask);
            mode = 0666 & ~mask;
        }
        if (::fchmod(m_fd, mode) != 0 || ::fsync(m_fd) != 0)
            return Fail(errno);
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0)
            return Fail(errno);
        if (::rename(m_temporary.constData(), m_target.constData()) != 0)
            return Fail(errno);
        m_temporary.clear();
        return true;
    }
    void Cancel() {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        if (!m_temporary.isEmpty())
            ::unlink(m_temporary.constData());
        m_temporary.clear();
    }
    QString errorString() const {
        return QStringLiteral("cannot write %1: %2")
            .arg(QDir::toNativeSeparators(m_path), m_reason);
    }

  private:
    bool Fail(int error, const QString& reason = {}) {
        m_reason = reason.isEmpty() ? QString::fromLocal8Bit(strerror(error)) : reason;
        Cancel();
        return false;
    }

    QString m_path;
    QByteArray m_target, m_temporary;
    QString m_reason;
    int m_fd = -1;
};

} // namespace

std::array<uint8_t, kWavHeaderSize> WavHeader(uint64_t dataLength) {
    constexpr uint64_t kLargest = 0xFFFFFF00u;
    const uint32_t len = uint32_t(std::min(dataLength, kLargest));
    std::array<uint8_t, kWavHeaderSize> h{};
    std::memcpy(h.data(), "RIFF", 4);
    PutU32(h.data() + 4, len + 36);
    std::memcpy(h.data() + 8, "WAVEfmt ", 8);
    PutU32(h.data() + 16, 16);
    h[20] = 1; // PCM
    h[22] = 1; // one channel
    PutU32(h.data() + 24, 8000);
    PutU32(h.data() + 28, 16000);
    h[32] = 2;
    h[34] = 16;
    std::memcpy(h.data() + 36, "data", 4);
    PutU32(h.data() + 40, len);
    return h;
}

DecodeResult WriteWavFile(const QString& synPath, const QString& wavPath,
                          const std::function<bool()>& stop) {
    QFile syn(synPath);
    if (!syn.open(QIODevice::ReadOnly))
        return DecodeResult::Failed(
            QStringLiteral("cannot read the decoder output: %1").arg(syn.errorString()));
    WavBeside wav(wavPath);
    if (!wav.Open())
        return DecodeResult::Failed(wav.errorString());
    const auto header = WavHeader(uint64_t(syn.size()));
    if (!wav.Write(reinterpret_cast<const char*>(header.data()), kWavHeaderSize))
        return DecodeResult::Failed(wav.errorString());
    std::vector<char> chunk(static_cast<size_t>(kCopyChunk));
    for (;;) {
        const qint64 n = syn.read(chunk.data(), kCopyChunk);
        if (n < 0)
            return DecodeResult::Failed(
                QStringLiteral("cannot read the decoder output: %1").arg(syn.errorString()));
        if (n == 0)
            break;
        if (!wav.Write(chunk.data(), n))
            return DecodeResult::Failed(wav.errorString());
        if (stop())
            return DecodeResult::Stop();
    }
    if (!wav.Commit())
        return DecodeResult::Failed(wav.errorString());
    return DecodeResult::Done();
}
