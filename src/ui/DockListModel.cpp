#include "DockListModel.h"

#include "app/LoadLanguage.h"

namespace {

QString Words(const char* key) {
    return theLanguage.GetString(QLatin1String(key));
}

} // namespace

DockListModel::DockListModel(QObject* parent) : QAbstractTableModel(parent) {}

void DockListModel::Clear() {
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

int DockListModel::RowOf(const QString& path) const {
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].path == path)
            return int(i);
    return -1;
}

void DockListModel::Apply(const DockEvent& e) {
    int row = RowOf(e.path);
    if (row < 0) {
        row = int(m_rows.size());
        beginInsertRows({}, row, row);
        m_rows.push_back({e.path});
        endInsertRows();
    }
    Row& r = m_rows[size_t(row)];
    if (!e.deviceId.isEmpty())
        r.deviceId = e.deviceId;
    if (!e.model.isEmpty())
        r.model = e.model;
    using Kind = DockEvent::Kind;
    switch (e.kind) {
    case Kind::Arrived:
        r.state = Words("IDS_DOCK_CONNECTED");
        r.progress = false;
        r.done = r.total = 0;
        break;
    case Kind::Exporting:
        r.state = Words("IDS_DOCK_EXPORTING");
        r.progress = true;
        r.done = e.done;
        r.total = e.total;
        break;
    case Kind::Verified:
        r.state = Words("IDS_DOCK_VERIFIED");
        r.result = Words("IDS_DOCK_RESULT_VERIFIED").arg(e.count);
        break;
    case Kind::Log:
        r.state = Words("IDS_DOCK_LOGREAD");
        break;
    case Kind::Cleared:
        r.state = Words("IDS_DOCK_CLEARED");
        break;
    case Kind::Done:
        r.state = Words("IDS_DOCK_DONE");
        r.result = Words("IDS_DOCK_RESULT_DONE").arg(e.count).arg(e.done);
        break;
    case Kind::Failed:
        r.state = Words("IDS_DOCK_FAILED");
        r.result = e.text;
        break;
    case Kind::Stopped:
        r.state = Words("IDS_DOCK_STOPPED");
        r.result = Words("IDS_DOCK_RESULT_STOPPED").arg(e.done).arg(e.total);
        break;
    case Kind::Left:
        r.state = Words("IDS_DOCK_LEFT");
        break;
    }
    emit dataChanged(index(row, 0), index(row, kColumns - 1));
}

int DockListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

int DockListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumns;
}

QString DockListModel::Text(int row, Column column) const {
    if (row < 0 || size_t(row) >= m_rows.size())
        return {};
    const Row& r = m_rows[size_t(row)];
    switch (column) {
    case ColDeviceId:
        return r.deviceId.isEmpty() ? r.path : r.deviceId;
    case ColModel:
        return r.model;
    case ColState:
        return r.state;
    case ColProgress:
        return r.progress ? QStringLiteral("%1 / %2").arg(r.done).arg(r.total) : QString();
    case ColResult:
        return r.result;
    case kColumns:
        break;
    }
    return {};
}

QVariant DockListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || size_t(index.row()) >= m_rows.size())
        return {};
    if (role == Qt::DisplayRole || (role == Qt::ToolTipRole && index.column() == ColResult))
        return Text(index.row(), Column(index.column()));
    if (role == kPercentRole && index.column() == ColProgress) {
        const Row& r = m_rows[size_t(index.row())];
        if (!r.progress)
            return -1;
        return r.total ? int(r.done * 100 / r.total) : 100;
    }
    return {};
}

QVariant DockListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return m_titles.value(section);
    return {};
}
