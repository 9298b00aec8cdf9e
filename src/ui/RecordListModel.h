#pragma once

#include "CheckedRowsModel.h"
#include "RowTextColumn.h"
#include "catalogue/RecordTable.h"

#include <QStringList>
#include <vector>

// The record list: one row per recording. Columns 1 to 8 come from a RecordTable; column 0 is
// the row number with the row's check box; column 9 the play status; with twelve columns, 10 is
// the converted state and 11 the "show file" link, drawn black when converted, light grey
// otherwise.
class RecordListModel : public CheckedRowsModel<RecordTable> {
    Q_OBJECT
  public:
    static constexpr int kTimeColumn = 1 + RecordTable::ColTimeName;
    static constexpr int kStatusColumn = 9;
    static constexpr int kConvertedColumn = 10;
    static constexpr int kViewColumn = 11;

    explicit RecordListModel(QObject* parent = nullptr);

    // Texts of the converted marks ("IDS_PROMPT_CONVERTED", "IDS_PROMPT_NOTCONVERTED",
    // "IDS_PROMPT_VIEWPATH"); the marks are shown only with twelve columns.
    void SetConvertedTexts(const QString& converted, const QString& notConverted,
                           const QString& viewPath);

    // Appends rows, each checked; converted holds one flag per row (or is empty).
    void AppendRows(const RecordTable& rows, const std::vector<uint8_t>& converted);
    void SetStatus(int row, const QString& text);
    void ClearStatuses();
    // A passing text in the converted column (while a row is decoded), until the next update.
    void SetConvertedText(int row, const QString& text);
    void UpdateConvertedState(int row, bool converted);
    bool IsConverted(int row) const;
    bool HasConvertedColumns() const { return m_titles.size() > kViewColumn; }

    QVariant data(const QModelIndex& index, int role) const override;

  protected:
    void ClearExtra() override;
    void ReserveExtra(size_t rows) override { m_converted.reserve(rows); }

  private:
    std::vector<uint8_t> m_converted;
    RowTextColumn m_status{*this, kStatusColumn};
    // A passing text in place of the converted mark, while a row is decoded.
    RowTextColumn m_convertedOverride{*this, kConvertedColumn};
    QString m_convertedText, m_notConvertedText, m_viewPathText;
};
