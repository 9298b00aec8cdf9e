#include "WavPaths.h"

#include "app/SafeName.h"

#include <QDir>
#include <QDirIterator>

namespace {

QString Relative(const QString& folder, const QString& timeName) {
    return SafePathComponent(folder) + QLatin1Char('/') + SafePathComponent(timeName) +
           QStringLiteral(".wav");
}

} // namespace

QString RecordingFileName(const QString& timeName, uint32_t copy) {
    if (copy < 2)
        return timeName;
    return timeName + QLatin1Char('-') + QString::number(copy);
}

QString DataFolder(const QString& appDir, const QString& deviceId) {
    return QDir(appDir).filePath(SafePathComponent(deviceId));
}

QString RecordingFolder(const QString& dataDir, const QString& folder) {
    return QDir(dataDir).filePath(SafePathComponent(folder));
}

QString RecordingPath(const QString& dataDir, const QString& folder, const QString& timeName) {
    return RecordingFolder(dataDir, folder) + QLatin1Char('/') + SafePathComponent(timeName);
}

QString WavFolder(const QString& appDir, const QString& deviceId) {
    return DataFolder(appDir, deviceId) + QStringLiteral("-WAV");
}

QString WavSubfolder(const QString& appDir, const QString& deviceId, const QString& folder) {
    return WavFolder(appDir, deviceId) + QLatin1Char('/') + SafePathComponent(folder);
}

QString WavPath(const QString& appDir, const QString& deviceId, const QString& folder,
                const QString& timeName) {
    return WavFolder(appDir, deviceId) + QLatin1Char('/') + Relative(folder, timeName);
}

ConvertedWavIndex::ConvertedWavIndex(const QString& appDir, const QString& deviceId) {
    const QString root = WavFolder(appDir, deviceId);
    QDirIterator it(root, {QStringLiteral("*.wav")}, QDir::Files | QDir::Readable,
                    QDirIterator::Subdirectories);
    const QDir base(root);
    while (it.hasNext())
        m_files.insert(base.relativeFilePath(it.next()));
}

bool ConvertedWavIndex::Contains(const QString& folder, const QString& timeName) const {
    return !m_files.isEmpty() && m_files.contains(Relative(folder, timeName));
}
