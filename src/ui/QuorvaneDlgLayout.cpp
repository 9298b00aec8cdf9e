// The main window's controls and their arrangement: the template's controls in its order, laid
// out in Qt layouts so that they fit a 1024 x 768 screen in either language and the lists take
// the room of a larger one.
#include "ControlTemplate.h"
#include "FolderListModel.h"
#include "QuorvaneDlg.h"
#include "QuorvaneDlgIds.h"
#include "RecordListModel.h"
#include "ScrolledPage.h"
#include "TemplateLayout.h"
#include "app/LoadLanguage.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QTableView>
#include <QVBoxLayout>

using namespace QuorvaneDlgIds;

namespace {

using Kind = ControlTemplate::Kind;

// Dialog 102 as designed, in template order; positions in dialog units.
const ControlTemplate kControls[] = {
    {IDC_GROUP_FILE, Kind::Group, "文件操作", 7, 10, 84, 118},
    {IDC_OPEN_FILE, Kind::Button, "打开文件", 15, 23, 67, 14},
    {IDC_CONNECT, Kind::Button, "连接对讲机", 15, 48, 67, 14},
    {IDC_EXPORT, Kind::Button, "导出到文件", 15, 65, 67, 14},
    {IDC_DISCONNECT, Kind::Button, "断开连接", 15, 83, 67, 14},
    {IDC_CLEAR_RECORDINGS, Kind::Button, "录音清空", 15, 109, 67, 14},
    {IDC_GROUP_RADIO, Kind::Group, "对讲机信息", 99, 9, 142, 118},
    {IDC_LABEL_MODEL, Kind::Label, "对讲机型号", 105, 29, 49, 8},
    {IDC_MODEL, Kind::ReadOnlyEdit, "", 159, 25, 72, 14},
    {IDC_LABEL_MCU_VERSION, Kind::Label, "MCU版本", 105, 48, 49, 8},
    {IDC_MCU_VERSION, Kind::ReadOnlyEdit, "", 159, 44, 72, 14},
    {IDC_LABEL_SERIAL, Kind::Label, "序列号", 105, 67, 49, 8},
    {IDC_SERIAL, Kind::ReadOnlyEdit, "", 159, 63, 72, 14},
    {IDC_LABEL_DEVICE_ID, Kind::Label, "设备ID", 105, 87, 49, 8},
    {IDC_DEVICE_ID, Kind::ReadOnlyEdit, "", 159, 83, 72, 14},
    {IDC_LABEL_LOCAL_ID, Kind::Label, "本机ID号码", 105, 106, 49, 8},
    {IDC_LOCAL_ID, Kind::ReadOnlyEdit, "", 159, 103, 72, 14},
    {IDC_GROUP_FILTER, Kind::Group, "过滤", 250, 9, 345, 118},
    {IDC_TIME_FILTER, Kind::Check, "时间过滤", 259, 34, 95, 10},
    {IDC_LABEL_START, Kind::Label, "开始时间 ： ", 258, 53, 48, 8},
    {IDC_START_DATE, Kind::Date, "", 312, 51, 67, 12},
    {IDC_START_TIME, Kind::Time, "", 382, 51, 67, 12},
    {IDC_LABEL_END, Kind::Label, "结束时间 ： ", 258, 75, 48, 8},
    {IDC_END_DATE, Kind::Date, "", 312, 72, 67, 12},
    {IDC_END_TIME, Kind::Time, "", 382, 72, 67, 12},
    {IDC_RXTX_FILTER, Kind::Check, "接收/发射", 457, 34, 59, 10},
    {IDC_RXTX, Kind::Combo, "", 523, 33, 57, 67},
    {IDC_CALL_TYPE_FILTER, Kind::Check, "呼叫类型", 457, 54, 59, 10},
    {IDC_CALL_TYPE, Kind::Combo, "", 523, 53, 57, 67},
    {IDC_SOURCE_FILTER, Kind::Check, "源ID", 457, 75, 59, 10},
    {IDC_SOURCE_ID, Kind::DigitsEdit, "", 523, 74, 57, 14},
    {IDC_DESTINATION_FILTER, Kind::Check, "目的ID", 457, 97, 59, 10},
    {IDC_DESTINATION_ID, Kind::DigitsEdit, "", 523, 95, 57, 14},
    {IDC_REFRESH, Kind::Button, "刷新", 260, 95, 68, 14},
    {IDC_STOP_REFRESH, Kind::Button, "停止刷新", 349, 95, 68, 14},
    {IDC_GROUP_PLAY, Kind::Group, "播放选项", 605, 10, 97, 118},
    {IDC_PLAY, Kind::Button, "播放", 613, 23, 81, 14},
    {IDC_PAUSE, Kind::Button, "暂停", 613, 42, 81, 14},
    {IDC_STOP, Kind::Button, "停止", 613, 62, 81, 14},
    {IDC_SELECT_ALL_RECORDS, Kind::Check, "全选", 133, 136, 63, 10},
    {IDC_SELECT_ALL_FOLDERS, Kind::Check, "全选", 8, 136, 73, 10},
    {IDC_RECORD_LIST, Kind::List, "", 132, 147, 570, 238},
    {IDC_FOLDER_LIST, Kind::List, "", 8, 147, 120, 238},
    {IDC_PROGRESS_STOP, Kind::Button, "停止", 169, 132, 51, 14},
    {IDC_PROGRESS_TEXT, Kind::Label, "", 10, 135, 156, 8},
    {IDC_CONVERT, Kind::Button, "转换为WAV", 613, 81, 81, 14},
    {IDC_PLAY_TYPE, Kind::Combo, "", 613, 102, 81, 67},
};

// Button id -> the command it shares a handler with (0: button only).
const std::pair<int, int> kButtons[] = {
    {IDC_OPEN_FILE, CQuorvaneDlg::ID_FILE_OPEN},
    {IDC_CONNECT, CQuorvaneDlg::ID_PROGRAM_LINKRADIO},
    {IDC_EXPORT, CQuorvaneDlg::ID_PROGRAM_OUTPUTTOFILE},
    {IDC_DISCONNECT, CQuorvaneDlg::ID_PROGRAM_EXITRADIO},
    {IDC_CLEAR_RECORDINGS, CQuorvaneDlg::ID_PROGRAM_DELETERECORD},
    {IDC_REFRESH, CQuorvaneDlg::ID_WINDOW_UPDATE},
    {IDC_STOP_REFRESH, CQuorvaneDlg::ID_WINDOW_STOPUPDATE},
    {IDC_PLAY, CQuorvaneDlg::ID_PLAY_PLAY},
    {IDC_PAUSE, CQuorvaneDlg::ID_PLAY_PAUSE},
    {IDC_STOP, CQuorvaneDlg::ID_PLAY_STOP},
    {IDC_CONVERT, CQuorvaneDlg::ID_PLAY_TOWAV},
    {IDC_PROGRESS_STOP, 0},
};

} // namespace

// Goes through kControls once, makes a widget per row and files it in m_controls under its id.
// BuildLayout, NameControls and ArrangePlayGroup fetch their widgets through Control(), which
// gives null for an id that was not inserted, so this has to run before them, with m_page already
// set.
void CQuorvaneDlg::CreateControls() {
    // Ids must be unique in kControls: inserting a second row with the same id replaces the first
    // in the hash, and that first widget could no longer be reached through Control().
    for (const ControlTemplate& c : kControls)
        m_controls.insert(c.id, CreateTemplateControl(c, m_page));
    // The progress text and its stop button start hidden because they share their place with the
    // select-all boxes; they show while an activity displays its progress.
    Control(IDC_PROGRESS_STOP)->hide();
    Control(IDC_PROGRESS_TEXT)->hide();

    // These casts are unchecked. They hold because both rows have Kind::List in kControls;
    // changing the kind there means changing the member types too.
    m_folderList = static_cast<QTableView*>(Control(IDC_FOLDER_LIST));
    m_recordList = static_cast<QTableView*>(Control(IDC_RECORD_LIST));
    // The window is the parent of both models, so Qt deletes them with it. A view does not own the
    // model it is given.
    m_folderModel = new FolderListModel(this);
    m_recordModel = new RecordListModel(this);
    m_folderList->setModel(m_folderModel);
    m_recordList->setModel(m_recordModel);

    // A command of 0 means the button sends its own id. IDC_OPEN_FILE therefore calls
    // OnCommand(32782), as its menu entry does, while IDC_PROGRESS_STOP calls
    // OnCommand(IDC_PROGRESS_STOP). Both kinds of number reach one function, so a button id used
    // this way must differ from the menu's command ids.
    for (const auto& [button, command] : kButtons) {
        const int id = command ? command : button;
        // The id is captured by value, since the loop variable is gone by the time the button is
        // clicked.
        connect(static_cast<QAbstractButton*>(Control(button)), &QAbstractButton::clicked, this,
                [this, id] { OnCommand(id); });
    }
    // toggled also fires when code changes a box, so the filter controls follow setChecked() as
    // well as the mouse and keyboard.
    for (int id : {IDC_TIME_FILTER, IDC_CALL_TYPE_FILTER, IDC_SOURCE_FILTER, IDC_RXTX_FILTER,
                   IDC_DESTINATION_FILTER})
        connect(static_cast<QCheckBox*>(Control(id)), &QCheckBox::toggled, this,
                &CQuorvaneDlg::UpdateFilterControls);
    // The choice in this combo box updates the filter controls too, not just its check box. The
    // signal also comes when code moves the index, for instance from -1 to 0 as the first item is
    // added to an empty box.
    connect(static_cast<QComboBox*>(Control(IDC_RXTX)), &QComboBox::currentIndexChanged, this,
            &CQuorvaneDlg::UpdateFilterControls);
    // clicked, unlike toggled, stays silent on setChecked(). Code can set or clear a select-all
    // box without running the handler that acts on the rows.
    connect(static_cast<QCheckBox*>(Control(IDC_SELECT_ALL_FOLDERS)), &QCheckBox::clicked, this,
            &CQuorvaneDlg::OnSelectAllFolders);
    connect(static_cast<QCheckBox*>(Control(IDC_SELECT_ALL_RECORDS)), &QCheckBox::clicked, this,
            &CQuorvaneDlg::OnSelectAllRecords);
    // The view passes the index of the clicked cell on to the handler. Moving through the list
    // with the arrow keys does not emit this signal.
    connect(m_recordList, &QTableView::clicked, this, &CQuorvaneDlg::OnClickRecordList);
    // The operator's choice of where to play is kept for the next start.
    connect(static_cast<QComboBox*>(Control(IDC_PLAY_TYPE)), &QComboBox::activated, this,
            [](int index) {
                // Index 0 is stored as "radio" and any other index as "pc", so the radio has to
                // stay the first item. activated comes from the user's choice alone; an index set
                // by code writes nothing.
                theLanguage.WriteSetting(QStringLiteral("playtarget"), index == 0
                                                                           ? QStringLiteral("radio")
                                                                           : QStringLiteral("pc"));
            });
}

// Fills the four group boxes first, then puts them in a row from left to right with the two lists
// below. The template's positions are not used here; the order of the ids passed decides the
// arrangement.
void CQuorvaneDlg::BuildLayout() {
    const TemplateLayout t([this](int id) { return Control(id); });
    // PageLayout sets this pointer through its second parameter, so that call must come before the
    // loop that adds the group boxes to the row.
    QBoxLayout* groups = nullptr;
    QVBoxLayout* page = PageLayout(m_page, groups);
    t.Column(IDC_GROUP_FILE,
             {IDC_OPEN_FILE, IDC_CONNECT, IDC_EXPORT, IDC_DISCONNECT, IDC_CLEAR_RECORDINGS});
    // The two lists run in step, the third label (IDC_LABEL_SERIAL) with the third value
    // (IDC_SERIAL). Add or move entries in both together.
    t.RadioInformation(IDC_GROUP_RADIO,
                       {IDC_LABEL_MODEL, IDC_LABEL_MCU_VERSION, IDC_LABEL_SERIAL,
                        IDC_LABEL_DEVICE_ID, IDC_LABEL_LOCAL_ID},
                       {IDC_MODEL, IDC_MCU_VERSION, IDC_SERIAL, IDC_DEVICE_ID, IDC_LOCAL_ID});

    // The filter as designed: the time range on the left, the other four filters on the right,
    // each check box beside the value it filters by.
    QGridLayout* filter = t.Grid(IDC_GROUP_FILTER);
    t.TimeRange(filter, IDC_TIME_FILTER, {IDC_LABEL_START, IDC_START_DATE, IDC_START_TIME},
                {IDC_LABEL_END, IDC_END_DATE, IDC_END_TIME}, {IDC_REFRESH, IDC_STOP_REFRESH});
    // These pairs take columns 4 and 5 of the same grid, so the time range has to keep to columns
    // 0 to 3.
    const int right[][2] = {{IDC_RXTX_FILTER, IDC_RXTX},
                            {IDC_CALL_TYPE_FILTER, IDC_CALL_TYPE},
                            {IDC_SOURCE_FILTER, IDC_SOURCE_ID},
                            {IDC_DESTINATION_FILTER, IDC_DESTINATION_ID}};
    // The bound is the number of pairs above; a new filter needs both changed. Row 2, for example,
    // puts IDC_SOURCE_FILTER at column 4 and IDC_SOURCE_ID at column 5.
    for (int row = 0; row < 4; ++row) {
        filter->addWidget(Control(right[row][0]), row, 4);
        filter->addWidget(Control(right[row][1]), row, 5);
    }

    // The convert button and the play target are always added, even for a play type that hides
    // them: a box layout gives a hidden widget neither room nor spacing.
    t.Column(IDC_GROUP_PLAY, {IDC_PLAY, IDC_PAUSE, IDC_STOP, IDC_CONVERT, IDC_PLAY_TYPE});
    for (int group : {IDC_GROUP_FILE, IDC_GROUP_RADIO, IDC_GROUP_FILTER, IDC_GROUP_PLAY})
        groups->addWidget(Control(group));
    // Stretch 0: the spare room of a larger window is shared with the radio information, which
    // grows up to a whole dPMR device ID.
    groups->addStretch(0);
    // The stretch of 1 hands the page's spare height to the lists. The progress text and its stop
    // button go in with the select-all boxes they take turns with.
    page->addLayout(t.Lists(IDC_SELECT_ALL_FOLDERS, IDC_SELECT_ALL_RECORDS, IDC_PROGRESS_TEXT,
                            IDC_PROGRESS_STOP, IDC_FOLDER_LIST, IDC_RECORD_LIST),
                    1);
}

// Needs the controls and models from CreateControls and texts that are already translated, since
// names are taken from what the controls show at that moment.
void CQuorvaneDlg::NameControls() {
    const TemplateLayout t([this](int id) { return Control(id); });
    TemplateLayout::NameFields(m_page);
    // A value without a label of its own is named after the check box that switches its filter
    // on (the time range names its pickers itself); the record list after what it lists.
    t.NameAfter(IDC_RXTX, IDC_RXTX_FILTER);
    t.NameAfter(IDC_CALL_TYPE, IDC_CALL_TYPE_FILTER);
    t.NameAfter(IDC_SOURCE_ID, IDC_SOURCE_FILTER);
    t.NameAfter(IDC_DESTINATION_ID, IDC_DESTINATION_FILTER);
    // The play target has no check box or label beside it, so it takes the name of its group.
    t.NameAfter(IDC_PLAY_TYPE, IDC_GROUP_PLAY);
    // The accessible name is a copy of the text in the current language; it does not follow a
    // later change of language until it is set again.
    Control(IDC_RECORD_LIST)
        ->setAccessibleName(theLanguage.GetString(QStringLiteral("IDS_ACCESS_RECORDINGS")));
    // Takes the heading of the folder list's first column, so the spoken name and the visible
    // heading agree.
    m_folderList->setAccessibleName(
        m_folderModel->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString());
    // Tab goes through the groups from left to right, then each list after its select-all box.
    t.TabOrder({IDC_OPEN_FILE,
                IDC_CONNECT,
                IDC_EXPORT,
                IDC_DISCONNECT,
                IDC_CLEAR_RECORDINGS,
                IDC_MODEL,
                IDC_MCU_VERSION,
                IDC_SERIAL,
                IDC_DEVICE_ID,
                IDC_LOCAL_ID,
                IDC_TIME_FILTER,
                IDC_START_DATE,
                IDC_START_TIME,
                IDC_END_DATE,
                IDC_END_TIME,
                IDC_REFRESH,
                IDC_STOP_REFRESH,
                IDC_RXTX_FILTER,
                IDC_RXTX,
                IDC_CALL_TYPE_FILTER,
                IDC_CALL_TYPE,
                IDC_SOURCE_FILTER,
                IDC_SOURCE_ID,
                IDC_DESTINATION_FILTER,
                IDC_DESTINATION_ID,
                IDC_PLAY,
                IDC_PAUSE,
                IDC_STOP,
                IDC_CONVERT,
                IDC_PLAY_TYPE,
                IDC_SELECT_ALL_FOLDERS,
                IDC_FOLDER_LIST,
                IDC_PROGRESS_STOP,
                IDC_SELECT_ALL_RECORDS,
                IDC_RECORD_LIST});
}

// Fits the play group to m_nPlayType, which must be settled by then. It works on the layout that
// BuildLayout gave the group and adds to its margin, so it is meant to run once for each layout
// built.
void CQuorvaneDlg::ArrangePlayGroup() {
    // The more controls show, the closer they stand. Type 1 shows four, with three gaps of 20 (60
    // pixels); type 2 shows five, with four gaps of 10 (40); any other type shows three, with two
    // gaps of 30 (60).
    const int gap = m_nPlayType == 1 ? 20 : m_nPlayType == 2 ? 10 : 30;
    const int shift = (m_nPlayType == 1 || m_nPlayType == 2) ? 5 : 15;
    // The play button sits shift pixels lower than the group's own margin, the buttons below it
    // gap pixels apart.
    auto* column = static_cast<QVBoxLayout*>(Control(IDC_GROUP_PLAY)->layout());
    column->setSpacing(gap);
    // contentsMargins() returns a copy, so the changed margins have to be set again. The shift is
    // added to the present top: a margin of 9 becomes 14 for type 1, and a second call would make
    // it 19.
    QMargins margins = column->contentsMargins();
    margins.setTop(margins.top() + shift);
    column->setContentsMargins(margins);
    // Types 1 and 2 offer the conversion to WAV; the choice of where to play appears for type 2
    // alone. For any other type both are hidden.
    Control(IDC_CONVERT)->setVisible(m_nPlayType == 1 || m_nPlayType == 2);
    Control(IDC_PLAY_TYPE)->setVisible(m_nPlayType == 2);
}
