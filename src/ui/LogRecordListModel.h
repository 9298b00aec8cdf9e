#pragma once

#include "CheckedRowsModel.h"
#include "oplog/LogTable.h"
#include "oplog/OperationRecordText.h"

#include <algorithm>

// The operation log's record list: column 0 is the row number with the row's check box,
// columns 1 to 14 the folder name and the thirteen record texts.
class LogRecordListModel : public CheckedRowsModel<LogTable> {
  public:
    explicit LogRecordListModel(QObject* parent = nullptr) : CheckedRowsModel(parent) {}
    void AppendRows(const LogTable& rows) { AppendTableRows(rows); }

    // The three times show as the report writes them; the stored digits (what the filters, the
    // files and any order by them use) stay as they are.
    QVariant data(const QModelIndex& index, int role) const override {
        if (role == Qt::DisplayRole && index.isValid() && IsTimeColumn(index.column())) {
            const QString stored = Rows().Text(size_t(index.row()), index.column() - 1).toString();
            // A text of a hand-edited file that is no time shows as it is.
            if (IsTime(stored))
                return OperationRecordText::DisplayTime(stored);
            return stored;
        }
        return CheckedRowsModel::data(index, role);
    }

  private:
    static bool IsTime(const QString& text) {
        return text.size() == 14 &&
               std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
    }
    static bool IsTimeColumn(int column) {
        return column == 1 + LogTable::ColRtcTime || column == 1 + LogTable::ColGpsTime ||
               column == 1 + LogTable::ColOldRtcTime;
    }
};
