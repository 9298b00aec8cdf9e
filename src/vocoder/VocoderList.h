#pragma once

#include <QString>
#include <QStringList>

// Which vocoders decode. `[decoder] device=` and QUORVANE_VOCODER hold one device or several,
// separated by commas; a conversion of several recordings runs one decoder per vocoder, each
// told its own through QUORVANE_VOCODER.

// The decoder's exit status when its vocoder failed (rather than the recording or a file):
// another vocoder may well decode the same recording.
inline constexpr int kVocoderFailedExitStatus = 3;

QStringList SplitVocoderList(const QString& text);
// QUORVANE_VOCODER, or else device= in section [decoder] of appDir/setting.ini.
QStringList ConfiguredVocoders(const QString& appDir);

// The vocoder that decoders started on this thread use instead of the configured ones, for as
// long as the object lives. A worker that decodes on one vocoder of several holds one.
class ThreadVocoder {
  public:
    explicit ThreadVocoder(const QString& device);
    ~ThreadVocoder();
    ThreadVocoder(const ThreadVocoder&) = delete;
    ThreadVocoder& operator=(const ThreadVocoder&) = delete;
    // Empty when no worker of several set one.
    static QString Current();

  private:
    QString m_previous;
};
