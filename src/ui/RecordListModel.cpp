#include "RecordListModel.h"

#include <QBrush>
#include <QColor>

RecordListModel::RecordListModel(QObject* parent) : QAbstractTableModel(parent) {}

void RecordListModel::SetColumns(const QStringList& titles) {
    beginResetModel();
    m_titles = titles;
    endResetModel();
}

void RecordListModel::SetConvertedTexts(const QString& converted, const QString& notConverted,
                                        const QString& viewPath) {
    m_convertedText = converted;
    m_notConvertedText = notConverted;
    m_viewPathText = viewPath;
}

void RecordListModel::Clear() {
    beginResetModel();
    m_rows.Clear();
    m_checked.clear();
    m_converted.clear();
    m_status.clear();
    endResetModel();
}

void RecordListModel::Reserve(size_t rows) {
    m_rows.Reserve(rows);
    m_checked.reserve(rows);
    m_converted.reserve(rows);
}

void RecordListModel::AppendRows(const RecordTable& rows, const std::vector<uint8_t>& converted) {
    if (rows.Empty())
        return;
    const int first = int(m_rows.Size());
    beginInsertRows({}, first, first + int(rows.Size()) - 1);
    for (size_t r = 0; r < rows.Size(); ++r) {
        m_rows.AppendFrom(rows, r);
        m_checked.push_back(1);
        m_converted.push_back(r < converted.size() ? converted[r] : 0);
    }
    endInsertRows();
}

void RecordListModel::SetAllChecked(bool checked) {
    std::fill(m_checked.begin(), m_checked.end(), checked ? 1 : 0);
    if (!m_checked.empty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::CheckStateRole});
}

void RecordListModel::SetStatus(int row, const QString& text) {
    m_status[row] = text;
    emit dataChanged(index(row, kStatusColumn), index(row, kStatusColumn));
}

void RecordListModel::UpdateConvertedState(int row, bool converted) {
    if (!HasConvertedColumns())
        return;
    m_converted[size_t(row)] = converted ? 1 : 0;
    emit dataChanged(index(row, kConvertedColumn), index(row, kViewColumn));
}

bool RecordListModel::IsConverted(int row) const {
    return HasConvertedColumns() && m_converted[size_t(row)] != 0;
}

int RecordListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.Size());
}

int RecordListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_titles.size());
}

QVariant RecordListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    const int row = index.row(), column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        if (column == 0)
            return QString::number(row + 1);
        if (column <= RecordTable::kColumns)
            return m_rows.Text(size_t(row), column - 1).toString();
        if (column == kStatusColumn) {
            const auto it = m_status.find(row);
            return it == m_status.end() ? QString() : it->second;
        }
        if (column == kConvertedColumn)
            return m_converted[size_t(row)] ? m_convertedText : m_notConvertedText;
        if (column == kViewColumn)
            return m_viewPathText;
        return {};
    case Qt::CheckStateRole:
        if (column == 0)
            return m_checked[size_t(row)] ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::TextAlignmentRole:
        return int(Qt::AlignCenter);
    case Qt::ForegroundRole:
        if (column == kViewColumn)
            return QBrush(m_converted[size_t(row)] ? QColor(Qt::black) : QColor(192, 192, 192));
        return {};
    default:
        return {};
    }
}

bool RecordListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.column() != 0 || role != Qt::CheckStateRole)
        return false;
    m_checked[size_t(index.row())] = value.toInt() == Qt::Checked ? 1 : 0;
    emit dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

QVariant RecordListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section < m_titles.size())
        return m_titles[section];
    if (orientation == Qt::Horizontal && role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    return {};
}

Qt::ItemFlags RecordListModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == 0)
        f |= Qt::ItemIsUserCheckable;
    return f;
}
