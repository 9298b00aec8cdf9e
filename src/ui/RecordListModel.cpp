#include "RecordListModel.h"

#include "oplog/OperationRecordText.h"


RecordListModel::RecordListModel(QObject* parent) : CheckedRowsModel(parent) {}

void RecordListModel::SetConvertedTexts(const QString& converted, const QString& notConverted,
                                        const QString& viewPath) {
    m_marks.SetTexts(converted, notConverted, viewPath);
}

void RecordListModel::ClearExtra() {
    m_status.Forget();
    m_marks.Forget();
}

void RecordListModel::AppendRows(const RecordTable& rows, const std::vector<uint8_t>& converted) {
    for (size_t r = 0; r < rows.Size(); ++r)
        m_marks.Append(r < converted.size() ? converted[r] : 0);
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
    m_marks.SetPassingText(row, text);
}

void RecordListModel::UpdateConvertedState(int row, bool converted) {
    if (!HasConvertedColumns())
        return;
    m_marks.Update(row, converted);
}

bool RecordListModel::IsConverted(int row) const {
    return HasConvertedColumns() && m_marks.IsConverted(row);
}

QVariant RecordListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    const int row = index.row(), column = index.column();
    if (role == Qt::DisplayRole && column == kStatusColumn)
        return m_status.Text(row);
    if (const QVariant mark = m_marks.Data(row, column, role); mark.isValid())
        return mark;
    // The time as the report writes it; the stored time name (and so any order by it) stays.
    if (role == Qt::DisplayRole && column == kTimeColumn)
        return OperationRecordText::DisplayTime(
            Rows().Text(size_t(row), RecordTable::ColTimeName).toString());
    return CheckedRowsModel::data(index, role);
}
