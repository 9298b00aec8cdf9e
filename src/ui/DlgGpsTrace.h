#pragma once

#include "gps/GpsTrack.h"
#include "gps/MapPage.h"

#include <QDialog>
#include <QStringList>

class Prompter;
class QLabel;
class QPushButton;
class QWebEngineView;

// The GPS track window (dialog 135): the map page from the program's resources in a web view
// (control 1066). Once the page has loaded, the window draws the track on it, markers first,
// then the lines between neighbouring positions. "Export GPX" (1067) saves the same positions.
class CDlgGpsTrace : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kDialogId = 135;
    static constexpr int IDC_BROWSER = 1066;
    static constexpr int IDC_EXPORT_GPX = 1067;
    static constexpr int IDC_PROGRESS_TEXT = 1068; // how far a long track is drawn

    // The positions in the order of the log rows; the map and its service come from the
    // settings.
    CDlgGpsTrace(GpsTrack track, Prompter& prompter, QWidget* parent = nullptr);
    ~CDlgGpsTrace() override;

    void DrawTrack();
    void OnExportGpx();

    QWebEngineView* Browser() const { return m_browser; }
    QWidget* Control(int id) const;
    const GpsTrack& Track() const { return m_track; }
    const MapPage& Page() const { return m_page; }
    bool IsTrackDrawn() const { return m_bDrawn; }

    void reject() override; // closing: the positions go with the window

  signals:
    // The page has run the last call of the track (at once when there is nothing to draw).
    void TrackDrawn();

  private:
    void OnDocumentComplete(bool ok);
    void RunBatch(qsizetype index);
    void ShowProgress(qsizetype batchesRun);
    void TrackDone();

    GpsTrack m_track;
    MapPage m_page;
    Prompter& m_prompter;
    QWebEngineView* m_browser;
    QPushButton* m_exportButton;
    QLabel* m_progress;
    QStringList m_arrBatches;
    bool m_bDrawStarted = false;
    bool m_bDrawn = false;
    bool m_bClosing = false;
};
