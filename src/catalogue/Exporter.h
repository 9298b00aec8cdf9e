#pragma once

#include "CatalogueImage.h"
#include "QvxWriter.h"

#include <QString>
#include <functional>
#include <span>
#include <vector>

class CPublicUsb;

// Where the export reports what it saved; the GUI fills its record list, the CLI prints.
class ExportSink {
  public:
    virtual ~ExportSink() = default;
    virtual void ClearRecords() = 0;
    // A recording about to be saved: its folder name, its header in the image's current header.
    virtual void AddRecord(const QString& folderName, std::span<const uint8_t> header) = 0;
    virtual void RecordingSaved(const QString& path, uint64_t audioBytes) {
        (void)path, (void)audioBytes;
    }
};

// A cluster chain the export had to cut short: it came back to a cluster it had already read,
// or a recording claimed more bytes than its data area holds. The recording or folder is saved
// as far as the chain is sound.
struct DamagedChain {
    enum class Kind { FolderLoop, RecordingLoop, LongerThanDataArea };
    QString path; // the recording file, or the folder directory for a folder chain
    Kind kind;
};

// A folder list row. Rows carry their slot rather than their name: a radio whose clock was reset
// can hold two folders of one name, and each must export its own recordings.
struct ExportFolder {
    uint32_t slot = 0;
    bool checked = true;
};

enum class ExportResult {
    Done,         // every checked folder saved
    Stopped,      // the task state went idle at a stop check
    StoppedEnded, // stopped while the WAV folder was being deleted: the connection was ended
    NoDeviceId,   // nothing written
    ReadFailed,   // a transfer failed or a folder number was out of range; connection ended
    WriteFailed,  // a file or directory could not be written; see the error text
};

// Copies the checked folders of the connected radio to appDir/<device ID>: one directory per
// folder name (folders of one name share it), one file per recording (64-byte header, then the
// audio) and the .qvx catalogue.
// A recording is written under a temporary name and takes its own name, its list row and its
// .qvx entry only once complete, so an export that fails or is stopped never leaves a cut-short
// recording that the catalogue lists as whole.
class Exporter {
  public:
    Exporter(CPublicUsb& usb, CatalogueImage& image, ExportSink& sink,
             std::function<bool()> stopRequested);

    ExportResult ExportRecordings(const QString& appDir, const std::vector<ExportFolder>& folders);
    QString ErrorText() const { return m_error; }
    QString ExportDir() const { return m_exportDir; }
    const std::vector<DamagedChain>& DamagedChains() const { return m_damaged; }

    // Deletes a folder with its files and subfolders. Symbolic links are removed, never
    // followed. Returns false when it stopped early because a stop was requested.
    static bool DeleteFolderTree(const QString& path, const std::function<bool()>& stopRequested);

  private:
    enum class Step { Ok, Stop, ReadFailed, WriteFailed };

    Step ExportAreaFolder(uint32_t slot, const QString& folderDir);
    Step ExportChainedFolder(uint32_t slot, const QString& folderDir);
    Step SaveRecording(uint32_t slot, const QString& folderDir, bool area);
    Step ReadAreaAudio(QFileDevice& out);
    Step ReadChainedAudio(QFileDevice& out);
    uint64_t CappedLength(const QString& path);
    Step ReadBlocks(uint8_t* buffer, int count);
    uint32_t TableEntry(uint64_t entry) const;
    Step WriteFailure(const QFileDevice& file);

    CPublicUsb& m_usb;
    CatalogueImage& m_image;
    ExportSink& m_sink;
    std::function<bool()> m_stop;
    RadioInfo::ModelParameters m_params;
    uint32_t m_base = 0;
    QString m_exportDir;
    QString m_error;
    QvxWriter m_qvx;
    std::vector<DamagedChain> m_damaged;
};
