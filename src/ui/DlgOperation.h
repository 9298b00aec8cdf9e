#pragma once

#include "DesktopNotifier.h"
#include "WindowActivity.h"
#include "app/TaskStates.h"
#include "oplog/LogImage.h"
#include "oplog/LogRecordFilter.h"
#include "oplog/LogTable.h"

#include <QDialog>
#include <QHash>
#include <QRect>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class CPublicUsb;
class DfuLibrary;
enum class ConnectResult;
class FolderListModel;
class LogRecordListModel;
class Prompter;
class QTableView;
class ScrolledPage;

// The operation log window (dialog 133): its own connection to the radio, the log's days in the
// folder list and its events in the record list, the log file, the time and status filters and
// the record text and GPS commands. Long activities run on one worker thread at a time, guarded
// by the task state; workers never touch a widget, they post their results to this window.
class CDlgOperation : public QDialog, public LogWindowTasks {
    Q_OBJECT
  public:
    static constexpr int kDialogId = 133;

    CDlgOperation(Prompter& prompter, DfuLibrary& radio, QWidget* parent = nullptr);
    ~CDlgOperation() override;

    // Handlers of the command table.
    void OnCommand(int id); // a button or check box, by its control id
    void OnOpenLogFile();
    // Opens a log file as Open File does, without asking which (one named on the command line).
    void OpenLogFileAt(const QString& path);
    bool ConnectRadio();
    void OnConnect();
    void OnReadLog();
    void OnStopRead();
    void OnDisconnect();
    void OnRefresh();
    void OnStopRefresh();
    void OnSelectAllFolders();
    void OnSelectAllRecords();
    void OnExportRecordText();
    void OnOpenRecordText();
    void ReplayGpsTrack();
    void UpdateFilterControls();
    void ArrangeRecordButtons();
    void SnapshotRecords();
    void EndConnection();

    int TaskState() const { return m_nTaskState.load(); }
    bool IsWorkerRunning() const { return m_activity.Running(); }
    // Waits for the running worker while events keep flowing.
    void WaitForWorker() { m_activity.Wait(); }

    QWidget* Control(int id) const { return m_controls.value(id); }
    FolderListModel* FolderModel() const { return m_folderModel; }
    LogRecordListModel* RecordModel() const { return m_recordModel; }
    const LogTable& Snapshot() const { return m_arrRecords; }
    CPublicUsb& Channel() { return *m_usb; }
    QString ProgressText() const;
    // The filters as the controls now stand.
    LogRecordFilter ReadFilter() const;

    void accept() override; // Enter: a refresh in a filter field, otherwise nothing
    void reject() override; // Escape: nothing (the close box closes)
    // Every command enabled exactly when it can do something now.
    void UpdateCommandStates();
    // After a new snapshot: the time range spans it, the statuses offered are its own texts
    // and the columns are as wide as its texts.
    void FitFiltersAndColumns();

    // The page in the window's scroll area that holds the controls.
    QWidget* Page() const;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    class Sink;
    void CreateControls();
    void BuildLayout();
    // Accessible names and the Tab order, once the texts are translated.
    void NameControls();
    void InitControls();
    void OnTimer();
    void OnClose();
    void ShowProgress(bool show);
    void ShowInformation(const QStringList& texts);
    // The filter of the window's file dialogs, and the folder they start in.
    static QString TextFilter();
    QString DialogFolder() const;
    // Keeps the folder of a log file just read or opened for the next file dialog.
    void RememberLogFile(const QString& path);
    // Claims the task state for an activity: false when another one runs (WindowActivity::Begin).
    bool BeginTask(int state) { return m_activity.Begin(state); }
    // Starts the worker of a task that BeginTask claimed; the commands follow its start and end.
    void StartTask(std::function<void()> body);
    // Runs a function on this window's thread (from a worker), after everything posted before.
    void Post(std::function<void()> f) { m_activity.Post(std::move(f)); }
    bool StopRequested() const { return m_activity.StopRequested(); }
    // Starts the connection on the worker (false when a task runs); announce: say when connected.
    bool StartConnect(bool announce);
    // What the window shows of a connection that has ended, on this thread.
    void EndConnect(ConnectResult result, bool announce);

    Prompter& m_prompter;
    std::unique_ptr<CPublicUsb> m_usb;
    std::unique_ptr<LogImage> m_image;
    LogTable m_arrRecords;
    WindowActivity m_activity{this,
                              m_prompter,
                              {{TASK_READ, "IDS_TASK_LOGREAD"},
                               {TASK_OPEN, "IDS_TASK_LOGOPEN"},
                               {TASK_REFRESH, "IDS_TASK_REFRESH"},
                               {TASK_EXPORT_TEXT, "IDS_TASK_TEXTEXPORT"},
                               {TASK_OPEN_TEXT, "IDS_TASK_TEXTOPEN"}}};
    std::atomic<int>& m_nTaskState = m_activity.TaskState();
    int m_nProgressStep = 0;
    // How far the running read has come, as its worker reports it; the progress timer shows it.
    struct ReadProgress {
        QString day;
        int dayNumber = 0, days = 0;
        uint64_t records = 0;
    };
    std::mutex m_progressMutex;
    std::optional<ReadProgress> m_readProgress;
    // Whether the folder list came from the connected radio's index (and its rows carry slots)
    // rather than from an opened log file.
    bool m_bFoldersFromRadio = false;
    // The log file last read or opened in this window: no report is written over it.
    QString m_strLogFile;
    QTimer m_progressTimer;
    DesktopNotifier m_notifier; // a log read that ends while away

    ScrolledPage* m_page = nullptr;
    QHash<int, QWidget*> m_controls;
    FolderListModel* m_folderModel = nullptr;
    LogRecordListModel* m_recordModel = nullptr;
    QTableView* m_folderList = nullptr;
    QTableView* m_recordList = nullptr;
};
