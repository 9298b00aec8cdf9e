#include "DecodeToWav.h"

#include "DecodeStream.h"
#include "app/IniFile.h"
#include "app/ProgramHome.h"
#include "catalogue/SafeName.h"
#include "vocoder/Dv3000Packet.h"
#include "vocoder/VocoderList.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr qint64 kHeaderBytes = 64;
constexpr qint64 kExpandChunk = 256 * 1024; // recording bytes per read: 2 MiB of bits per write
constexpr qint64 kCopyChunk = 64 * 1024;
// Within a frame's time (20 ms) a stop kills the decoder, waits included.
constexpr int kDecoderPollMs = 10;
constexpr qsizetype kLongestReport = 8192;
const QLatin1String kFolderPrefix("quorvane-decode-");
constexpr qsizetype kStderrTail = 4096;

// Eight output bytes per input byte value, so expansion is one 8-byte copy per byte.
struct BitTable {
    std::array<std::array<uint8_t, 8>, 256> bits{};
    BitTable() {
        for (int v = 0; v < 256; ++v)
            for (int b = 0; b < 8; ++b)
                bits[size_t(v)][size_t(b)] = uint8_t((v >> (7 - b)) & 1);
    }
};

DecodeResult Failed(const QString& reason) {
    return {false, false, reason};
}
DecodeResult Stopped() {
    return {false, true, {}};
}

void PutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

QString LastLine(const QByteArray& text) {
    const QList<QByteArray> lines = text.split('\n');
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        const QString line = QString::fromUtf8(*it).trimmed();
        if (!line.isEmpty())
            return line.left(300);
    }
    return {};
}

DecodeResult ExpandRecording(const QString& recordingPath, const QString& bitPath,
                             const std::function<bool()>& stop) {
    // Opening a FIFO would wait for a writer, and a device never ends: only files are read.
    struct stat info {};
    if (::stat(QFile::encodeName(recordingPath).constData(), &info) == 0 && !S_ISREG(info.st_mode))
        return Failed(QStringLiteral("the recording %1 is not a regular file")
                          .arg(QDir::toNativeSeparators(recordingPath)));
    QFile recording(recordingPath);
    if (!recording.open(QIODevice::ReadOnly))
        return Failed(QStringLiteral("cannot open the recording %1: %2")
                          .arg(QDir::toNativeSeparators(recordingPath), recording.errorString()));
    QFile bits(bitPath);
    if (!bits.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return Failed(QStringLiteral("cannot write %1: %2").arg(bitPath, bits.errorString()));
    // A file of its header alone (or less) holds no voice: there is nothing to decode, and a
    // WAV of no samples would look like a success.
    if (recording.size() <= kHeaderBytes)
        return Failed(QStringLiteral("the recording %1 holds no audio")
                          .arg(QDir::toNativeSeparators(recordingPath)));
    if (!recording.seek(kHeaderBytes))
        return Failed(QStringLiteral("cannot read the recording %1: %2")
                          .arg(QDir::toNativeSeparators(recordingPath), recording.errorString()));
    std::vector<uint8_t> in(static_cast<size_t>(kExpandChunk));
    std::vector<uint8_t> out(static_cast<size_t>(kExpandChunk) * 8);
    for (;;) {
        const qint64 n = recording.read(reinterpret_cast<char*>(in.data()), kExpandChunk);
        if (n < 0)
            return Failed(
                QStringLiteral("cannot read the recording %1: %2")
                    .arg(QDir::toNativeSeparators(recordingPath), recording.errorString()));
        if (n == 0)
            break;
        ExpandBits(std::span(in.data(), size_t(n)), out.data());
        if (bits.write(reinterpret_cast<const char*>(out.data()), n * 8) != n * 8)
            return Failed(QStringLiteral("cannot write %1: %2").arg(bitPath, bits.errorString()));
        if (stop())
            return Stopped();
    }
    if (!bits.flush())
        return Failed(QStringLiteral("cannot write %1: %2").arg(bitPath, bits.errorString()));
    return {true, false, {}};
}

// Follows what the decoder says on its standard output: where its partial output is, and how
// many frames of it are written.
class ReportReader {
  public:
    ReportReader(DecodeStream* stream, const QString& synPath)
        : m_stream(stream), m_dir(QFileInfo(synPath).absolutePath()) {}

    void Line(const QByteArray& text) {
        if (!m_stream)
            return;
        const QList<QByteArray> words = text.trimmed().split(' ');
        if (words.size() == 2 && words[0] == "partial") {
            const QString path = QString::fromUtf8(QByteArray::fromPercentEncoding(words[1]));
            // Only a file in this decode's own folder is read.
            if (QFileInfo(path).absolutePath() == m_dir)
                m_stream->Attach(path);
        } else if (words.size() == 3 && words[0] == "frames") {
            bool okDone = false, okTotal = false;
            const qint64 done = words[1].toLongLong(&okDone);
            const qint64 total = words[2].toLongLong(&okTotal);
            if (okDone && okTotal && done >= 0 && total >= 0)
                m_stream->Grow(done * kSynBytesPerFrame, done, total);
        }
    }

  private:
    DecodeStream* m_stream;
    QString m_dir;
};

// What the decoder may write for a bit file: the samples of its frames, whole, in the syn file
// and its partial file, and a little room besides. More than that is not decoding.
qint64 DecoderOutputBound(qint64 bitBytes) {
    const qint64 frames = (bitBytes + Dv3000::kFrameBits - 1) / Dv3000::kFrameBits;
    return 2 * frames * kSynBytesPerFrame + kCopyChunk;
}

// The bytes the decoder has written into this decode's folder (everything but the bit file).
qint64 DecoderOutputBytes(const QString& bitPath) {
    const QFileInfo bit(bitPath);
    qint64 total = 0;
    for (const QFileInfo& f : bit.dir().entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (f.fileName() != bit.fileName())
            total += f.size();
    }
    return total;
}

DecodeResult RunDecoder(const QString& appDir, const QString& bitPath, const QString& synPath,
                        const std::function<bool()>& stop, DecodeStream* stream) {
    const qint64 outputBound = DecoderOutputBound(QFileInfo(bitPath).size());
    const QString program = DecoderProgram(appDir);
    const QString shown = QDir::toNativeSeparators(program);
    QProcess decoder;
    decoder.setProgram(program);
    decoder.setArguments({QStringLiteral("-dec"), bitPath, synPath});
    decoder.setWorkingDirectory(appDir);
    decoder.setStandardInputFile(QProcess::nullDevice());
    // The decoder goes with this thread, whatever ends it (kill -9 included): no orphan keeps
    // a vocoder busy.
    decoder.setChildProcessModifier([parent = ::getpid()] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
    });
    if (const QString vocoder = ThreadVocoder::Current(); !vocoder.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QUORVANE_VOCODER"), vocoder);
        decoder.setProcessEnvironment(environment);
    }
    decoder.start();
    if (!decoder.waitForStarted(30000))
        return Failed(QStringLiteral("cannot start the decoder program %1: %2")
                          .arg(shown, decoder.errorString()));
    QByteArray errors;
    ReportReader reports(stream, synPath);
    const auto collect = [&] {
        errors += decoder.readAllStandardError();
        if (errors.size() > kStderrTail)
            errors = errors.right(kStderrTail);
        while (decoder.canReadLine())
            reports.Line(decoder.readLine(kLongestReport));
        if (decoder.bytesAvailable() >= kLongestReport)
            decoder.readAll(); // a line without end is no report
    };
    while (decoder.state() != QProcess::NotRunning) {
        if (!decoder.waitForReadyRead(kDecoderPollMs) && decoder.state() != QProcess::NotRunning)
            decoder.waitForFinished(kDecoderPollMs);
        collect();
        if (stop()) {
            decoder.kill();
            decoder.waitForFinished(-1);
            return Stopped();
        }
        if (DecoderOutputBytes(bitPath) > outputBound) {
            decoder.kill();
            decoder.waitForFinished(-1);
            return Failed(QStringLiteral("the decoder program %1 wrote more than the recording "
                                         "can hold; it was stopped")
                              .arg(shown));
        }
    }
    collect();
    const QString said = LastLine(errors);
    if (decoder.exitStatus() != QProcess::NormalExit)
        return Failed(said.isEmpty()
                          ? QStringLiteral("the decoder program %1 stopped unexpectedly").arg(shown)
                          : said);
    if (decoder.exitCode() != 0) {
        DecodeResult failed =
            Failed(said.isEmpty() ? QStringLiteral("the decoder program %1 failed "
                                                   "(exit status %2)")
                                        .arg(shown)
                                        .arg(decoder.exitCode())
                                  : said);
        failed.vocoderFailed = decoder.exitCode() == kVocoderFailedExitStatus;
        return failed;
    }
    const QFileInfo syn(synPath);
    if (!syn.isFile())
        return Failed(QStringLiteral("the decoder program %1 wrote no output").arg(shown));
    if (stream && stream->Attach(synPath)) {
        const qint64 frames = syn.size() / kSynBytesPerFrame;
        stream->Grow(syn.size(), frames, frames);
    }
    return {true, false, {}};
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

DecodeResult WrapWav(const QString& synPath, const QString& wavPath,
                     const std::function<bool()>& stop) {
    QFile syn(synPath);
    if (!syn.open(QIODevice::ReadOnly))
        return Failed(QStringLiteral("cannot read the decoder output: %1").arg(syn.errorString()));
    WavBeside wav(wavPath);
    if (!wav.Open())
        return Failed(wav.errorString());
    const auto header = WavHeader(uint64_t(syn.size()));
    if (!wav.Write(reinterpret_cast<const char*>(header.data()), kWavHeaderSize))
        return Failed(wav.errorString());
    std::vector<char> chunk(static_cast<size_t>(kCopyChunk));
    for (;;) {
        const qint64 n = syn.read(chunk.data(), kCopyChunk);
        if (n < 0)
            return Failed(
                QStringLiteral("cannot read the decoder output: %1").arg(syn.errorString()));
        if (n == 0)
            break;
        if (!wav.Write(chunk.data(), n))
            return Failed(wav.errorString());
        if (stop())
            return Stopped();
    }
    if (!wav.Commit())
        return Failed(wav.errorString());
    return {true, false, {}};
}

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

void ExpandBits(std::span<const uint8_t> in, uint8_t* out) {
    static const BitTable table;
    for (const uint8_t byte : in) {
        std::memcpy(out, table.bits[byte].data(), 8);
        out += 8;
    }
}

QString DecoderProgram(const QString& appDir) {
    const QString configured =
        GetPrivateProfileString(QStringLiteral("decoder"), QStringLiteral("program"), QString(),
                                ProgramHome::SettingsFileFor(appDir))
            .trimmed();
    if (!configured.isEmpty())
        return QDir(appDir).absoluteFilePath(configured);
    const QString inAppDir = QDir(appDir).absoluteFilePath(QStringLiteral("Convert"));
    if (QFileInfo(inAppDir).isExecutable() || QCoreApplication::instance() == nullptr)
        return inAppDir;
    // Beside the program in a build folder or a portable copy; an installation keeps it private.
    const QString besideProgram =
        QDir(ProgramHome::ExecutableDir()).absoluteFilePath(QStringLiteral("Convert"));
    const QString installed = QDir(ProgramHome::InstalledLibexecDir(ProgramHome::ExecutableDir()))
                                  .absoluteFilePath(QStringLiteral("Convert"));
    return QFileInfo(besideProgram).isExecutable() || !QFileInfo(installed).isExecutable()
               ? besideProgram
               : installed;
}

int ClearStaleDecodeFolders(const QString& tempDir) {
    static const QRegularExpression name(QStringLiteral("^quorvane-decode-([0-9]+)-"));
    int removed = 0;
    const QFileInfoList entries = QDir(tempDir).entryInfoList(
        {kFolderPrefix + QLatin1Char('*')}, QDir::Dirs | QDir::NoSymLinks | QDir::Hidden);
    for (const QFileInfo& entry : entries) {
        const QRegularExpressionMatch m = name.match(entry.fileName());
        bool ok = false;
        const qint64 pid = m.hasMatch() ? m.captured(1).toLongLong(&ok) : 0;
        if (!ok || pid <= 0 || pid > INT32_MAX || entry.ownerId() != ::getuid())
            continue;
        // Only a process that is gone for sure: one of another user answers EPERM and stays.
        if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH)
            continue;
        if (QDir(entry.absoluteFilePath()).removeRecursively())
            ++removed;
    }
    return removed;
}

DecodeResult DecodeToWav(const QString& appDir, const QString& wavPath,
                         const QString& recordingPath, const QString& timeName,
                         const std::function<bool()>& stopRequested, DecodeStream* stream) {
    const std::function<bool()> stop = stopRequested ? stopRequested : [] { return false; };
    static std::once_flag cleared;
    std::call_once(cleared, [] { ClearStaleDecodeFolders(QDir::tempPath()); });
    // The folder names its process, so a later run can tell a dead one's folder.
    QTemporaryDir temp(
        QDir(QDir::tempPath())
            .filePath(kFolderPrefix + QString::number(::getpid()) + QStringLiteral("-XXXXXX")));
    if (!temp.isValid())
        return Failed(
            QStringLiteral("cannot create a temporary folder: %1").arg(temp.errorString()));
    const QString name = SafePathComponent(timeName);
    const QString bitPath = temp.filePath(name + QStringLiteral(".hr.bit"));
    const QString synPath = temp.filePath(name + QStringLiteral(".hr.syn"));
    if (DecodeResult r = ExpandRecording(recordingPath, bitPath, stop); !r)
        return r;
    if (DecodeResult r = RunDecoder(appDir, bitPath, synPath, stop, stream); !r)
        return r;
    return WrapWav(synPath, wavPath, stop);
}
