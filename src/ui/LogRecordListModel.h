#pragma once

#include "CheckedRowsModel.h"
#include "oplog/LogTable.h"

// The operation log's record list: column 0 is the row number with the row's check box,
// columns 1 to 14 the folder name and the thirteen record texts.
class LogRecordListModel : public CheckedRowsModel<LogTable> {
  public:
    explicit LogRecordListModel(QObject* parent = nullptr) : CheckedRowsModel(parent) {}
    void AppendRows(const LogTable& rows) { AppendTableRows(rows); }
};
