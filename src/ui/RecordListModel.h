#pragma once

#include "catalogue/RecordTable.h"

#include <QAbstractTableModel>
#include <QStringList>
#include <unordered_map>
#include <vector>

// The record list: one row per recording. Columns 1 to 8 come from a RecordTable; column 0 is
// the row number with the row's check box; column 9 the play status; with twelve columns, 10 is
// the converted state and 11 the "show file" link, drawn black when converted, light grey
// otherwise.
class RecordListModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    static constexpr int kStatusColumn = 9;
    static constexpr int kConvertedColumn = 10;
    static constexpr int kViewColumn = 11;

    explicit RecordListModel(QObject* parent = nullptr);

    // Titles of the columns, in order; creation stopped at the first empty title.
    void SetColumns(const QStringList& titles);
    // Texts of the converted marks ("IDS_PROMPT_CONVERTED", "IDS_PROMPT_NOTCONVERTED",
    // "IDS_PROMPT_VIEWPATH"); the marks are shown only with twelve columns.
    void SetConvertedTexts(const QString& converted, const QString& notConverted,
                           const QString& viewPath);

    void Clear();
    // Makes room for this many rows, so appending batches never moves what is there.
    void Reserve(size_t rows);
    // Appends rows, each checked; converted holds one flag per row (or is empty).
    void AppendRows(const RecordTable& rows, const std::vector<uint8_t>& converted);
    void SetAllChecked(bool checked);
    bool IsChecked(int row) const { return m_checked[size_t(row)] != 0; }
    void SetStatus(int row, const QString& text);
    void UpdateConvertedState(int row, bool converted);
    bool IsConverted(int row) const;
    bool HasConvertedColumns() const { return m_titles.size() > kViewColumn; }

    const RecordTable& Rows() const { return m_rows; }
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  private:
    QStringList m_titles;
    RecordTable m_rows;
    std::vector<uint8_t> m_checked;
    std::vector<uint8_t> m_converted;
    std::unordered_map<int, QString> m_status;
    QString m_convertedText, m_notConvertedText, m_viewPathText;
};
