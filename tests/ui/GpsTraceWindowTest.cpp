// The GPS track window and its map page, run in the real browser engine (offscreen). The map
// service's script is the stand-in from the test resources and tiles point into the program's
// own resources, so nothing here reaches the network.
#include "gps/Bd09Conversion.h"
#include "support/FakePrompter.h"
#include "support/TestSupport.h"
#include "ui/DlgGpsTrace.h"
#include "ui/MapWebPage.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <gtest/gtest.h>
#include <optional>

namespace {

const char* const kStandIn = "mapscript=qrc:/standin/bmap-standin.js\n";
// Resources that do not exist: the script or tiles fail at once, as they do offline.
const char* const kNoScript = "mapscript=qrc:/standin/no-such-script.js\n";
const char* const kNoTiles = "map=osm\ntiles=qrc:/standin/no-tiles/{z}/{x}/{y}.png\n";

QString Settings(const char* gps) {
    return QStringLiteral("language=english\noperationrecord=1\ngpstrace=1\n\n[gps]\n") +
           QLatin1String(gps);
}

GpsTrack Track(int n) {
    GpsTrack t;
    for (int i = 0; i < n; ++i) {
        t.time.push_back(QStringLiteral("2017-10-18 13:35:1%1").arg(i));
        t.longitude.push_back(QStringLiteral("113.94%1").arg(4102 + 250 * i));
        t.latitude.push_back(QStringLiteral("22.55%1").arg(2609 + 170 * i));
        t.height.push_back(QStringLiteral("3%1").arg(i));
    }
    return t;
}

bool WaitFor(const std::function<bool()>& done, int ms = 30000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// The window opened and its track drawn, as the operator sees it.
struct TraceWindow {
    FakePrompter prompter;
    CDlgGpsTrace dlg;
    explicit TraceWindow(const GpsTrack& track) : dlg(track, prompter) {
        dlg.show();
        EXPECT_TRUE(WaitFor([this] { return dlg.IsTrackDrawn(); })) << "the page never loaded";
    }
    // The page's answer to an expression, as JSON.
    QJsonValue Evaluate(const QString& expression) {
        std::optional<QVariant> answer;
        dlg.Browser()->page()->runJavaScript(QStringLiteral("JSON.stringify(%1)").arg(expression),
                                             [&](const QVariant& v) { answer = v; });
        EXPECT_TRUE(WaitFor([&] { return answer.has_value(); }));
        const auto doc =
            QJsonDocument::fromJson(("[" + answer.value_or(QVariant()).toString() + "]").toUtf8());
        return doc.array().at(0);
    }
};

struct PageCase {
    int points;
    int lines;
};

class GpsTracePage : public ::testing::TestWithParam<PageCase> {};

TEST_P(GpsTracePage, DrawsMarkersAndLinesInBd09AndShowsTheWholeTrack) {
    const PageCase c = GetParam();
    TestHome home(Settings(kStandIn));
    const GpsTrack track = Track(c.points);
    TraceWindow w(track);
    const QJsonObject r = w.Evaluate("StandIn.Report()").toObject();

    EXPECT_FALSE(r["problem"].toBool());
    EXPECT_EQ(r["controls"].toArray(), QJsonArray({"navigation", "maptype", "scale", "overview"}));
    EXPECT_EQ(r["events"].toArray(), QJsonArray({"enableDragging", "enableScrollWheelZoom",
                                                 "enableDoubleClickZoom", "enableKeyboard"}));
    auto bd = [&](int i) { return ConvertToBd09(track.longitude[i], track.latitude[i]); };
    const QJsonArray markers = r["markers"].toArray();
    ASSERT_EQ(markers.size(), c.points);
    for (int i = 0; i < c.points; ++i) {
        EXPECT_NEAR(markers[i]["lng"].toDouble(), bd(i).bdLonText.toDouble(), 1e-9);
        EXPECT_NEAR(markers[i]["lat"].toDouble(), bd(i).bdLatText.toDouble(), 1e-9);
        EXPECT_FALSE(markers[i]["draggable"].toBool());
        EXPECT_TRUE(markers[i]["clickable"].toBool());
    }
    const QJsonArray lines = r["lines"].toArray();
    ASSERT_EQ(lines.size(), c.lines);
    for (int i = 0; i < c.lines; ++i) { // from each position to the next
        const QJsonArray points = lines[i]["points"].toArray();
        ASSERT_EQ(points.size(), 2);
        EXPECT_NEAR(points[0][0].toDouble(), bd(i).bdLon, 1e-6);
        EXPECT_NEAR(points[0][1].toDouble(), bd(i).bdLat, 1e-6);
        EXPECT_NEAR(points[1][0].toDouble(), bd(i + 1).bdLon, 1e-6);
        EXPECT_NEAR(points[1][1].toDouble(), bd(i + 1).bdLat, 1e-6);
        EXPECT_EQ(
            lines[i]["options"].toObject(),
            QJsonObject({{"strokeColor", "blue"}, {"strokeWeight", 6}, {"strokeOpacity", 0.5}}));
    }
    // The default centre, then once the calls have run one view of the whole track: a single
    // position centred, several fitted.
    const QJsonArray views = r["views"].toArray();
    ASSERT_EQ(views.size(), c.points == 0 ? 1 : 2);
    EXPECT_NEAR(views[0]["lng"].toDouble(), 113.944102, 1e-9);
    EXPECT_NEAR(views[0]["lat"].toDouble(), 22.552609, 1e-9);
    EXPECT_EQ(views[0]["zoom"].toInt(), 16);
    if (c.points == 1) {
        EXPECT_NEAR(views[1]["lng"].toDouble(), bd(0).bdLonText.toDouble(), 1e-9);
        EXPECT_NEAR(views[1]["lat"].toDouble(), bd(0).bdLatText.toDouble(), 1e-9);
        EXPECT_EQ(views[1]["zoom"].toInt(), 16);
    } else if (c.points > 1) {
        const QJsonArray fit = views[1]["fit"].toArray();
        ASSERT_EQ(fit.size(), c.points);
        for (int i = 0; i < c.points; ++i) {
            EXPECT_NEAR(fit[i][0].toDouble(), bd(i).bdLonText.toDouble(), 1e-9);
            EXPECT_NEAR(fit[i][1].toDouble(), bd(i).bdLatText.toDouble(), 1e-9);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ZeroOneAndThreePoints, GpsTracePage,
                         ::testing::Values(PageCase{0, 0}, PageCase{1, 0}, PageCase{3, 2}));
// 11,999 calls: three batches, two on their way at a time, run in order.
INSTANTIATE_TEST_SUITE_P(ALongTrackInBatches, GpsTracePage,
                         ::testing::Values(PageCase{6000, 5999}));

TEST(GpsTraceWindow, AMarkerClickShowsTheReceivedWgs84TextsEscaped) {
    TestHome home(Settings(kStandIn));
    GpsTrack track = Track(1);
    track.time[0] = QStringLiteral("<b>2017-10-18</b>");
    TraceWindow w(track);
    EXPECT_EQ(w.dlg.windowTitle(), "GPS Track");
    w.Evaluate("StandIn.ClickMarkers()");
    EXPECT_EQ(w.Evaluate("StandIn.Report().opened").toArray(),
              QJsonArray({"GPS time: &lt;b&gt;2017-10-18&lt;/b&gt;<br/>Longitude: 113.944102<br/>"
                          "Latitude: 22.552609"}));
}

TEST(GpsTraceWindow, TheChinesePopupJoinsLabelsAndValuesWithTheFullWidthColon) {
    TestHome home(QString(Settings(kStandIn)).replace("language=english", "language=chinese"));
    TraceWindow w(Track(1));
    w.Evaluate("StandIn.ClickMarkers()");
    EXPECT_EQ(w.Evaluate("StandIn.Report().opened").toArray(),
              QJsonArray({QString::fromUtf8("GPS时间：2017-10-18 13:35:10<br/>经度：113.944102<br/>"
                                            "纬度：22.552609")}));
}

// Receives the addresses the window hands to the desktop's browser while it exists.
class UrlCatcher : public QObject {
    Q_OBJECT
  public:
    QList<QUrl> urls;
    UrlCatcher() { QDesktopServices::setUrlHandler("https", this, "Open"); }
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler("https"); }
  public slots:
    void Open(const QUrl& url) { urls << url; }
};

// The operator's click with the mouse at a point of the page.
void ClickAt(QWebEngineView* view, QPoint point) {
    QWidget* input = view->focusProxy();
    for (const auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, point, input->mapToGlobal(point), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(input, &event);
    }
}

TEST(GpsTraceWindow, StaysOnTheMapAndOnlyTheOperatorsClicksOpenLinksOutside) {
    TestHome home(Settings(kStandIn));
    UrlCatcher desktop;
    TraceWindow w(Track(1));
    auto* page = qobject_cast<MapWebPage*>(w.dlg.Browser()->page());
    ASSERT_NE(page, nullptr);
    QList<std::pair<QUrl, bool>> refused; // each address kept from the map, and whether opened
    QObject::connect(page, &MapWebPage::NavigationRefused, [&](const QUrl& url, bool opened) {
        refused.append({url, opened});
    });
    const QUrl map = w.dlg.Browser()->url();
    EXPECT_TRUE(w.Evaluate("navigator.userAgent").toString().contains("Quorvane/"));
    // Two links over the map's top left corner, the second meant for a new window.
    w.Evaluate("(function () { [['https://www.openstreetmap.org/copyright', '', 0],"
               "                 ['https://leafletjs.com/', '_blank', 60]].forEach(function (l) {"
               "  var a = document.createElement('a'); a.id = l[1] || 'same'; a.href = l[0];"
               "  a.target = l[1]; a.textContent = 'link';"
               "  a.style.cssText = 'position:fixed;left:0;width:200px;height:50px;"
               "z-index:100000;display:block;top:' + l[2] + 'px';"
               "  document.body.appendChild(a); }); })()");

    // The page's scripts open no windows, follow no links and lead it nowhere.
    EXPECT_TRUE(w.Evaluate("[1, 2, 3].every(function () {"
                           "  return window.open('https://example.invalid/popup') === null; })")
                    .toBool());
    w.Evaluate("document.getElementById('same').click()");
    ASSERT_TRUE(WaitFor([&] { return refused.size() == 1; }, 10000));
    w.Evaluate("window.location.href = 'https://example.invalid/'");
    ASSERT_TRUE(WaitFor([&] { return refused.size() == 2; }, 10000));
    EXPECT_TRUE(desktop.urls.isEmpty());
    // The operator's clicks on them open them outside, once each.
    ClickAt(w.dlg.Browser(), QPoint(20, 20));
    ASSERT_TRUE(WaitFor([&] { return refused.size() == 3; }, 10000));
    ClickAt(w.dlg.Browser(), QPoint(20, 80));
    EXPECT_TRUE(WaitFor([&] { return desktop.urls.size() == 2; }, 10000));

    const QUrl link("https://www.openstreetmap.org/copyright");
    EXPECT_EQ(refused,
              (QList<std::pair<QUrl, bool>>{
                  {link, false}, {QUrl("https://example.invalid/"), false}, {link, true}}));
    EXPECT_EQ(desktop.urls, (QList<QUrl>{link, QUrl("https://leafletjs.com/")}));
    EXPECT_EQ(w.dlg.Browser()->url(), map);
    EXPECT_EQ(w.Evaluate("StandIn.Report().markers.length").toInt(), 1);
}

// Root gets the page only with Chromium's sandbox off (the suite runs as root in CI); whatever
// the engine was told at its start does not reach the programs the window starts afterwards.
TEST(GpsTraceWindow, ProgramsStartedLaterDoNotInheritTheSandboxSetting) {
    TestHome home(Settings(kStandIn));
    const QByteArray callers = qgetenv("QTWEBENGINE_DISABLE_SANDBOX");
    TraceWindow w(Track(1));
    EXPECT_EQ(w.Evaluate("StandIn.Report().markers.length").toInt(), 1);
    QProcess child;
    child.start("/bin/sh", {"-c", "printf %s \"${QTWEBENGINE_DISABLE_SANDBOX-unset}\""});
    ASSERT_TRUE(child.waitForFinished(10000));
    EXPECT_EQ(child.readAllStandardOutput(), callers.isNull() ? QByteArray("unset") : callers);
}

TEST(GpsTraceWindow, WithoutTheMapScriptThePageSaysSoAndTheTrackEndsQuietly) {
    TestHome home(Settings(kNoScript));
    TraceWindow w(Track(3));
    EXPECT_TRUE(w.Evaluate("MapPage.ProblemShown()").toBool());
    EXPECT_EQ(w.Evaluate("document.getElementById('problem').textContent").toString(),
              "The map cannot be loaded: its map service cannot be reached. Check the network "
              "connection and open the GPS track again.");
    EXPECT_TRUE(w.prompter.Messages().empty());
}

// OpenStreetMap through the Leaflet script in the program's resources: positions as received,
// and a notice when no tile arrives.
TEST(GpsTraceWindow, OpenStreetMapDrawsWgs84AndSaysWhenTilesCannotLoad) {
    // The banner says the tiles are missing, not the track.
    TestHome home(Settings(kNoTiles));
    TraceWindow w(Track(3));
    // One layer draws the whole track on a canvas; what it holds, and how much of it is in view.
    const QJsonObject r = w.Evaluate("TrackSummary()").toObject();
    EXPECT_EQ(r["markers"].toInt(), 3);
    EXPECT_EQ(r["lines"].toInt(), 2);
    // The whole track in view, as received (not shifted), as close as the track allows: the
    // middle position in the centre (Leaflet keeps its centre on whole pixels, some 5 m here).
    EXPECT_EQ(r["inView"].toInt(), 3);
    EXPECT_EQ(r["zoom"].toInt(), 17);
    EXPECT_NEAR(r["lat"].toDouble(), 22.552779, 5e-5);
    EXPECT_NEAR(r["lng"].toDouble(), 113.944352, 5e-5);
    EXPECT_TRUE(WaitFor([&] { return w.Evaluate("MapPage.ProblemShown()").toBool(); }));
    EXPECT_EQ(w.Evaluate("document.getElementById('problem').textContent").toString(),
              "The map tiles cannot be loaded: the tile service cannot be reached. The track is "
              "shown without the map.");
    // A click on a position opens its information window, as a marker's would.
    EXPECT_EQ(w.Evaluate("(function () { var p = map.latLngToContainerPoint([22.552779, "
                         "113.944352]); map.fire('click', {latlng: map.containerPointToLatLng(p),"
                         " containerPoint: p}); var o = document.querySelector("
                         "'.leaflet-popup-content'); return o ? o.innerHTML : ''; })()")
                  .toString(),
              "GPS time: 2017-10-18 13:35:11<br>Longitude: 113.944352<br>Latitude: 22.552779");
    // Calls without EndOfCalls after them are drawn once they pause.
    w.Evaluate("(function () { AddMarker('a', '22.553', '113.945'); AddPolyline('22.553', "
               "'113.945', '22.552779', '113.944352'); AddMarker('b', 'north', '113.945'); "
               "return 0; })()");
    EXPECT_TRUE(WaitFor([&] { return w.Evaluate("TrackSummary().markers").toInt() == 4; }));
    EXPECT_EQ(w.Evaluate("TrackSummary().lines").toInt(), 3);
}

TEST(GpsTraceWindow, ClosingWhileTheTrackIsDrawnEndsQuietly) {
    TestHome home(Settings(kStandIn));
    FakePrompter prompter;
    auto dlg = std::make_unique<CDlgGpsTrace>(Track(3000), prompter);
    std::optional<bool> drawnAtLoad;
    // Connected after the window's own handler, so this runs once the first of several batches
    // has gone to the page and the operator closes the window then.
    QObject::connect(dlg->Browser(), &QWebEngineView::loadFinished, [&] {
        drawnAtLoad = dlg->IsTrackDrawn();
        dlg->reject();
    });
    dlg->show();
    ASSERT_TRUE(WaitFor([&] { return drawnAtLoad.has_value(); }));
    EXPECT_FALSE(*drawnAtLoad);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->Track().Size(), 0u);
    dlg.reset(); // the answers still on their way find no window
    // The engine goes on serving the next window as before.
    TraceWindow next(Track(2));
    EXPECT_EQ(next.Evaluate("StandIn.Report().markers.length").toInt(), 2);
}

TEST(GpsTraceWindow, ExportGpxWritesTheTrackOrSaysWhyNot) {
    TestHome home(Settings(kStandIn));
    const GpsTrack track = Track(3);
    TraceWindow w(track);
    auto* button = static_cast<QPushButton*>(w.dlg.Control(CDlgGpsTrace::IDC_EXPORT_GPX));
    EXPECT_EQ(button->text(), "Export GPX");

    w.prompter.savePath = home.File("track.gpx");
    button->click();
    EXPECT_EQ(ReadAll(w.prompter.savePath), track.ToGpx());
    // The dialog offered the program folder and a name after the track's first time.
    EXPECT_EQ(QFileInfo(w.prompter.saveDirectory).absoluteDir(), QDir(home.Path()));
    QString digits = track.time.front();
    digits.remove(QRegularExpression("[^0-9]"));
    EXPECT_EQ(QFileInfo(w.prompter.saveDirectory).fileName(), "GpsTrack_" + digits + ".gpx");
    // It says how many positions went where, with the folder a button away.
    ASSERT_EQ(w.prompter.Messages().size(), 1u);
    EXPECT_EQ(w.prompter.Messages()[0].text,
              "3 positions were written to " + QDir::toNativeSeparators(w.prompter.savePath) + ".");
    EXPECT_EQ(w.prompter.Messages()[0].icon, Prompter::Icon::None);
    EXPECT_EQ(QDir(w.prompter.Messages()[0].folder), QDir(home.Path()));

    w.prompter.savePath = home.File("no-such-folder/track.gpx");
    button->click();
    ASSERT_EQ(w.prompter.Messages().size(), 2u);
    EXPECT_EQ(w.prompter.Messages()[1].icon, Prompter::Icon::Error);
    EXPECT_TRUE(w.prompter.Messages()[1].text.startsWith("The GPX file could not be written."));

    w.prompter.savePath.clear(); // cancelled: nothing written, nothing said
    button->click();
    EXPECT_EQ(w.prompter.Messages().size(), 2u);
}

} // namespace

#include "GpsTraceWindowTest.moc"
