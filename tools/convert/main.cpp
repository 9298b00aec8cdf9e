// Convert: turns a bit file (one byte per bit of 3600x2450 AMBE+2 voice) into raw 16-bit 8 kHz
// mono samples through a hardware vocoder. The program itself holds no vocoder; it only speaks
// the DV3000 packet protocol to an AMBE-3000 chip on a serial port or behind an AMBEserver.

#include "app/IniFile.h"
#include "vocoder/Dv3000Client.h"
#include "vocoder/Dv3000SerialTransport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTextStream>
#include <cstdio>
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
    "Also read from [decoder]: baud=460800 (or 230400) for serial devices, timeout=1000 (the\n"
    "longest wait for an answer, in milliseconds).\n";

constexpr int kFramesPerChunk = 1024;
constexpr qint64 kChunkBytes = qint64(Dv3000::kFrameBits) * kFramesPerChunk;

struct Settings {
    QString device;
    int baud = Dv3000SerialTransport::kDefaultBaud;
    int timeoutMs = 1000;
};

// The settings of the program directory Convert was started in (quorvane starts it there), or
// else of a build or portable folder beside it, or else of an installed program's data folder.
QString SettingsFile() {
    const QString name = QStringLiteral("setting.ini");
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    for (const QString& dir : {QDir::currentPath(), QCoreApplication::applicationDirPath(),
                               QDir(dataHome).filePath(QStringLiteral("quorvane"))}) {
        if (QFileInfo::exists(QDir(dir).filePath(name)))
            return QDir(dir).filePath(name);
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
    return s;
}

class Converter {
  public:
    Converter(QTextStream& err) : m_err(err) {}

    int Run(const QString& bitPath, const QString& synPath) {
        QFile bits(bitPath);
        if (!bits.open(QIODevice::ReadOnly))
            return Fail(
                QStringLiteral("cannot read the bit file %1: %2").arg(bitPath, bits.errorString()));
        QFile syn(synPath);
        if (!syn.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return Fail(QStringLiteral("cannot write %1: %2").arg(synPath, syn.errorString()));
        const int status = Decode(bits, syn);
        syn.close();
        if (status != 0)
            syn.remove(); // a half output must not pass for a whole one
        return status;
    }

  private:
    int Fail(const QString& line) {
        m_err << "Convert: " << line << Qt::endl;
        return 1;
    }

    bool OpenVocoder() {
        const Settings settings = ReadSettings();
        if (settings.device.isEmpty()) {
            Fail(QStringLiteral("no vocoder configured; set device= in section [decoder] of "
                                "setting.ini, or QUORVANE_VOCODER, to a serial device such as "
                                "/dev/ttyUSB0 or to host:port of an AMBEserver"));
            return false;
        }
        QString error;
        auto transport = Dv3000Client::OpenTransport(settings.device, settings.baud, error);
        if (!transport) {
            Fail(error);
            return false;
        }
        m_client = std::make_unique<Dv3000Client>(std::move(transport),
                                                  std::chrono::milliseconds(settings.timeoutMs));
        if (!m_client->Open()) {
            Fail(m_client->Error());
            return false;
        }
        return true;
    }

    int Decode(QFile& bits, QFile& syn) {
        std::vector<uint8_t> in(static_cast<size_t>(kChunkBytes));
        std::vector<char> out;
        out.reserve(size_t(kFramesPerChunk) * Dv3000::kSamplesPerFrame * 2);
        size_t carried = 0; // bytes of an unfinished frame at the front of `in`
        qint64 offset = 0;
        for (;;) {
            const qint64 n = bits.read(reinterpret_cast<char*>(in.data()) + carried,
                                       kChunkBytes - qint64(carried));
            if (n < 0)
                return Fail(QStringLiteral("cannot read the bit file %1: %2")
                                .arg(bits.fileName(), bits.errorString()));
            if (n == 0)
                break;
            for (qint64 i = 0; i < n; ++i) {
                if (in[carried + size_t(i)] > 1)
                    return Fail(QStringLiteral("%1 is not a bit file: byte %2 is %3, not 0 or 1")
                                    .arg(bits.fileName())
                                    .arg(offset + i)
                                    .arg(int(in[carried + size_t(i)])));
            }
            offset += n;
            const size_t have = carried + size_t(n);
            const size_t frames = have / Dv3000::kFrameBits;
            if (frames > 0 && !m_client && !OpenVocoder())
                return 1;
            out.clear();
            for (size_t f = 0; f < frames; ++f) {
                const auto frame = Dv3000::PackFrame(std::span<const uint8_t, Dv3000::kFrameBits>(
                    in.data() + f * Dv3000::kFrameBits, Dv3000::kFrameBits));
                Dv3000::Samples samples;
                if (!m_client->Decode(frame, samples))
                    return Fail(m_client->Error());
                for (const int16_t s : samples) {
                    out.push_back(char(uint16_t(s) & 0xFF));
                    out.push_back(char(uint16_t(s) >> 8));
                }
            }
            if (syn.write(out.data(), qint64(out.size())) != qint64(out.size()))
                return Fail(
                    QStringLiteral("cannot write %1: %2").arg(syn.fileName(), syn.errorString()));
            carried = have - frames * Dv3000::kFrameBits;
            std::copy_n(in.begin() + ptrdiff_t(frames * Dv3000::kFrameBits), carried, in.begin());
        }
        if (!syn.flush())
            return Fail(
                QStringLiteral("cannot write %1: %2").arg(syn.fileName(), syn.errorString()));
        if (carried > 0)
            m_err << "Convert: warning: the bit file ends with " << carried
                  << " bits that make no whole frame; they are ignored" << Qt::endl;
        return 0;
    }

    QTextStream& m_err;
    std::unique_ptr<Dv3000Client> m_client;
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
