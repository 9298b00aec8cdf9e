#pragma once

#include "DesktopNotifier.h"
#include "Prompter.h"
#include "WindowActivity.h"
#include "app/TaskStates.h"
#include "catalogue/CatalogueImage.h"
#include "catalogue/RecordFilter.h"
#include "catalogue/RecordTable.h"
#include "catalogue/WavPaths.h"

#include <QDialog>
#include <QHash>
#include <QRect>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class CPublicUsb;
class Desktop;
class DfuLibrary;
enum class ConnectResult;
enum class ClearResult;
struct ExportReport;
class FolderListModel;
class PlaybackEngine;
class PlaybackWindowHost;
class QAbstractButton;
class QAction;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QTableView;
class QTimeEdit;
class RecordListModel;
class ScrolledPage;
class WaveOut;

// The main window (dialog 102): controls, menu, command table, layouts and the task state that
// keeps activities apart. Long activities run on one worker thread at a time; workers never
// touch a widget, they post their results to this window's thread.
class CQuorvaneDlg : public QDialog, public MainWindowTasks {
    Q_OBJECT
  public:
    static constexpr int kDialogId = 102;
    // Busy: while an export, a conversion, an open or a refresh runs.
    enum class Layout { Initial, Connected, Idle, Playing, Busy };

    // Command identifiers of the menu.
    enum Command {
        ID_FILE_OPEN = 32782,
        ID_FILE_EXIT = 32781,
        ID_PROGRAM_LINKRADIO = 32771,
        ID_PROGRAM_OUTPUTTOFILE = 32773,
        ID_PROGRAM_EXITRADIO = 32775,
        ID_PROGRAM_DELETERECORD = 32774,
        ID_WINDOW_UPDATE = 32776,
        ID_WINDOW_STOPUPDATE = 32777,
        ID_WINDOW_LANGUAGE = 32784,
        ID_PLAY_PLAY = 32778,
        ID_PLAY_PAUSE = 32779,
        ID_PLAY_STOP = 32780,
        ID_PLAY_TOWAV = 32786,
        ID_OPERATION_RECORD = 32821,
        ID_FILE_ARCHIVE = 32830,
        ID_PROGRAM_DOCKING = 32840,
        ID_HELP_ABOUT = 32783,
        ID_HELP_HELP = 32785,
    };

    // waveOut: where PC playback sounds; the default audio output when none is given.
    // desktop: opens the manual and shows a WAV file in the file manager; the desktop's own
    // when none is given.
    CQuorvaneDlg(Prompter& prompter, DfuLibrary& radio, QWidget* parent = nullptr,
                 WaveOut* waveOut = nullptr, Desktop* desktop = nullptr);
    ~CQuorvaneDlg() override;

    // Handlers of the command table.
    void OnOpenFile();
    // Opens a catalogue as Open File does, without asking which (a file named on the command
    // line or by the file manager).
    void OpenCatalogueFile(const QString& path);
    // Opens a file named on the command line once the window shows: a catalogue here, an
    // operation log file in the operation log window.
    void OpenAtStart(const QString& path);
    bool ConnectRadio();
    void OnConnect();
    void OnDisconnect();
    void OnExport();
    void OnClearRecordings();
    void OnRefresh();
    void OnStopRefresh();
    void OnPlay();
    void OnPause();
    void OnStop();
    void OnConvertToWav();
    void StopActivity();
    void OnSwitchLanguage();
    void OnHelp();
    void OnAbout();
    void OnOperationRecord(const QString& logFile = {});
    void OnArchive();
    void OnDocking();
    void OnExit();
    void OnCommand(int id); // a menu command or a button, by its identifier

    // Sends the end command and closes the channel, on the worker while events flow.
    void EndConnection();
    // Runs one exchange with the radio that this thread waits for on the worker, with the
    // window's events flowing (a playback's pause or stop, the end command).
    void RunRadioExchange(const std::function<void()>& exchange);
    void ApplyLayout(Layout layout, bool menus = true);
    // The layout when nothing runs: connected while the radio is, idle once something is listed
    // or open, initial before.
    Layout RestingLayout() const;
    void UpdateFilterControls();
    void OnSelectAllFolders();
    void OnSelectAllRecords();
    void OnClickRecordList(const QModelIndex& index);
    void SnapshotRecords();
    void FillFolderList();
    void ArrangePlayGroup();

    int TaskState() const { return m_nTaskState.load(); }
    bool IsWorkerRunning() const { return m_activity.Running(); }
    // Waits for the running worker while events keep flowing (a worker may be waiting for
    // this thread to show a message).
    void WaitForWorker();

    QWidget* Control(int id) const { return m_controls.value(id); }
    QAction* Action(int id) const { return m_actions.value(id); }
    QMenuBar* MenuBar() const { return m_menuBar; }
    FolderListModel* FolderModel() const { return m_folderModel; }
    RecordListModel* RecordModel() const { return m_recordModel; }
    const RecordTable& Snapshot() const { return m_arrRecords; }
    const CatalogueImage& Image() const { return *m_image; }
    CPublicUsb& Channel() { return *m_usb; }
    PlaybackEngine& Playback() { return *m_playback; }
    int PlayType() const { return m_nPlayType; }
    bool RestartRequested() const { return m_bRestart; }
    QString ProgressText() const;
    // The conversion's progress text without its dots.
    QString ConvertProgressText() const;
    // The export's counted progress: days done of those ticked, recordings saved.
    QString ExportProgressText() const;

    void accept() override; // Enter: a refresh in a filter field, otherwise nothing
    void reject() override; // Escape: nothing (the close box and Exit close the window)

    // The page in the window's scroll area that holds the controls.
    QWidget* Page() const;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    // Whether an activity over the ticked rows can start: the last one has ended and a row is
    // ticked; otherwise the message of noneKey is shown.
    bool TickedRowsReady(const QString& noneKey);
    void TranslateTexts();
    void InitControls();
    void CreatePlayback(WaveOut* waveOut);
    // On the window's thread when the conversion worker has ended (a WavConverter::Outcome).
    // vocoderFailures: "vocoder: reason" of each vocoder that failed and was left out.
    void EndConversion(int outcome, const QString& reason, const QStringList& vocoderFailures = {});
    void BuildMenu();
    // The time filter's pickers at the first and last recording of the snapshot.
    void ShowTimeSpan();
    // On this window's thread after a worker has ended.
    void OnActivityEnded();
    void CreateControls();
    void BuildLayout();
    // Accessible names and the Tab order, once the texts are translated.
    void NameControls();
    void OnTimer();
    void ShowProgress(bool show);
    // The end of an export that was not stopped: timer off, snapshot of the listed rows,
    // select-all boxes back in place of the progress display.
    void EndExportDisplay();
    // How an export ended, as its worker hands it to the window (QuorvaneDlgExport.cpp), and the
    // messages, list and layout that follow from it.
    struct ExportEnd;
    void ShowExportResult(const ExportEnd& end);
    // The message at the end of an export, with what was kept when it did not finish.
    // What the archive said of an export: exports caught up, or why it could not take this one.
    void ShowArchiveOutcome(const QStringList& notes, const QString& problem);
    // folder: where the export wrote, for the message's show-folder button (none when empty).
    void ShowExportEnd(const QString& text, const QString& keptCatalogue, uint64_t keptOnly,
                       Prompter::Icon icon, const QString& folder = {});
    // How many recordings of how many days, how many bytes and where.
    static QString ExportDoneText(const ExportReport& report);
    void ShowInformation(const QStringList& texts);
    // The folder list of an opened catalogue, and an emptied record list for its rows.
    void ShowOpenedFolders(const QStringList& names, const std::vector<uint32_t>& folderSlots,
                           uint64_t entries);
    // Hands what an open reads to the window (QuorvaneDlgTasks.cpp).
    class OpenSink;
    void ShowMessage(const QString& key, bool error);
    // A file the desktop could not open or show: says so with its path, which can be copied.
    void ShowDesktopFailure(const QString& key, const QString& path);
    // An error message about a talk with the radio; says so when the radio was pulled out.
    void ShowRadioFailure(const QString& key);
    // Starts a worker thread for a task that has set m_nTaskState; the worker stores TASK_IDLE
    // when it ends. While it runs only what stops it is on (the Busy layout).
    void StartWorker(std::function<void()> body);
    // Starts the connection on the worker (false when a task runs); announce: say when connected.
    bool StartConnect(bool announce);
    // The handshake on the worker (for Connect, and for Clear Recordings' reconnection), then
    // what the window shows of it, on this thread.
    ConnectResult RunConnect();
    void EndConnect(ConnectResult result, bool announce);
    // Starts an activity that talks to the radio (state claimed by the caller) with the
    // progress display; its end hides the display again.
    void StartRadioTask(std::function<void()> body);
    void EndRadioTaskDisplay();
    void EndClear(ClearResult result, std::optional<ConnectResult> reconnect);
    // Runs a function on this window's thread (from a worker), after everything posted before.
    void Post(std::function<void()> f);
    // Posts a batch of rows to the record list with their converted marks (a worker's call).
    void PostRows(RecordTable&& rows, const std::optional<ConvertedWavIndex>& wavIndex);
    RecordFilter ReadFilter() const;
    // The converted-state lookup for a device, or none when the list shows no converted marks.
    std::optional<ConvertedWavIndex> WavIndexFor(const QString& deviceId) const;
    static std::vector<uint8_t> ConvertedFlags(const RecordTable& rows,
                                               const std::optional<ConvertedWavIndex>& index);

    Prompter& m_prompter;
    std::unique_ptr<Desktop> m_ownDesktop;
    Desktop* m_desktop;
    std::unique_ptr<CatalogueImage> m_image;
    std::unique_ptr<CPublicUsb> m_usb;
    RecordTable m_arrRecords;
    WindowActivity m_activity{this,
                              m_prompter,
                              {{TASK_EXPORT, "IDS_TASK_EXPORT"},
                               {TASK_CONVERT, "IDS_TASK_CONVERT"},
                               {TASK_PLAY_PC, "IDS_TASK_PLAY"},
                               {TASK_PLAY_RADIO, "IDS_TASK_PLAY"},
                               {TASK_OPEN, "IDS_TASK_OPEN"},
                               {TASK_REFRESH, "IDS_TASK_REFRESH"}}};
    std::atomic<int>& m_nTaskState = m_activity.TaskState();
    // Declared after the task state they use; the engine goes before the output it plays on.
    std::unique_ptr<WaveOut> m_ownWaveOut;
    WaveOut* m_waveOut = nullptr; // the playback's, which the archive window plays through too
    std::unique_ptr<PlaybackWindowHost> m_playbackHost;
    std::unique_ptr<PlaybackEngine> m_playback;
    int m_nPlayType = 0;
    int m_nProgressStep = 0;
    // Where a conversion is, for its progress text: the ticked recording it decodes (counted
    // from 1), of how many, and how far that decode is in percent.
    std::atomic<int> m_nConvertNumber{0}, m_nConvertTotal{0}, m_nConvertPercent{0};
    // How far the export is, as its worker last said; the progress timer shows it.
    std::atomic<uint64_t> m_exportDay{0}, m_exportDays{0}, m_exportSaved{0};
    QString m_strAppDir;
    // The end message of the conversion that just ended, and the folder it wrote to.
    QString m_strConvertDone, m_strConvertFolder;
    QTimer m_progressTimer;
    DesktopNotifier m_notifier; // an export or conversion that ends while away
    bool m_bRestart = false;
    bool m_bPlaybackWorker = false; // the next worker is a playback's
    int m_menuHeight = 0;

    QMenuBar* m_menuBar = nullptr;
    ScrolledPage* m_page = nullptr;
    QHash<int, QWidget*> m_controls;
    QHash<int, QAction*> m_actions;
    FolderListModel* m_folderModel = nullptr;
    RecordListModel* m_recordModel = nullptr;
    QTableView* m_folderList = nullptr;
    QTableView* m_recordList = nullptr;
};
