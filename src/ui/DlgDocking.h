#pragma once

#include "DesktopNotifier.h"
#include "dock/DockEvent.h"

#include <QDialog>
#include <QHash>
#include <QTimer>
#include <memory>

class DfuLibrary;
class DockListModel;
class DockPasswords;
class DockStation;
class ArchiveDockHook;
class QTableView;
class ScrolledPage;

// The docking window (dialog 180): the docking station of `quorvane-cli dock` in a window, a
// row per radio (device ID, model, state, progress, last result), Start and Stop, the options as
// check boxes. It runs the station's own core on the main window's radio library, so a radio
// the main window holds connected is left alone until it is disconnected there (the USB
// layer's claim is shared within the program).
class CDlgDocking : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kDialogId = 180;

    CDlgDocking(DfuLibrary& radio, QWidget* parent = nullptr);
    ~CDlgDocking() override; // stops what runs and waits for it

    void OnStart();
    void OnStop();
    bool Running() const { return m_station != nullptr; }

    QWidget* Control(int id) const { return m_controls.value(id); }
    DockListModel* Model() const { return m_model; }

  protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

  private:
    class Sink;
    void CreateControls();
    void BuildLayout();
    void InitControls();
    void SetRunning(bool running);
    void CheckEnded();
    void EndStation();

    DfuLibrary& m_radio;
    ScrolledPage* m_page = nullptr;
    QHash<int, QWidget*> m_controls;
    QTableView* m_list = nullptr;
    DockListModel* m_model = nullptr;
    std::unique_ptr<Sink> m_sink;
    std::unique_ptr<DockPasswords> m_passwords;
    std::unique_ptr<DockStation> m_station;
    // Each verified docking's export into the archive; what it cannot take waits for later.
    std::unique_ptr<ArchiveDockHook> m_archive;
    QTimer m_poll; // notices a station that ended by itself (--once) or after a Stop
    bool m_stopping = false;
    DesktopNotifier m_notifier; // a run of the radios present that ends while away
};
