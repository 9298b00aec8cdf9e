#pragma once

#include "dock/DockEvent.h"

#include <QAbstractTableModel>
#include <QStringList>
#include <vector>

// The docking window's rows: one per radio the station has told of, in the order they came,
// with its device ID, model, state, progress and the last result.
class DockListModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum Column { ColDeviceId, ColModel, ColState, ColProgress, ColResult, kColumns };
    // The progress as a number from 0 to 100 (Qt::UserRole of the progress column), -1 for none.
    static constexpr int kPercentRole = Qt::UserRole;

    explicit DockListModel(QObject* parent = nullptr);

    // Column titles; the texts of the states and results come from the language in use.
    void SetTitles(const QStringList& titles) { m_titles = titles; }
    void Apply(const DockEvent& event);
    void Clear();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // For tests and the status line: the row of a device path, or -1.
    int RowOf(const QString& path) const;
    QString Text(int row, Column column) const;

  private:
    struct Row {
        QString path = {}, deviceId = {}, model = {}, state = {}, result = {};
        uint64_t done = 0, total = 0;
        bool progress = false;
    };
    QStringList m_titles;
    std::vector<Row> m_rows;
};
