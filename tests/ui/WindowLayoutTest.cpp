// Every window fits a 1024 x 768 screen in either language: each control whole inside the
// window, no scroll bar, no text cut short, every field named for a screen reader; and on a
// larger screen the lists take the room.
#include "app/LoadLanguage.h"
#include "support/FakePrompter.h"
#include "support/SimFixtures.h"
#include "support/TestSupport.h"
#include "ui/DlgArchive.h"
#include "ui/DlgArchiveIds.h"
#include "ui/DlgGpsTrace.h"
#include "ui/DlgOperation.h"
#include "ui/DlgOperationIds.h"
#include "ui/QuorvaneDlg.h"
#include "ui/QuorvaneDlgIds.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QWebEngineView>
#include <gtest/gtest.h>

namespace {

// What a 1024 x 768 screen leaves a window under a window manager: its frame, its title bar and
// a panel.
const QSize kSmallScreenWindow(1024 - 10, 768 - 70);

QString Settings(const char* language) {
    return QStringLiteral("language=%1\nplaytype=2\ndeleterecord=1\noperationrecord=1\n"
                          "gpstrace=1\nrecordpassword=1\n")
        .arg(QLatin1String(language));
}

// Each control the window shows lies inside it, and each text has the width it needs.
void ExpectInside(const QWidget& window, const char* language) {
    const QRect room = window.rect();
    int controls = 0;
    for (const QWidget* w : window.findChildren<QWidget*>()) {
        if (!w->property("ctrlId").isValid() || !w->isVisibleTo(&window))
            continue;
        ++controls;
        const int id = w->property("ctrlId").toInt();
        const QRect r(w->mapTo(&window, QPoint(0, 0)), w->size());
        EXPECT_TRUE(room.contains(r)) << language << " control " << id << " at " << r.x() << ","
                                      << r.y() << " " << r.width() << "x" << r.height();
        if (qobject_cast<const QLabel*>(w) || qobject_cast<const QAbstractButton*>(w)) {
            EXPECT_GE(w->width(), w->sizeHint().width()) << language << " text of " << id;
        }
    }
    EXPECT_GT(controls, 0);
    for (const QScrollArea* area : window.findChildren<QScrollArea*>()) {
        EXPECT_FALSE(area->horizontalScrollBar()->isVisible()) << language;
        EXPECT_FALSE(area->verticalScrollBar()->isVisible()) << language;
    }
}

// Every field a screen reader lands on (an edit, a picker, a drop-down, a list) has a name of
// its own: a date and a time picker of one bound are told apart.
void ExpectFieldsNamedApart(const QWidget& window, const char* language) {
    QSet<QString> names;
    for (const QWidget* w : window.findChildren<QWidget*>()) {
        if (!w->property("ctrlId").isValid() ||
            !(qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QLineEdit*>(w) ||
              qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractItemView*>(w)))
            continue;
        const QString name = w->accessibleName();
        const int id = w->property("ctrlId").toInt();
        EXPECT_FALSE(name.isEmpty()) << language << " control " << id;
        EXPECT_FALSE(names.contains(name))
            << language << " control " << id << " shares " << name.toStdString();
        names.insert(name);
    }
}

// Shown at the size a small screen leaves, then at a large one, where the given list grows.
void ExpectFitsAndGrows(QWidget& window, QWidget* list, const char* language,
                        QLineEdit* longValue = nullptr) {
    window.show();
    window.resize(kSmallScreenWindow);
    QApplication::processEvents();
    ASSERT_EQ(window.size(), kSmallScreenWindow) << language;
    ExpectInside(window, language);
    ExpectFieldsNamedApart(window, language);
    const QSize small = list->size();
    window.resize(1600, 860);
    QApplication::processEvents();
    ExpectInside(window, language);
    EXPECT_GT(list->width(), small.width() + 500) << language;
    if (longValue) {
        // A dPMR device ID shows whole on the large screen.
        longValue->setText(QStringLiteral("515653494d30310000001298"));
        QApplication::processEvents();
        EXPECT_GE(longValue->width(),
                  longValue->fontMetrics().horizontalAdvance(longValue->text()) + 8)
            << language;
    }
    EXPECT_GT(list->height(), small.height() + 120) << language;
}

} // namespace

TEST(WindowLayout, MainWindowFitsASmallScreenInEitherLanguage) {
    for (const char* language : {"english", "chinese"}) {
        TestHome home(Settings(language));
        FakePrompter prompter;
        SimRig rig(Options(RadioBuildOptions::Model::Dmr3, 2, 3));
        CQuorvaneDlg dlg(prompter, *rig.radio);
        ExpectFitsAndGrows(dlg, dlg.Control(QuorvaneDlgIds::IDC_RECORD_LIST), language,
                           static_cast<QLineEdit*>(dlg.Control(QuorvaneDlgIds::IDC_DEVICE_ID)));
        EXPECT_EQ(dlg.Control(QuorvaneDlgIds::IDC_RECORD_LIST)->accessibleName(),
                  theLanguage.GetString("IDS_ACCESS_RECORDINGS"));
    }
}

TEST(WindowLayout, LogWindowFitsASmallScreenInEitherLanguage) {
    for (const char* language : {"english", "chinese"}) {
        TestHome home(Settings(language));
        FakePrompter prompter;
        SimRig rig(Options(RadioBuildOptions::Model::Dmr3, 2, 3));
        CDlgOperation dlg(prompter, *rig.radio);
        ExpectFitsAndGrows(dlg, dlg.Control(DlgOperationIds::IDC_RECORD_LIST), language,
                           static_cast<QLineEdit*>(dlg.Control(DlgOperationIds::IDC_DEVICE_ID)));
        EXPECT_EQ(dlg.Control(DlgOperationIds::IDC_RECORD_LIST)->accessibleName(),
                  theLanguage.GetString("IDS_ACCESS_LOGRECORDS"));
    }
}

TEST(WindowLayout, GpsWindowFitsASmallScreenInEitherLanguage) {
    for (const char* language : {"english", "chinese"}) {
        TestHome home(Settings(language) + "\n[gps]\nmapscript=qrc:/standin/no-such-script.js\n");
        FakePrompter prompter;
        CDlgGpsTrace dlg(GpsTrack(), prompter);
        // It opens no larger than the screen, and fits the small one.
        const QSize screen = dlg.screen()->availableSize();
        EXPECT_LE(dlg.width(), screen.width()) << language;
        EXPECT_LE(dlg.height(), screen.height()) << language;
        ExpectFitsAndGrows(dlg, dlg.Browser(), language);
    }
}

// The archive window names its fields in the language in use, as the other windows do.
TEST(WindowLayout, ArchiveWindowNamesItsFieldsInEitherLanguage) {
    for (const char* language : {"english", "chinese"}) {
        TestHome home(Settings(language));
        FakePrompter prompter;
        CDlgArchive dlg(prompter, home.Path());
        ExpectFieldsNamedApart(dlg, language);
        for (const auto& [check, value] :
             {std::pair{DlgArchiveIds::IDC_RXTX_FILTER, DlgArchiveIds::IDC_RXTX},
              {DlgArchiveIds::IDC_SOURCE_FILTER, DlgArchiveIds::IDC_SOURCE_ID}})
            EXPECT_EQ(dlg.Control(value)->accessibleName(),
                      static_cast<QAbstractButton*>(dlg.Control(check))->text())
                << language;
    }
}
