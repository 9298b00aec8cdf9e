/*
 * Feeds the archive window's list from a store, one page at a time. Search empties the model and
 * reads the first page; the view then asks canFetchMore and fetchMore, which continue from the
 * cursor the last row left in m_after. ReadPage gathers rows and their WAV flags locally and adds
 * them only when the whole page was read. The row getters and data() answer from the table, the
 * status texts and the marks, which share one row numbering.
 */
#include "ArchiveListModel.h"

#include "catalogue/WavPaths.h"
#include "oplog/OperationRecordText.h"

#include <QDir>
#include <QFileInfo>

ArchiveListModel::ArchiveListModel(QObject* parent) : CheckedRowsModel(parent) {}

void ArchiveListModel::SetTexts(const RecordListTexts& texts, const QString& converted,
                                const QString& notConverted, const QString& viewPath) {
    m_texts = texts;
    m_marks.SetTexts(converted, notConverted, viewPath);
}

// Clear calls this inside its model reset, so the texts and marks go together with the rows they
// are numbered by.
void ArchiveListModel::ClearExtra() {
    m_status.Forget();
    m_marks.Forget();
}

// The store pointer is kept for later pages, so the store must outlive any scrolling that can
// still fetch.
bool ArchiveListModel::Search(ArchiveStore* store, const ArchiveFilter& filter, QString* error) {
    Clear();
    m_store = store;
    m_filter = filter;
    m_after.reset();
    m_more = true;
    return ReadPage(error);
}

bool ArchiveListModel::canFetchMore(const QModelIndex& parent) const {
    return !parent.isValid() && m_more && m_store;
}

void ArchiveListModel::fetchMore(const QModelIndex& parent) {
    if (!canFetchMore(parent))
        return;
    // The view's call has no way to return an error, so the signal carries it.
    QString error;
    if (!ReadPage(&error))
        emit fetchFailed(error);
}

bool ArchiveListModel::ReadPage(QString* error) {
    ArchiveTable page;
    std::vector<uint8_t> converted;
    int count = 0;
    const bool ok = m_store->Search(
        m_filter,
        [&](const ArchiveRow& r) {
            const ArchiveRecording& rec = r.recording;
            page.Append({r.deviceId, rec.folder, rec.text, rec.timeName, rec.duration,
                         m_texts.Direction(rec.direction), m_texts.CallType(rec.callType),
                         rec.destination, rec.source, rec.path, r.family});
            // The disk is checked here once per row, under m_programDir, so the folder must be set
            // before Search; later changes arrive through UpdateConvertedState.
            converted.push_back(
                QFileInfo::exists(::WavPath(m_programDir, r.deviceId, rec.folder, rec.timeName)));
            m_after = ArchiveCursor{r.timeValue, r.id};
            ++count;
            return true;
        },
        m_after, kPage);
    // A failed page adds no rows and ends paging until the next Search.
    if (!ok) {
        m_more = false;
        if (error)
            *error = m_store->errorString();
        return false;
    }
    // A full page may have more behind it: 1200 rows come as 500, 500 and 200, then stop; exactly
    // 1000 take a third, empty read.
    m_more = count == kPage;
    // Marks go in before the rows, because a view may ask data() for the new rows as soon as they
    // are announced.
    for (uint8_t flag : converted)
        m_marks.Append(flag);
    AppendTableRows(page);
    return true;
}

QString ArchiveListModel::RecordingPath(int row) const {
    return QDir(m_programDir).filePath(Rows().Text(size_t(row), ArchiveTable::ColPath).toString());
}

QString ArchiveListModel::DeviceId(int row) const {
    return Rows().Text(size_t(row), ArchiveTable::ColRadio).toString();
}

bool ArchiveListModel::IsDpmr(int row) const {
    return Rows().Text(size_t(row), ArchiveTable::ColFamily) == QLatin1String("DPMR");
}

RecordTable::Row ArchiveListModel::RecordRow(int row) const {
    RecordTable::Row texts;
    for (int c = 0; c < RecordTable::kColumns; ++c)
        texts[size_t(c)] = Rows().Text(size_t(row), ArchiveTable::ColFirstRecord + c).toString();
    return texts;
}

QString ArchiveListModel::WavPath(int row) const {
    const RecordTable::Row texts = RecordRow(row);
    return ::WavPath(m_programDir, DeviceId(row), texts[RecordTable::ColFolder],
                     texts[RecordTable::ColTimeName]);
}

void ArchiveListModel::SetStatus(int row, const QString& text) {
    m_status.Set(row, text);
}

void ArchiveListModel::ClearStatuses() {
    m_status.Clear();
}

void ArchiveListModel::SetConvertedText(int row, const QString& text) {
    m_marks.SetPassingText(row, text);
}

void ArchiveListModel::UpdateConvertedState(int row, bool converted) {
    m_marks.Update(row, converted);
}

QVariant ArchiveListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    const int row = index.row(), column = index.column();
    // The time as the main window and the report show it; the stored time name stays.
    if (role == Qt::DisplayRole && column == kTimeColumn)
        return OperationRecordText::DisplayTime(
            Rows().Text(size_t(row), kTimeColumn - 1).toString());
    // The base class would show the hidden path and family in columns 10 and 11, since view column
    // n is table column n - 1.
    if (column < kStatusColumn)
        return CheckedRowsModel::data(index, role);
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    if (role == Qt::DisplayRole && column == kStatusColumn)
        return m_status.Text(row);
    return m_marks.Data(row, column, role);
}
