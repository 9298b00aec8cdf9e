#include "DecodeToWav.h"

#include "app/IniFile.h"
#include "catalogue/SafeName.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cstring>
#include <vector>

namespace {

constexpr qint64 kHeaderBytes = 64;
constexpr qint64 kExpandChunk = 256 * 1024; // recording bytes per read: 2 MiB of bits per write
constexpr qint64 kCopyChunk = 64 * 1024;
constexpr int kDecoderPollMs = 50;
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
    QFile recording(recordingPath);
    if (!recording.open(QIODevice::ReadOnly))
        return Failed(QStringLiteral("cannot open the recording %1: %2")
                          .arg(QDir::toNativeSeparators(recordingPath), recording.errorString()));
    QFile bits(bitPath);
    if (!bits.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return Failed(QStringLiteral("cannot write %1: %2").arg(bitPath, bits.errorString()));
    // A file shorter than its header holds no voice: the bit file stays empty.
    if (recording.size() > kHeaderBytes && !recording.seek(kHeaderBytes))
        return Failed(QStringLiteral("cannot read the recording %1: %2")
                          .arg(QDir::toNativeSeparators(recordingPath), recording.errorString()));
    if (recording.size() <= kHeaderBytes)
        return {true, false, {}};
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

DecodeResult RunDecoder(const QString& appDir, const QString& bitPath, const QString& synPath,
                        const std::function<bool()>& stop) {
    const QString program = DecoderProgram(appDir);
    const QString shown = QDir::toNativeSeparators(program);
    QProcess decoder;
    decoder.setProgram(program);
    decoder.setArguments({QStringLiteral("-dec"), bitPath, synPath});
    decoder.setWorkingDirectory(appDir);
    decoder.setStandardInputFile(QProcess::nullDevice());
    decoder.setStandardOutputFile(QProcess::nullDevice());
    decoder.start();
    if (!decoder.waitForStarted(30000))
        return Failed(QStringLiteral("cannot start the decoder program %1: %2")
                          .arg(shown, decoder.errorString()));
    QByteArray errors;
    const auto collect = [&] {
        errors += decoder.readAllStandardError();
        if (errors.size() > kStderrTail)
            errors = errors.right(kStderrTail);
    };
    while (!decoder.waitForFinished(kDecoderPollMs) && decoder.state() != QProcess::NotRunning) {
        collect();
        if (stop()) {
            decoder.kill();
            decoder.waitForFinished(-1);
            return Stopped();
        }
    }
    collect();
    const QString said = LastLine(errors);
    if (decoder.exitStatus() != QProcess::NormalExit)
        return Failed(said.isEmpty()
                          ? QStringLiteral("the decoder program %1 stopped unexpectedly").arg(shown)
                          : said);
    if (decoder.exitCode() != 0)
        return Failed(said.isEmpty() ? QStringLiteral("the decoder program %1 failed (exit status "
                                                      "%2)")
                                           .arg(shown)
                                           .arg(decoder.exitCode())
                                     : said);
    if (!QFileInfo::exists(synPath))
        return Failed(QStringLiteral("the decoder program %1 wrote no output").arg(shown));
    return {true, false, {}};
}

DecodeResult WrapWav(const QString& synPath, const QString& wavPath,
                     const std::function<bool()>& stop) {
    QFile syn(synPath);
    if (!syn.open(QIODevice::ReadOnly))
        return Failed(QStringLiteral("cannot read the decoder output: %1").arg(syn.errorString()));
    QFile wav(wavPath);
    if (!wav.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return Failed(QStringLiteral("cannot write %1: %2")
                          .arg(QDir::toNativeSeparators(wavPath), wav.errorString()));
    const auto discard = [&](DecodeResult result) {
        wav.close();
        wav.remove();
        return result;
    };
    const auto writeFailed = [&] {
        return discard(Failed(QStringLiteral("cannot write %1: %2")
                                  .arg(QDir::toNativeSeparators(wavPath), wav.errorString())));
    };
    const auto header = WavHeader(uint64_t(syn.size()));
    if (wav.write(reinterpret_cast<const char*>(header.data()), kWavHeaderSize) != kWavHeaderSize)
        return writeFailed();
    std::vector<char> chunk(static_cast<size_t>(kCopyChunk));
    for (;;) {
        const qint64 n = syn.read(chunk.data(), kCopyChunk);
        if (n < 0)
            return discard(Failed(
                QStringLiteral("cannot read the decoder output: %1").arg(syn.errorString())));
        if (n == 0)
            break;
        if (wav.write(chunk.data(), n) != n)
            return writeFailed();
        if (stop())
            return discard(Stopped());
    }
    if (!wav.flush())
        return writeFailed();
    wav.close();
    if (wav.error() != QFileDevice::NoError)
        return writeFailed();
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
                                QDir(appDir).filePath(QStringLiteral("setting.ini")))
            .trimmed();
    if (!configured.isEmpty())
        return QDir(appDir).absoluteFilePath(configured);
    const QString inAppDir = QDir(appDir).absoluteFilePath(QStringLiteral("Convert"));
    if (QFileInfo(inAppDir).isExecutable() || QCoreApplication::instance() == nullptr)
        return inAppDir;
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("Convert"));
}

DecodeResult DecodeToWav(const QString& appDir, const QString& wavPath,
                         const QString& recordingPath, const QString& timeName,
                         const std::function<bool()>& stopRequested) {
    const std::function<bool()> stop = stopRequested ? stopRequested : [] { return false; };
    QTemporaryDir temp(QDir(QDir::tempPath()).filePath(QStringLiteral("quorvane-decode-XXXXXX")));
    if (!temp.isValid())
        return Failed(
            QStringLiteral("cannot create a temporary folder: %1").arg(temp.errorString()));
    const QString name = SafePathComponent(timeName);
    const QString bitPath = temp.filePath(name + QStringLiteral(".hr.bit"));
    const QString synPath = temp.filePath(name + QStringLiteral(".hr.syn"));
    if (DecodeResult r = ExpandRecording(recordingPath, bitPath, stop); !r)
        return r;
    if (DecodeResult r = RunDecoder(appDir, bitPath, synPath, stop); !r)
        return r;
    return WrapWav(synPath, wavPath, stop);
}
