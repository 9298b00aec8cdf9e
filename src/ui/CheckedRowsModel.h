#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <vector>

// A list of checkable rows without a widget per row: column 0 is the row number (counted from 1)
// with the row's check box, the next columns are the texts of a text table (RecordTable,
// LogTable). Rows arrive in batches from workers; every new row is checked.
template <typename Table> class CheckedRowsModel : public QAbstractTableModel {
  public:
    explicit CheckedRowsModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    // Titles of the columns, in order; creation stopped at the first empty title.
    void SetColumns(const QStringList& titles) {
        beginResetModel();
        m_titles = titles;
        endResetModel();
    }
    void Clear() {
        beginResetModel();
        m_rows.Clear();
        m_checked.clear();
        ClearExtra();
        endResetModel();
    }
    // Makes room for this many rows, so appending batches never moves what is there.
    void Reserve(size_t rows) {
        m_rows.Reserve(rows);
        m_checked.reserve(rows);
        ReserveExtra(rows);
    }
    void SetAllChecked(bool checked) {
        for (uint8_t& c : m_checked)
            std::atomic_ref<uint8_t>(c).store(checked ? 1 : 0, std::memory_order_relaxed);
        if (!m_checked.empty())
            emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::CheckStateRole});
    }
    bool IsChecked(int row) const { return m_checked[size_t(row)] != 0; }
    bool AnyChecked() const {
        return std::any_of(m_checked.begin(), m_checked.end(), [](uint8_t c) { return c != 0; });
    }
    // The tick of a row read on a worker thread while the window may change it (the rows
    // themselves stay put while a worker reads them).
    bool IsCheckedFromWorker(int row) const {
        return std::atomic_ref<uint8_t>(const_cast<uint8_t&>(m_checked[size_t(row)]))
                   .load(std::memory_order_relaxed) != 0;
    }
    const Table& Rows() const { return m_rows; }

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(m_rows.Size());
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(m_titles.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid())
            return {};
        const int row = index.row(), column = index.column();
        switch (role) {
        case Qt::DisplayRole:
            if (column == 0)
                return QString::number(row + 1);
            if (column <= Table::kColumns)
                return m_rows.Text(size_t(row), column - 1).toString();
            return {};
        case Qt::CheckStateRole:
            if (column == 0)
                return m_checked[size_t(row)] ? Qt::Checked : Qt::Unchecked;
            return {};
        case Qt::TextAlignmentRole:
            return int(Qt::AlignCenter);
        default:
            return {};
        }
    }
    bool setData(const QModelIndex& index, const QVariant& value, int role) override {
        if (!index.isValid() || index.column() != 0 || role != Qt::CheckStateRole)
            return false;
        std::atomic_ref<uint8_t>(m_checked[size_t(index.row())])
            .store(value.toInt() == Qt::Checked ? 1 : 0, std::memory_order_relaxed);
        emit dataChanged(index, index, {Qt::CheckStateRole});
        return true;
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section < m_titles.size())
            return m_titles[section];
        if (orientation == Qt::Horizontal && role == Qt::TextAlignmentRole)
            return int(Qt::AlignCenter);
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        if (index.column() == 0)
            f |= Qt::ItemIsUserCheckable;
        return f;
    }

  protected:
    // What a derived model keeps per row besides the texts and the check marks.
    virtual void ClearExtra() {}
    virtual void ReserveExtra(size_t) {}
    void AppendTableRows(const Table& rows) {
        if (rows.Empty())
            return;
        const int first = rowCount();
        beginInsertRows({}, first, first + int(rows.Size()) - 1);
        m_rows.AppendAll(rows);
        m_checked.resize(m_checked.size() + rows.Size(), 1);
        endInsertRows();
    }

    QStringList m_titles;

  private:
    Table m_rows;
    std::vector<uint8_t> m_checked;
};
