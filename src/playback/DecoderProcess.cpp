#include "DecoderProcess.h"

#include "DecodeStream.h"
#include "app/IniFile.h"
#include "app/ProgramHome.h"
#include "vocoder/Dv3000Packet.h"
#include "vocoder/VocoderList.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// Within a frame's time (20 ms) a stop kills the decoder, waits included.
constexpr int kDecoderPollMs = 10;
constexpr qsizetype kLongestReport = 8192;
constexpr qsizetype kStderrTail = 4096;
// Room the decoder's output may take beyond the samples of its frames.
constexpr qint64 kOutputSlack = 64 * 1024;

QString LastLine(const QByteArray& text) {
    const QList<QByteArray> lines = text.split('\n');
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        const QString line = QString::fromUtf8(*it).trimmed();
        if (!line.isEmpty())
            return line.left(300);
    }
    return {};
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
    return 2 * frames * kSynBytesPerFrame + kOutputSlack;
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

// The decoder's command line, folder, input and environment.
void Prepare(QProcess& decoder, const QString& program, const QString& appDir,
             const QString& bitPath, const QString& synPath) {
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
}

// What a decoder that has ended came to, by its exit and its output; said is its last word on
// standard error.
DecodeResult Ended(const QProcess& decoder, const QString& said, const QString& shown,
                   const QString& synPath, DecodeStream* stream) {
    if (decoder.exitStatus() != QProcess::NormalExit)
        return DecodeResult::Failed(
            said.isEmpty()
                ? QStringLiteral("the decoder program %1 stopped unexpectedly").arg(shown)
                : said);
    if (decoder.exitCode() != 0) {
        DecodeResult failed =
            DecodeResult::Failed(said.isEmpty() ? QStringLiteral("the decoder program %1 failed "
                                                                 "(exit status %2)")
                                                      .arg(shown)
                                                      .arg(decoder.exitCode())
                                                : said);
        failed.vocoderFailed = decoder.exitCode() == kVocoderFailedExitStatus;
        return failed;
    }
    const QFileInfo syn(synPath);
    if (!syn.isFile())
        return DecodeResult::Failed(
            QStringLiteral("the decoder program %1 wrote no output").arg(shown));
    if (stream && stream->Attach(synPath)) {
        const qint64 frames = syn.size() / kSynBytesPerFrame;
        stream->Grow(syn.size(), frames, frames);
    }
    return DecodeResult::Done();
}

} // namespace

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

DecodeResult RunDecoderProcess(const QString& appDir, const QString& bitPath,
                               const QString& synPath, const std::function<bool()>& stop,
                               DecodeStream* stream) {
    const qint64 outputBound = DecoderOutputBound(QFileInfo(bitPath).size());
    const QString program = DecoderProgram(appDir);
    const QString shown = QDir::toNativeSeparators(program);
    QProcess decoder;
    Prepare(decoder, program, appDir, bitPath, synPath);
    decoder.start();
    if (!decoder.waitForStarted(30000))
        return DecodeResult::Failed(QStringLiteral("cannot start the decoder program %1: %2")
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
            return DecodeResult::Stop();
        }
        if (DecoderOutputBytes(bitPath) > outputBound) {
            decoder.kill();
            decoder.waitForFinished(-1);
            return DecodeResult::Failed(
                QStringLiteral("the decoder program %1 wrote more than the recording "
                               "can hold; it was stopped")
                    .arg(shown));
        }
    }
    collect();
    return Ended(decoder, LastLine(errors), shown, synPath, stream);
}
