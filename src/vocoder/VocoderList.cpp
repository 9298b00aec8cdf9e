#include "VocoderList.h"

#include "app/IniFile.h"
#include "app/ProgramHome.h"

#include <QDir>

namespace {

thread_local QString t_vocoder;

} // namespace

QStringList SplitVocoderList(const QString& text) {
    QStringList devices;
    for (const QString& device : text.split(QLatin1Char(','))) {
        const QString trimmed = device.trimmed();
        if (!trimmed.isEmpty() && !devices.contains(trimmed))
            devices << trimmed;
    }
    return devices;
}

QStringList ConfiguredVocoders(const QString& appDir) {
    const QString fromEnvironment = qEnvironmentVariable("QUORVANE_VOCODER").trimmed();
    if (!fromEnvironment.isEmpty())
        return SplitVocoderList(fromEnvironment);
    return SplitVocoderList(GetPrivateProfileString(QStringLiteral("decoder"),
                                                    QStringLiteral("device"), QString(),
                                                    ProgramHome::SettingsFileFor(appDir)));
}

ThreadVocoder::ThreadVocoder(const QString& device) : m_previous(t_vocoder) {
    t_vocoder = device;
}

ThreadVocoder::~ThreadVocoder() {
    t_vocoder = m_previous;
}

QString ThreadVocoder::Current() {
    return t_vocoder;
}
