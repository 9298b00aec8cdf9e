#pragma once

#include "CatalogueImage.h"
#include "QvxWriter.h"

#include <QString>
#include <array>
#include <functional>
#include <span>
#include <vector>

class AtomicFile;
class CPublicUsb;

struct ExportProgress {
    size_t day = 0;          // the folder being saved, counted from 1
    size_t days = 0;         // the ticked folders
    uint64_t saved = 0;      // recordings saved so far
    uint64_t recordings = 0; // recordings the ticked folders' catalogues list
};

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
    // How far the export is; called as each folder begins and after each saved recording.
    virtual void Progress(const ExportProgress& progress) { (void)progress; }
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
    Done,           // every checked folder saved
    Stopped,        // the task state went idle at a stop check; see Saved() and Recordings()
    StoppedEnded,   // stopped while the WAV folder was being deleted: the connection was ended
    NoDeviceId,     // nothing written
    NothingChecked, // no folder ticked, or none on the radio: nothing written
    AlreadyRunning, // another export of this radio into this program directory: nothing written
    ReadFailed,     // a transfer failed or a folder number was out of range; connection ended
    WriteFailed,    // a file or directory could not be written; see the error text
};

// Copies the checked folders of the connected radio to appDir/<device ID>: one directory per
// folder name (folders of one name share it), one file per recording (64-byte header, then the
// audio) and the .qvx catalogue.
// Every file is written under a temporary name and takes its own name only once complete and on
// the disk, so an export that fails or is stopped never leaves a cut-short recording, and never
// replaces a good recording or catalogue with a worse one.
// The catalogue <device ID>.qvx is replaced at the end of an export, or at a stop when at least
// one recording was saved (it then lists the recordings saved so far). The catalogue it replaces
// is kept beside it as <device ID>-<yyyyMMdd-hhmmss>.qvx, named after the time it was written,
// unless the two are the same. A failed export leaves the catalogue as it was (where there was
// none, it lists the recordings saved before the failure).
// One program directory runs one export of a radio at a time: a lock file in the device's
// folder refuses a second one.
class Exporter {
  public:
    Exporter(CPublicUsb& usb, CatalogueImage& image, ExportSink& sink,
             std::function<bool()> stopRequested);

    ExportResult ExportRecordings(const QString& appDir, const std::vector<ExportFolder>& folders);
    QString errorString() const { return m_error; }
    QString ExportDir() const { return m_exportDir; }
    QString CataloguePath() const { return m_cataloguePath; }
    // Where the earlier catalogue was kept by this export; empty when none was.
    QString KeptCatalogue() const { return m_keptCatalogue; }
    uint64_t Saved() const { return m_progress.saved; }
    uint64_t Recordings() const { return m_progress.recordings; }
    const std::vector<DamagedChain>& DamagedChains() const { return m_damaged; }

    // Deletes a folder with its files and subfolders. Symbolic links are removed, never
    // followed. Returns false when it stopped early because a stop was requested.
    static bool DeleteFolderTree(const QString& path, const std::function<bool()>& stopRequested);

  private:
    enum class Step { Ok, Stop, ReadFailed, WriteFailed };

    // One ticked folder's catalogue as read from the radio: its headers up to the first empty
    // one (of each cluster, in the chained scheme), and whether its chain came back on itself.
    struct FolderCatalogue {
        std::vector<std::array<uint8_t, 64>> headers;
        bool loops = false;
    };

    Step ReadCatalogues(const std::vector<uint32_t>& ticked);
    Step ReadAreaCatalogue(uint32_t slot, FolderCatalogue& catalogue);
    Step ReadChainedCatalogue(uint32_t slot, FolderCatalogue& catalogue);
    void TakeHeaders(std::span<const uint8_t> piece, FolderCatalogue& catalogue) const;
    Step SaveFolder(uint32_t slot, const FolderCatalogue& catalogue, const QString& folderDir);
    Step SaveRecording(uint32_t slot, const QString& folderDir, bool area);
    Step ReadAreaAudio(AtomicFile& out);
    Step ReadChainedAudio(AtomicFile& out);
    uint64_t CappedLength(const QString& path);
    Step ReadBlocks(uint8_t* buffer, int count);
    uint32_t TableEntry(uint64_t entry) const;
    Step WriteFailure(const AtomicFile& file);
    bool CommitCatalogue();
    void EndFailedCatalogue();

    CPublicUsb& m_usb;
    CatalogueImage& m_image;
    ExportSink& m_sink;
    std::function<bool()> m_stop;
    RadioInfo::ModelParameters m_params;
    uint32_t m_base = 0;
    QString m_exportDir;
    QString m_error;
    QString m_cataloguePath;
    QString m_keptCatalogue;
    QvxWriter m_qvx;
    ExportProgress m_progress;
    std::vector<FolderCatalogue> m_catalogues;
    std::vector<DamagedChain> m_damaged;
};
