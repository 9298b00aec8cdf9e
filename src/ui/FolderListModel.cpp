#include "FolderListModel.h"

#include <QFont>

FolderListModel::FolderListModel(QObject* parent) : QAbstractTableModel(parent) {}

void FolderListModel::SetTitle(const QString& title) {
    m_title = title;
    emit headerDataChanged(Qt::Horizontal, 0, 0);
}

void FolderListModel::SetFolders(const QStringList& names,
                                 const std::vector<uint32_t>& folderSlots) {
    beginResetModel();
    m_names = names;
    m_slots = folderSlots;
    m_slots.resize(size_t(names.size()), 0);
    m_checked.assign(size_t(names.size()), 1);
    m_notes = QStringList(names.size(), QString());
    endResetModel();
}

void FolderListModel::AppendFolder(const QString& name, uint32_t slot, const QString& note) {
    const int row = int(m_names.size());
    beginInsertRows({}, row, row);
    m_names.append(name);
    m_notes.append(note);
    m_slots.push_back(slot);
    m_checked.push_back(1);
    endInsertRows();
}

void FolderListModel::SetAllChecked(bool checked) {
    std::fill(m_checked.begin(), m_checked.end(), checked ? 1 : 0);
    if (!m_names.isEmpty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::CheckStateRole});
}

int FolderListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_names.size());
}

int FolderListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 1;
}

QVariant FolderListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return m_names[index.row()];
    case Qt::CheckStateRole:
        return m_checked[size_t(index.row())] ? Qt::Checked : Qt::Unchecked;
    case Qt::TextAlignmentRole:
        return int(Qt::AlignCenter);
    case Qt::ToolTipRole:
        return m_notes.value(index.row()).isEmpty() ? QVariant() : m_notes.value(index.row());
    case Qt::FontRole:
        if (!m_notes.value(index.row()).isEmpty()) {
            QFont italic;
            italic.setItalic(true);
            return italic;
        }
        return {};
    default:
        return {};
    }
}

bool FolderListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::CheckStateRole)
        return false;
    m_checked[size_t(index.row())] = value.toInt() == Qt::Checked ? 1 : 0;
    emit dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

QVariant FolderListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && section == 0 && role == Qt::DisplayRole)
        return m_title;
    if (orientation == Qt::Horizontal && role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    return {};
}

Qt::ItemFlags FolderListModel::flags(const QModelIndex&) const {
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}
