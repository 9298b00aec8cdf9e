#pragma once

#include "CatalogueImage.h"
#include "QvxWriter.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <array>
#include <functional>
#include <span>
#include <vector>

class CPublicUsb;
class RecordingFile;

struct ExportProgress {
    size_t day = 0;          // the folder being saved, counted from 1
    size_t days = 0;         // the ticked folders
    uint64_t saved = 0;      // recordings saved so far (read from the radio or reused)
    uint64_t recordings = 0; // recordings the ticked folders' catalogues list
    uint64_t reused = 0;     // of the saved ones, those found on disk whole (incremental)
};

// One recording the new catalogue lists, once its file is on disk under its final name.
struct ExportedRecording {
    uint32_t slot = 0;
    QString folder;       // the folder's name on the radio
    QString timeName;     // of its header
    QString fileName;     // its file's name in the folder directory: the time name, or
                          // "<time name>-<n>" when another recording already holds that name
    QString relativePath; // "<device ID>/<folder>/<file name>" from the program directory
    QString path;         // the file's absolute path
    uint64_t size = 0;    // bytes of the file: the 64-byte header and the audio
    QByteArray sha256;    // of the whole file, computed as its bytes came from the radio
    std::array<uint8_t, 64> header{};
    // False when an incremental export found the file on disk whole and verified, and read
    // none of its audio from the radio.
    bool fromRadio = true;
};

// Where the export reports what it saved; the GUI fills its record list, the CLI prints.
class ExportSink {
  public:
    virtual ~ExportSink() = default;
    virtual void ClearRecords() = 0;
    // A recording about to be listed: its folder name, its header, and the name of its file in
    // the folder, which the list row carries in place of the time name. A sink that needs no
    // file name may take the two-argument form instead.
    virtual void AddRecord(const QString& folderName, std::span<const uint8_t> header,
                           const QString& fileName) {
        (void)fileName;
        AddRecord(folderName, header);
    }
    virtual void AddRecord(const QString& folderName, std::span<const uint8_t> header) {
        (void)folderName, (void)header;
    }
    // A recording read from the radio and written.
    virtual void RecordingSaved(const QString& path, uint64_t audioBytes) {
        (void)path, (void)audioBytes;
    }
    // Every recording the catalogue lists, read or reused, in catalogue order.
    virtual void RecordingExported(const ExportedRecording& recording) { (void)recording; }
    // How far the export is; called as each folder begins and after each saved recording.
    virtual void Progress(const ExportProgress& progress) { (void)progress; }
};

// A cluster chain the export had to cut short: it came back to a cluster it had already read,
// a recording claimed more bytes than its data area holds, or the recordings together claimed
// more than the data area holds. The recording or folder is saved as far as the chain is sound.
struct DamagedChain {
    enum class Kind { FolderLoop, RecordingLoop, LongerThanDataArea, TotalBeyondDataArea };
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
    StoppedEnded,   // stopped, and the connection was ended
    NoDeviceId,     // nothing written
    NothingChecked, // no folder ticked, or none on the radio: nothing written
    AlreadyRunning, // another export of this radio into this program directory: nothing written
    ReadFailed,     // a transfer failed or a folder number was out of range; connection ended
    WriteFailed,    // a file or directory could not be written; see the error text
};

enum class ExportOutcome { Complete, Stopped, Failed };

struct ExportOptions {
    // Reads only the recordings that are not on disk already whole and verified: same file
    // name, same header, the size the radio's chain gives, and the hash of the manifest.
    bool incremental = false;
};

// What an export did, for the docking station and the archive.
struct ExportReport {
    ExportOutcome outcome = ExportOutcome::Failed;
    QString deviceId;
    QString exportDir;
    QString cataloguePath;
    QString manifestPath;            // empty when none was written
    QString keptCatalogue;           // the earlier catalogue, kept by this export; or empty
    uint64_t keptOnlyRecordings = 0; // recordings that only the kept catalogue lists
    uint64_t listed = 0;             // recordings the ticked folders' catalogues list
    uint64_t fromRadio = 0;          // recordings read from the radio and written
    uint64_t fromDisk = 0;           // recordings found on disk and reused
    uint64_t audioBytesFromRadio = 0;
    // Every recording the new catalogue lists, in its order; after a failure, the complete
    // files this export put on disk.
    std::vector<ExportedRecording> recordings;
    std::vector<DamagedChain> damaged;
    bool catalogueWritten = false; // the .qvx and the manifest list `recordings`
};

// Copies the checked folders of the connected radio to appDir/<device ID>: one directory per
// folder name (folders of one name share it), one file per recording (64-byte header, then the
// audio), the .qvx catalogue and beside it <device ID>.sha256, a manifest `sha256sum -c` checks.
//
// Nothing on disk is lost or overwritten unseen:
// - Every file is written under a temporary name and takes its own name only once complete and
//   on the disk; temporaries a killed export left are removed by the next export of the radio.
// - A recording takes its time name as file name unless a file of that name holds another
//   recording (another header), or another recording of this export took it; it then takes
//   "<time name>-2", "-3", ... The catalogue entry records which.
// - A file rewritten byte for byte the same stays as it was.
// - The catalogue <device ID>.qvx is replaced at the end of an export, or at a stop when at
//   least one recording was saved. The one it replaces is kept beside it as
//   <device ID>-<yyyyMMdd-hhmmss>.qvx (with its manifest) when it lists recordings that neither
//   the new catalogue nor a catalogue kept earlier lists. A failed export leaves the catalogue
//   as it was (where there was none, it lists the recordings saved before the failure).
// - WAV files are removed only when the recording they were made from changed, or, once the
//   new catalogue is in place, when no catalogue of the radio lists it any more; links are
//   removed themselves, never followed, and only files of the program's own naming go.
// The audio read is bounded by the radio's data area, for each recording and in all.
// One program directory runs one export of a radio at a time: a lock file in the device's
// folder refuses a second one.
class Exporter {
  public:
    Exporter(CPublicUsb& usb, CatalogueImage& image, ExportSink& sink,
             std::function<bool()> stopRequested);
    ~Exporter();

    ExportResult ExportRecordings(const QString& appDir, const std::vector<ExportFolder>& folders,
                                  const ExportOptions& options = {});
    const ExportReport& Report() const { return m_report; }
    QString errorString() const { return m_error; }
    QString ExportDir() const { return m_report.exportDir; }
    QString CataloguePath() const { return m_report.cataloguePath; }
    QString KeptCatalogue() const { return m_report.keptCatalogue; }
    uint64_t KeptOnlyRecordings() const { return m_report.keptOnlyRecordings; }
    uint64_t Saved() const { return m_progress.saved; }
    uint64_t Recordings() const { return m_progress.recordings; }
    const std::vector<DamagedChain>& DamagedChains() const { return m_report.damaged; }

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

    // A stretch of one recording's audio: where to set the address, how many blocks to read,
    // and which bytes of them belong to the recording.
    struct AudioRun {
        uint32_t address = 0;
        uint32_t blocks = 0;
        uint32_t skip = 0; // bytes of the first block before the recording's
        uint64_t keep = 0;
    };
    struct AudioPlan {
        std::vector<AudioRun> runs;
        uint64_t bytes = 0;
        bool loops = false;
        bool longerThanArea = false;
        bool beyondTotal = false;
    };

    ExportResult Run(const QString& appDir, const std::vector<ExportFolder>& folders);
    ExportResult Finish(ExportResult result);
    Step ReadCatalogues(const std::vector<uint32_t>& ticked);
    void CreateCatalogue(const std::vector<ExportFolder>& folders);
    Step SaveFolders(const std::vector<uint32_t>& ticked);
    ExportResult EndExport(Step step);
    Step ReadAreaCatalogue(uint32_t slot, FolderCatalogue& catalogue);
    Step ReadChainedCatalogue(uint32_t slot, FolderCatalogue& catalogue);
    void TakeHeaders(std::span<const uint8_t> piece, FolderCatalogue& catalogue) const;
    Step SaveFolder(uint32_t slot, const FolderCatalogue& catalogue, const QString& folderDir);
    Step SaveRecording(uint32_t slot, const QString& folderDir);
    bool ReuseFromDisk(ExportedRecording& recording, const AudioPlan& plan) const;
    Step ReadAudio(const AudioPlan& plan, RecordingFile& out);
    AudioPlan PlanAudio();
    void PlanAreaAudio(AudioPlan& plan, uint64_t length) const;
    void PlanChainedAudio(AudioPlan& plan, uint64_t length) const;
    uint64_t DataAreaBytes() const;
    Step ReadBlocks(uint8_t* buffer, int count);
    uint32_t TableEntry(uint64_t entry) const;
    bool FileNameFor(const QString& folderDir, const QString& timeName, uint32_t& copy,
                     QString& path);
    bool CommitCatalogue();
    void EndFailedCatalogue();
    void ClearWavFiles(bool catalogueReplaced);
    void RemoveStaleTemporaries() const;
    QSet<QString> KeptCatalogueFiles(const QString& except = {}) const;
    bool WriteManifest();

    CPublicUsb& m_usb;
    CatalogueImage& m_image;
    ExportSink& m_sink;
    std::function<bool()> m_stop;
    ExportOptions m_options;
    RadioInfo::ModelParameters m_params;
    uint32_t m_base = 0;
    uint64_t m_audioBudget = 0; // bytes of audio the data area can still hold
    QString m_appDir;
    QString m_safeId;
    QString m_error;
    QvxWriter m_qvx;
    ExportProgress m_progress;
    ExportReport m_report;
    std::vector<FolderCatalogue> m_catalogues;
    QHash<QString, QByteArray> m_manifest; // the earlier manifest: relative path -> SHA-256
    QHash<QString, QSet<QString>> m_taken; // folder directory -> file names this export used
    QSet<QString> m_changed;               // "<folder>/<file>" whose bytes this export changed
};
