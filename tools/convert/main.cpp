// Convert: turns a bit file (one byte per bit of 3600x2450 AMBE+2 voice) into raw 16-bit 8 kHz
// mono samples through a hardware vocoder. The program itself holds no vocoder; it only speaks
// the DV3000 packet protocol to an AMBE-3000 chip on a serial port or behind an AMBEserver.

#include "SynOutput.h"
#include "app/IniFile.h"
#include "app/ProgramHome.h"
#include "vocoder/Dv3000Client.h"
#include "vocoder/Dv3000SerialTransport.h"
#include "vocoder/VocoderList.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTextStream>
#include <array>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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

constexpr int kFramesPerChunk = 1024;

// The temporary output, for the signal handler: an interrupted Convert leaves nothing behind.
char g_temporary[4096];

void OnSignal(int signal) {
    if (g_temporary[0] != '\0')
        ::unlink(g_temporary);
    ::_exit(128 + signal);
}

void WatchSignals(const char* temporary) {
    const size_t n = std::strlen(temporary);
    if (n >= sizeof g_temporary)
        return;
    std::memcpy(g_temporary, temporary, n + 1);
    for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
        std::signal(s, OnSignal);
}
constexpr qint64 kChunkBytes = qint64(Dv3000::kFrameBits) * kFramesPerChunk;

struct Settings {
    QString device;
    int baud = Dv3000SerialTransport::kDefaultBaud;
    int timeoutMs = 1000;
    int window = 0;
};

// The settings of the program directory Convert was started in (quorvane starts it there, and
// an installed copy's settings lie in the user's configuration folder), or else of a build or
// portable folder beside it, or else of an earlier version's data folder.
QString SettingsFile() {
    const QString name = QStringLiteral("setting.ini");
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    for (const QString& file :
         {ProgramHome::SettingsFileFor(QDir::currentPath()),
          QDir(QCoreApplication::applicationDirPath()).filePath(name),
          QDir(QDir(dataHome).filePath(QStringLiteral("quorvane"))).filePath(name)}) {
        if (QFileInfo::exists(file))
            return file;
    }
    return {};
}

Settings ReadSettings() {
    const QString ini = SettingsFile();
    const IniFile file(ini);
    const QString section = QStringLiteral("decoder");
    Settings s;
    s.device = qEnvironmentVariable("QUORVANE_VOCODER").trimmed();
    if (s.device.isEmpty())
        s.device = file.GetString(section, QStringLiteral("device")).trimmed();
    s.baud = file.GetInt(section, QStringLiteral("baud"), s.baud);
    s.timeoutMs =
        std::clamp(file.GetInt(section, QStringLiteral("timeout"), s.timeoutMs), 10, 60000);
    s.window =
        std::clamp(file.GetInt(section, QStringLiteral("window"), 0), 0, Dv3000Client::kMaxWindow);
    return s;
}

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
        QString error;
        if (!m_output.Open(bitPath, synPath, bits.size() / Dv3000::kFrameBits, error))
            return Fail(error);
        WatchSignals(m_output.TemporaryPath());
        const int status = Decode(bits);
        if (status == 0 && !m_output.Commit(error))
            return Fail(error);
        g_temporary[0] = '\0';
        m_output.Discard(); // a half output must not pass for a whole one
        return status;
    }

  private:
    int Fail(const QString& line, int status = 1) {
        m_err << "Convert: " << line << Qt::endl;
        return status;
    }

    bool OpenVocoder() {
        const Settings settings = ReadSettings();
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

    // Reads the bit file a chunk at a time and hands out its frames; a byte other than 0 or 1
    // ends the frames with a failure.
    class FrameReader {
      public:
        explicit FrameReader(QFile& bits) : m_bits(bits), m_in(size_t(kChunkBytes)) {}

        bool Next(Dv3000::Frame& frame) {
            if (m_pos + Dv3000::kFrameBits > m_have && !Refill())
                return false;
            frame = Dv3000::PackFrame(std::span<const uint8_t, Dv3000::kFrameBits>(
                m_in.data() + m_pos, Dv3000::kFrameBits));
            m_pos += Dv3000::kFrameBits;
            return true;
        }
        QString errorString() const { return m_error; }
        size_t Leftover() const { return m_have - m_pos; } // bits after the last whole frame

      private:
        bool Refill() {
            const size_t carried = m_have - m_pos;
            std::copy_n(m_in.begin() + ptrdiff_t(m_pos), carried, m_in.begin());
            m_pos = 0;
            m_have = carried;
            while (m_have < Dv3000::kFrameBits) {
                const qint64 n = m_bits.read(reinterpret_cast<char*>(m_in.data()) + m_have,
                                             qint64(m_in.size() - m_have));
                if (n < 0) {
                    m_error = QStringLiteral("cannot read the bit file %1: %2")
                                  .arg(m_bits.fileName(), m_bits.errorString());
                    return false;
                }
                if (n == 0)
                    return false;
                for (qint64 i = 0; i < n; ++i) {
                    const uint8_t byte = m_in[m_have + size_t(i)];
                    if (byte > 1) {
                        m_error = QStringLiteral("%1 is not a bit file: byte %2 is %3, not 0 or 1")
                                      .arg(m_bits.fileName())
                                      .arg(m_offset + i)
                                      .arg(int(byte));
                        return false;
                    }
                }
                m_offset += n;
                m_have += size_t(n);
            }
            return true;
        }

        QFile& m_bits;
        std::vector<uint8_t> m_in;
        size_t m_pos = 0;
        size_t m_have = 0;
        qint64 m_offset = 0;
        QString m_error;
    };

    // The frames go to the vocoder several at a time; the samples are written a chunk at a time.
    int Decode(QFile& bits) {
        FrameReader reader(bits);
        Dv3000::Frame first;
        if (!reader.Next(first)) {
            if (!reader.errorString().isEmpty())
                return Fail(reader.errorString());
        } else {
            if (!OpenVocoder())
                return kVocoderFailedExitStatus;
            std::array<char, Dv3000::kSamplesPerFrame * 2> out{};
            QString writeError;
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
                    return m_output.Append(out.data(), qint64(out.size()), writeError);
                }};
            const bool decoded = m_client->DecodeStream(stream);
            if (!reader.errorString().isEmpty())
                return Fail(reader.errorString());
            if (!writeError.isEmpty())
                return Fail(writeError);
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
