#include "DecodeToWav.h"

#include "DecoderProcess.h"
#include "WavFile.h"
#include "app/SafeName.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr qint64 kHeaderBytes = 64;
constexpr qint64 kExpandChunk = 256 * 1024; // recording bytes per read: 2 MiB of bits per write
const QLatin1String kFolderPrefix("quorvane-decode-");

// Eight output bytes per input byte value, so expansion is one 8-byte copy per byte.
struct BitTable {
    std::array<std::array<uint8_t, 8>, 256> bits{};
    BitTable() {
        for (int v = 0; v < 256; ++v)
            for (int b = 0; b < 8; ++b)
                bits[size_t(v)][size_t(b)] = uint8_t((v >> (7 - b)) & 1);
    }
};

DecodeResult ExpandRecording(const QString& recordingPath, const QString& bitPath,
                             const std::function<bool()>& stop) {
    // Opening a FIFO would wait for a writer, and a device never ends: only files are read.
    struct stat info {};
    if (::stat(QFile::encodeName(recordingPath).constData(), &info) == 0 && !S_ISREG(info.st_mode))
        return DecodeResult::Failed(QStringLiteral("the recording %1 is not a regular file")
                                        .arg(QDir::toNativeSeparators(recordingPath)));
    QFile recording(recordingPath);
    if (!recording.open(QIODevice::ReadOnly))
        return DecodeResult::Failed(
            QStringLiteral("cannot open the recording %1: %2")
                .arg(QDir::toNativeSeparators(recordingPath), recording.errorString()));
    QFile bits(bitPath);
    if (!bits.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return DecodeResult::Failed(
            QStringLiteral("cannot write %1: %2").arg(bitPath, bits.errorString()));
    // A file of its header alone (or less) holds no voice: there is nothing to decode, and a
    // WAV of no samples would look like a success.
    if (recording.size() <= kHeaderBytes)
        return DecodeResult::Failed(QStringLiteral("the recording %1 holds no audio")
                                        .arg(QDir::toNativeSeparators(recordingPath)));
    if (!recording.seek(kHeaderBytes))
        return DecodeResult::Failed(
            QStringLiteral("cannot read the recording %1: %2")
                .arg(QDir::toNativeSeparators(recordingPath), recording.errorString()));
    std::vector<uint8_t> in(static_cast<size_t>(kExpandChunk));
    std::vector<uint8_t> out(static_cast<size_t>(kExpandChunk) * 8);
    for (;;) {
        const qint64 n = recording.read(reinterpret_cast<char*>(in.data()), kExpandChunk);
        if (n < 0)
            return DecodeResult::Failed(
                QStringLiteral("cannot read the recording %1: %2")
                    .arg(QDir::toNativeSeparators(recordingPath), recording.errorString()));
        if (n == 0)
            break;
        ExpandBits(std::span(in.data(), size_t(n)), out.data());
        if (bits.write(reinterpret_cast<const char*>(out.data()), n * 8) != n * 8)
            return DecodeResult::Failed(
                QStringLiteral("cannot write %1: %2").arg(bitPath, bits.errorString()));
        if (stop())
            return DecodeResult::Stop();
    }
    if (!bits.flush())
        return DecodeResult::Failed(
            QStringLiteral("cannot write %1: %2").arg(bitPath, bits.errorString()));
    return DecodeResult::Done();
}

} // namespace

void ExpandBits(std::span<const uint8_t> in, uint8_t* out) {
    static const BitTable table;
    for (const uint8_t byte : in) {
        std::memcpy(out, table.bits[byte].data(), 8);
        out += 8;
    }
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
        return DecodeResult::Failed(
            QStringLiteral("cannot create a temporary folder: %1").arg(temp.errorString()));
    const QString name = SafePathComponent(timeName);
    const QString bitPath = temp.filePath(name + QStringLiteral(".hr.bit"));
    const QString synPath = temp.filePath(name + QStringLiteral(".hr.syn"));
    if (DecodeResult r = ExpandRecording(recordingPath, bitPath, stop); !r)
        return r;
    if (DecodeResult r = RunDecoderProcess(appDir, bitPath, synPath, stop, stream); !r)
        return r;
    return WriteWavFile(synPath, wavPath, stop);
}
