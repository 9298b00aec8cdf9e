#pragma once

#include "RowTextColumn.h"

#include <QAbstractItemModel>
#include <QVariant>
#include <cstdint>
#include <vector>

// Whether each row of a record list has its WAV file, as the list shows it: the converted mark
// (or a passing text while the row is decoded) and the "show file" link, drawn black when the
// file is there, light grey otherwise.
class ConvertedMarks {
  public:
    ConvertedMarks(QAbstractItemModel& model, int convertedColumn, int viewColumn)
        : m_model(model), m_convertedColumn(convertedColumn), m_viewColumn(viewColumn),
          m_passing(model, convertedColumn) {}

    void SetTexts(const QString& converted, const QString& notConverted, const QString& viewPath) {
        m_convertedText = converted;
        m_notConvertedText = notConverted;
        m_viewPathText = viewPath;
    }
    // Without redrawing, for a model reset.
    void Forget() {
        m_converted.clear();
        m_passing.Forget();
    }
    void Reserve(size_t rows) { m_converted.reserve(rows); }
    void Append(uint8_t converted) { m_converted.push_back(converted); }

    void SetPassingText(int row, const QString& text) { m_passing.Set(row, text); }
    // The row's state once its decoding has ended; the passing text goes.
    void Update(int row, bool converted) {
        m_passing.Forget(row);
        m_converted[size_t(row)] = converted ? 1 : 0;
        emit m_model.dataChanged(m_model.index(row, m_convertedColumn),
                                 m_model.index(row, m_viewColumn));
    }
    bool IsConverted(int row) const { return m_converted[size_t(row)] != 0; }

    // The text or colour of the two columns; null for any other cell or role.
    QVariant Data(int row, int column, int role) const;

  private:
    QAbstractItemModel& m_model;
    int m_convertedColumn, m_viewColumn;
    std::vector<uint8_t> m_converted;
    RowTextColumn m_passing;
    QString m_convertedText, m_notConvertedText, m_viewPathText;
};
