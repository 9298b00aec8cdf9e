#pragma once

#include <QSet>
#include <QString>

// Where playback and conversion put the WAV file of a recording:
// <program dir>/<device ID>-WAV/<folder>/<time name>.wav, each name made safe as a path part.
QString WavPath(const QString& appDir, const QString& deviceId, const QString& folder,
                const QString& timeName);

// Which recordings of a device already have a WAV file, found with one walk of the WAV folder
// instead of one file check per row.
class ConvertedWavIndex {
  public:
    ConvertedWavIndex(const QString& appDir, const QString& deviceId);
    bool Contains(const QString& folder, const QString& timeName) const;

  private:
    QSet<QString> m_files; // "<safe folder>/<safe time name>.wav"
};
