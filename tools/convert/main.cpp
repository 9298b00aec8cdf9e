// Convert: turns a bit file (one byte per bit of 3600x2450 AMBE+2 voice) into raw 16-bit 8 kHz
// mono samples through a hardware vocoder. The program itself holds no vocoder; it only speaks
// the DV3000 packet protocol to an AMBE-3000 chip on a serial port or behind an AMBEserver.

#include "BitFrameReader.h"
#include "DecoderSettings.h"
#include "SynOutput.h"
#include "vocoder/Dv3000Client.h"
#include "vocoder/VocoderList.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>
#include <array>
#include <sys/stat.h>

namespace {

const char* const kUsage =
    "usage: Convert -dec BITFILE SYNFILE\n"
    "\n"
    "Decodes BITFILE (72 bytes of value 0 or 1 per 20 ms frame of 3600x2450 AMBE+2 voice) into\n"
    "SYNFILE (raw 16-bit little-endian mono samples at 8000 Hz) on an AMBE-3000 hardware vocoder.\n"
    "\n"
    "The vocoder is the environment variable QUORVANE_VOCODER, or else device= in section\n"
    "[decoder] of setting.ini (in the current directory, else beside this program, else in\n"
    "$XDG_DATA_HOME/quorvane):\n"
    "  a serial device such as /dev/ttyUSB0 (a ThumbDV or DV3000 dongle), or\n"
    "  host:port of an AMBEserver, for example 127.0.0.1:2460.\n"
    "Several, separated by commas, are tried in turn; the first that answers decodes.\n"
    "Also read from [decoder]: baud=460800 (or 230400) for serial devices, timeout=1000 (the\n"
    "longest wait for an answer, in milliseconds), window=0 (frames in flight; 0 follows the\n"
    "link's round trip, a serial line takes at most 2).\n"
    "\n"
    "SYNFILE is replaced only when the whole decode has succeeded; until then the samples go to\n"
    "a temporary file beside it, named on standard output as \"partial PATH\" (percent-encoded),\n"
    "and \"frames DONE TOTAL\" lines follow as the samples of DONE frames reach that file.\n"
    "\n"
    "Exit status: 0 decoded, 1 failed (the bit file, the output), 2 usage, 3 the vocoder failed\n"
    "(none configured, cannot be opened, stopped answering): another vocoder may decode the "
    "file.\n";

class Converter {
  public:
    Converter(QTextStream& err) : m_err(err) {}

    int Run(const QString& bitPath, const QString& synPath) {
        // A FIFO or a device would block the read or never end; only a file is a bit file.
        struct stat info {};
        if (::stat(QFile::encodeName(bitPath).constData(), &info) == 0 && !S_ISREG(info.st_mode))
            return Fail(QStringLiteral("the bit file %1 is not a regular file").arg(bitPath));
        QFile bits(bitPath);
        if (!bits.open(QIODevice::ReadOnly))
            return Fail(
                QStringLiteral("cannot read the bit file %1: %2").arg(bitPath, bits.errorString()));
        if (!m_output.Open(bitPath, synPath, bits.size() / Dv3000::kFrameBits))
            return Fail(m_output.errorString());
        m_output.RemoveOnSignals();
        const int status = Decode(bits);
        if (status == 0 && !m_output.Commit())
            return Fail(m_output.errorString());
        m_output.Discard(); // a half output must not pass for a whole one
        return status;
    }

  private:
    int Fail(const QString& line, int status = 1) {
        m_err << "Convert: " << line << Qt::endl;
        return status;
    }

    bool OpenVocoder() {
        const DecoderSettings settings = DecoderSettings::Read();
        const QStringList devices = SplitVocoderList(settings.device);
        if (devices.isEmpty()) {
            Fail(QStringLiteral("no vocoder configured; set device= in section [decoder] of "
                                "setting.ini, or QUORVANE_VOCODER, to a serial device such as "
                                "/dev/ttyUSB0 or to host:port of an AMBEserver"),
                 kVocoderFailedExitStatus);
            return false;
        }
        // Of several, the first that answers; when none does, the last one's reason.
        QString error;
        for (const QString& device : devices) {
            auto transport = Dv3000Client::OpenTransport(device, settings.baud, &error);
            if (!transport)
                continue;
            m_client = std::make_unique<Dv3000Client>(
                std::move(transport), std::chrono::milliseconds(settings.timeoutMs));
            m_client->SetWindow(settings.window);
            if (m_client->Open())
                return true;
            error = m_client->errorString();
            m_client.reset();
        }
        Fail(error, kVocoderFailedExitStatus);
        return false;
    }

    // The frames go to the vocoder several at a time; the samples are written a chunk at a time.
    int Decode(QFile& bits) {
        BitFrameReader reader(bits);
        Dv3000::Frame first;
        if (!reader.Next(first)) {
            if (!reader.errorString().isEmpty())
                return Fail(reader.errorString());
        } else {
            if (!OpenVocoder())
                return kVocoderFailedExitStatus;
            std::array<char, Dv3000::kSamplesPerFrame * 2> out{};
            bool writeFailed = false;
            bool pendingFirst = true;
            const Dv3000Client::Stream stream{
                [&](Dv3000::Frame& frame) {
                    if (pendingFirst) {
                        frame = first;
                        pendingFirst = false;
                        return true;
                    }
                    return reader.Next(frame);
                },
                [&](const Dv3000::Samples& samples) {
                    for (size_t i = 0; i < samples.size(); ++i) {
                        out[2 * i] = char(uint16_t(samples[i]) & 0xFF);
                        out[2 * i + 1] = char(uint16_t(samples[i]) >> 8);
                    }
                    writeFailed = !m_output.Append(out.data(), qint64(out.size()));
                    return !writeFailed;
                }};
            const bool decoded = m_client->DecodeStream(stream);
            if (!reader.errorString().isEmpty())
                return Fail(reader.errorString());
            if (writeFailed)
                return Fail(m_output.errorString());
            if (!decoded)
                return Fail(m_client->errorString(), kVocoderFailedExitStatus);
        }
        if (reader.Leftover() > 0)
            m_err << "Convert: warning: the bit file ends with " << reader.Leftover()
                  << " bits that make no whole frame; they are ignored" << Qt::endl;
        return 0;
    }

    QTextStream& m_err;
    std::unique_ptr<Dv3000Client> m_client;
    SynOutput m_output;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 1 &&
        (args[0] == QLatin1String("--help") || args[0] == QLatin1String("-h"))) {
        out << kUsage;
        return 0;
    }
    if (args.size() == 1 && args[0] == QLatin1String("--version")) {
        out << "Convert (Quorvane) " << QUORVANE_VERSION << Qt::endl;
        return 0;
    }
    if (args.size() != 3 || args[0] != QLatin1String("-dec")) {
        err << kUsage;
        return 2;
    }
    Converter converter(err);
    return converter.Run(args[1], args[2]);
}
