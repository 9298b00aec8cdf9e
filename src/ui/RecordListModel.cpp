#include "RecordListModel.h"

#include "oplog/OperationRecordText.h"

#include <QBrush>
#include <QColor>

RecordListModel::RecordListModel(QObject* parent) : CheckedRowsModel(parent) {}

void RecordListModel::SetConvertedTexts(const QString& converted, const QString& notConverted,
                                        const QString& viewPath) {
    m_convertedText = converted;
    m_notConvertedText = notConverted;
    m_viewPathText = viewPath;
}

void RecordListModel::ClearExtra() {
    m_converted.clear();
    m_status.Forget();
    m_convertedOverride.Forget();
}

void RecordListModel::AppendRows(const RecordTable& rows, const std::vector<uint8_t>& converted) {
    for (size_t r = 0; r < rows.Size(); ++r)
        m_converted.push_back(r < converted.size() ? converted[r] : 0);
    AppendTableRows(rows);
}

void RecordListModel::SetStatus(int row, const QString& text) {
    m_status.Set(row, text);
}

void RecordListModel::ClearStatuses() {
    m_status.Clear();
}

void RecordListModel::SetConvertedText(int row, const QString& text) {
    if (!HasConvertedColumns())
        return;
    m_convertedOverride.Set(row, text);
}

void RecordListModel::UpdateConvertedState(int row, bool converted) {
    if (!HasConvertedColumns())
        return;
    m_convertedOverride.Forget(row);
    m_converted[size_t(row)] = converted ? 1 : 0;
    emit dataChanged(index(row, kConvertedColumn), index(row, kViewColumn));
}

bool RecordListModel::IsConverted(int row) const {
    return HasConvertedColumns() && m_converted[size_t(row)] != 0;
}

QVariant RecordListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    const int row = index.row(), column = index.column();
    if (role == Qt::DisplayRole && column == kStatusColumn)
        return m_status.Text(row);
    if (role == Qt::DisplayRole && column == kConvertedColumn) {
        if (const QString* passing = m_convertedOverride.Find(row))
            return *passing;
        return m_converted[size_t(row)] ? m_convertedText : m_notConvertedText;
    }
    if (role == Qt::DisplayRole && column == kViewColumn)
        return m_viewPathText;
    // The time as the report writes it; the stored time name (and so any order by it) stays.
    if (role == Qt::DisplayRole && column == kTimeColumn)
        return OperationRecordText::DisplayTime(
            Rows().Text(size_t(row), RecordTable::ColTimeName).toString());
    if (role == Qt::ForegroundRole && column == kViewColumn)
        return QBrush(m_converted[size_t(row)] ? QColor(Qt::black) : QColor(192, 192, 192));
    return CheckedRowsModel::data(index, role);
}
