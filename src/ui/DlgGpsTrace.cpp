#include "DlgGpsTrace.h"

#include "ControlTemplate.h"
#include "DialogUnits.h"
#include "MapWebPage.h"
#include "Prompter.h"
#include "TemplateLayout.h"
#include "WebEngineSetup.h"
#include "app/AtomicFile.h"
#include "app/LoadLanguage.h"
#include "app/ReasonText.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace {

// The page runs a batch at once; batches of this size keep each under some tens of milliseconds,
// so the page stays responsive and the progress moves, while a long replay takes few round trips.
// The window itself stays responsive whatever the size, as the page runs in its own process.
constexpr int kCallsPerBatch = 5000;
constexpr qsizetype kBatchesInFlight = 2;

} // namespace

CDlgGpsTrace::CDlgGpsTrace(GpsTrack track, Prompter& prompter, QWidget* parent)
    : QDialog(parent), m_track(std::move(track)),
      m_page(MapPage::FromSettings(theLanguage.m_strIniFile)), m_prompter(prompter),
      m_browser(new QWebEngineView(this)),
      m_exportButton(new QPushButton(QStringLiteral("Export GPX"), this)),
      m_progress(new QLabel(this)) {
    setWindowTitle(QStringLiteral("GPS Track"));
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
    setSizeGripEnabled(true);
    m_browser->setProperty("ctrlId", IDC_BROWSER);
    // A profile of the window's own, kept in memory only. Tile services ask that programs name
    // themselves in their requests.
    auto* profile = NewWebEngineProfile(this);
    profile->setHttpUserAgent(profile->httpUserAgent() +
                              QStringLiteral(" Quorvane/" QUORVANE_VERSION));
    m_browser->setPage(new MapWebPage(profile, m_browser));
    m_exportButton->setProperty("ctrlId", IDC_EXPORT_GPX);
    m_exportButton->setAutoDefault(false);
    connect(m_exportButton, &QPushButton::clicked, this, &CDlgGpsTrace::OnExportGpx);

    // The map fills the window above one row for the export button.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_browser, 1);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(6, 6, 6, 6);
    TagControl(m_progress, IDC_PROGRESS_TEXT);
    m_progress->hide();
    buttons->addWidget(m_progress, 1);
    buttons->addStretch(1);
    buttons->addWidget(m_exportButton);
    layout->addLayout(buttons);
    resize(FirstWindowSize(this, DialogUnits(this).Size(707, 388)));
    theLanguage.TranslateDialog(this, kDialogId);

    connect(m_browser, &QWebEngineView::loadFinished, this, &CDlgGpsTrace::OnDocumentComplete);
    // Without a network the Baidu page has no map at all; the OpenStreetMap page still draws the
    // track, only without its tiles.
    const bool osm = m_page.provider == MapTrackScript::Provider::OpenStreetMap;
    m_browser->setUrl(m_page.Address(theLanguage.GetString(
        osm ? QStringLiteral("IDS_MAP_NOTILES") : QStringLiteral("IDS_MAP_OFFLINE"))));
    // Written while the page loads in its own process, so the calls are ready when it is.
    m_arrBatches = MapTrackScript::Build(m_track, MapTrackScript::Labels::FromLanguage(theLanguage),
                                         m_page.provider, kCallsPerBatch);
}

CDlgGpsTrace::~CDlgGpsTrace() {
    // The view answers script calls still under way as it goes; they find the window closing.
    m_bClosing = true;
    delete m_browser;
}

QWidget* CDlgGpsTrace::Control(int id) const {
    for (QWidget* w : {static_cast<QWidget*>(m_browser), static_cast<QWidget*>(m_exportButton),
                       static_cast<QWidget*>(m_progress)})
        if (w->property("ctrlId").toInt() == id)
            return w;
    return nullptr;
}

void CDlgGpsTrace::OnDocumentComplete(bool ok) {
    // The page completes once; a page that fails to load draws nothing.
    if (!ok || m_bDrawStarted)
        return;
    m_bDrawStarted = true;
    DrawTrack();
}

void CDlgGpsTrace::DrawTrack() {
    ShowProgress(0);
    for (qsizetype i = 0; i < std::min(kBatchesInFlight, m_arrBatches.size()); ++i)
        RunBatch(i);
    if (m_arrBatches.isEmpty())
        TrackDone();
}

// A long track says how far it is; a short one is drawn before anyone could read that.
void CDlgGpsTrace::ShowProgress(qsizetype batchesRun) {
    if (m_arrBatches.size() <= 1)
        return;
    const qsizetype calls = 2 * qsizetype(m_track.Size()) - 1;
    m_progress->setText(theLanguage.GetString(QStringLiteral("IDS_MAP_DRAWING"))
                            .arg(std::min<qsizetype>(batchesRun * kCallsPerBatch, calls))
                            .arg(calls));
    m_progress->show();
}

void CDlgGpsTrace::TrackDone() {
    m_arrBatches.clear();
    m_progress->hide();
    m_bDrawn = true;
    emit TrackDrawn();
}

// The page runs the batches in the order they were sent. A few are on their way at a time (the
// page runs one while the next travels to it); each answer sends the next, so the window stays
// responsive throughout a long track.
void CDlgGpsTrace::RunBatch(qsizetype index) {
    // A call the page cannot run is skipped and its errors are ignored, as the page may lack a
    // map when its service could not be reached. A page that draws once the calls have ended
    // offers EndOfCalls, called after the last batch only, so the track is drawn and fitted once.
    const bool last = index + 1 == m_arrBatches.size();
    m_browser->page()->runJavaScript(
        QStringLiteral("try {\n%1} catch (e) {}\n").arg(m_arrBatches[index]) +
            (last ? QStringLiteral("if (typeof EndOfCalls === \"function\") EndOfCalls();")
                  : QString()),
        [this, index](const QVariant&) {
            if (m_bClosing)
                return;
            if (index + 1 >= m_arrBatches.size())
                return TrackDone();
            ShowProgress(index + 1);
            if (index + kBatchesInFlight < m_arrBatches.size())
                RunBatch(index + kBatchesInFlight);
        });
}

void CDlgGpsTrace::OnExportGpx() {
    // The dialog starts in the program folder, beside the exports and logs, with a name after
    // the track's first time, so tracks of different days do not take each other's name.
    QString name = QStringLiteral("GpsTrack");
    if (!m_track.time.empty()) {
        QString digits = m_track.time.front();
        digits.remove(QRegularExpression(QStringLiteral("[^0-9]")));
        if (!digits.isEmpty())
            name += QLatin1Char('_') + digits;
    }
    const QString path = m_prompter.GetSaveFileName(
        theLanguage.GetString(QStringLiteral("IDS_PROMPT_GPXFILES")) + QStringLiteral(" (*.gpx)"),
        QStringLiteral("gpx"), QDir(theLanguage.ProgramDir()).filePath(name + ".gpx"));
    if (path.isEmpty())
        return;
    size_t written = 0;
    const QByteArray gpx = m_track.ToGpx(&written);
    AtomicFile out(path);
    const QString caption = theLanguage.GetString(QStringLiteral("IDS_PROMPT"));
    if (!out.open(QIODevice::WriteOnly) || out.write(gpx) != gpx.size() || !out.commit()) {
        m_prompter.ShowMessage(
            WithReason(theLanguage.GetString(QStringLiteral("IDS_PROMPT_GPXFAILED")),
                       out.pathErrorString()),
            caption, Prompter::Icon::Error);
        return;
    }
    // What went into the file (positions out of GPX's ranges do not) and where it is.
    m_prompter.ShowFilesMessage(theLanguage.GetString(QStringLiteral("IDS_PROMPT_GPXWRITTEN"))
                                    .arg(written)
                                    .arg(QDir::toNativeSeparators(path)),
                                caption, Prompter::Icon::None, QFileInfo(path).absolutePath());
}

void CDlgGpsTrace::reject() {
    m_track = GpsTrack();
    QDialog::reject();
}
