#include "WavPaths.h"

#include "SafeName.h"

#include <QDir>
#include <QDirIterator>

namespace {

QString WavDir(const QString& appDir, const QString& deviceId) {
    return QDir(appDir).filePath(SafePathComponent(deviceId) + QStringLiteral("-WAV"));
}

QString Relative(const QString& folder, const QString& timeName) {
    return SafePathComponent(folder) + QLatin1Char('/') + SafePathComponent(timeName) +
           QStringLiteral(".wav");
}

} // namespace

QString WavPath(const QString& appDir, const QString& deviceId, const QString& folder,
                const QString& timeName) {
    return WavDir(appDir, deviceId) + QLatin1Char('/') + Relative(folder, timeName);
}

ConvertedWavIndex::ConvertedWavIndex(const QString& appDir, const QString& deviceId) {
    const QString root = WavDir(appDir, deviceId);
    QDirIterator it(root, {QStringLiteral("*.wav")}, QDir::Files | QDir::Readable,
                    QDirIterator::Subdirectories);
    const QDir base(root);
    while (it.hasNext())
        m_files.insert(base.relativeFilePath(it.next()));
}

bool ConvertedWavIndex::Contains(const QString& folder, const QString& timeName) const {
    return !m_files.isEmpty() && m_files.contains(Relative(folder, timeName));
}
