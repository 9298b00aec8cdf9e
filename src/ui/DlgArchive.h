#pragma once

#include "WorkerThread.h"
#include "archive/ArchiveStore.h"
#include "catalogue/RecordTable.h"
#include "playback/PlaybackHost.h"

#include <QDialog>
#include <QHash>
#include <atomic>
#include <memory>
#include <vector>

class ArchiveListModel;
class Desktop;
class PlaybackEngine;
class Prompter;
class QTableView;
class ScrolledPage;
class WaveOut;

// The archive window (dialog 170): the main window's filters plus the radio, over every
// recording of the archive; its rows play, convert and reveal their WAV file through the same
// core as the main window's rows. The list reads the search a page at a time as it scrolls.
class CDlgArchive : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kDialogId = 170;
    enum TaskState { TASK_IDLE = 0, TASK_PLAY_PC = 4, TASK_CONVERT = 5 };

    // waveOut: where PC playback sounds; null for the sound card. desktop: where a converted
    // file is shown; null for the desktop's own file manager.
    CDlgArchive(Prompter& prompter, const QString& programDir, WaveOut* waveOut = nullptr,
                QWidget* parent = nullptr, Desktop* desktop = nullptr);
    ~CDlgArchive() override;

    void OnSearch();
    void OnPlay();
    void OnStop();
    void OnConvert();
    void OnClickList(const QModelIndex& index);

    QWidget* Control(int id) const { return m_controls.value(id); }
    ArchiveListModel* Model() const { return m_model; }
    int TaskState() const { return m_nTaskState; }
    bool IsWorkerRunning() const { return m_worker.Running(); }
    void WaitForWorker() { m_worker.Wait(); }

  protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

  private:
    class Host;
    // The ticked rows of one radio as a playback or a conversion takes them.
    struct RadioRows {
        QString deviceId, dataDir;
        bool dpmr = false;
        RecordTable rows;
        std::vector<int> modelRows;
    };
    void CreateControls();
    void BuildLayout();
    void InitControls();
    void UpdateFilterControls();
    void OpenArchive();
    ArchiveFilter CurrentFilter() const;
    std::vector<RadioRows> TickedByRadio() const;
    void ShowCount();
    void ShowError(const QString& key, const QString& reason);
    void SetPlaying(bool playing);

    Prompter& m_prompter;
    QString m_programDir;
    std::unique_ptr<WaveOut> m_ownWaveOut;
    std::unique_ptr<Desktop> m_ownDesktop;
    Desktop* m_desktop;
    std::unique_ptr<ArchiveStore> m_store;
    ScrolledPage* m_page = nullptr;
    QHash<int, QWidget*> m_controls;
    QTableView* m_list = nullptr;
    ArchiveListModel* m_model = nullptr;
    std::atomic<int> m_nTaskState{TASK_IDLE};
    WorkerThread m_worker{m_nTaskState};
    std::unique_ptr<Host> m_host;
    std::unique_ptr<PlaybackEngine> m_playback;
};
