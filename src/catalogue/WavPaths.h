#pragma once

#include <QSet>
#include <QString>
#include <cstdint>

// The one place that names the files and folders of export, playback and conversion. Every name
// that comes from the radio (device ID, folder name, time name) goes through SafePathComponent,
// so these paths are exactly the ones the export wrote.
//
//   data folder     <program dir>/<device ID>                (after an export; after an open it is
//                                                              the folder of the .qvx file)
//   folder dir      <data folder>/<folder>
//   recording file  <folder dir>/<file name>
//   WAV folder      <program dir>/<device ID>-WAV
//   WAV subfolder   <WAV folder>/<folder>
//   WAV file        <WAV subfolder>/<file name>.wav
//
// A recording's file name is its time name; where the export found that name taken by another
// recording of the folder (two recordings of one second, a clock reset, a radio cleared since
// the last export) it is "<time name>-<copy>", the copy number its catalogue entry records. The
// record list carries the file name in its time-name column, so these functions take either.
QString RecordingFileName(const QString& timeName, uint32_t copy);
QString DataFolder(const QString& appDir, const QString& deviceId);
QString RecordingFolder(const QString& dataDir, const QString& folder);
QString RecordingPath(const QString& dataDir, const QString& folder, const QString& timeName);
QString WavFolder(const QString& appDir, const QString& deviceId);
QString WavSubfolder(const QString& appDir, const QString& deviceId, const QString& folder);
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
