#pragma once

#include <QAbstractItemModel>
#include <QString>
#include <unordered_map>

// Texts a list model shows in one of its columns for some rows only, such as what a playback or
// a conversion says of the row it has reached; the other rows keep what the model shows there.
class RowTextColumn {
  public:
    RowTextColumn(QAbstractItemModel& model, int column) : m_model(model), m_column(column) {}

    // Sets a row's text and redraws that cell.
    void Set(int row, const QString& text) {
        m_texts[row] = text;
        const QModelIndex cell = m_model.index(row, m_column);
        emit m_model.dataChanged(cell, cell);
    }
    // Removes every text and redraws the column, when there was any.
    void Clear() {
        if (m_texts.empty())
            return;
        m_texts.clear();
        emit m_model.dataChanged(m_model.index(0, m_column),
                                 m_model.index(m_model.rowCount() - 1, m_column));
    }
    // Without redrawing: for a model reset, or a row the caller redraws itself.
    void Forget() { m_texts.clear(); }
    void Forget(int row) { m_texts.erase(row); }

    // The row's text, or null when it has none.
    const QString* Find(int row) const {
        const auto it = m_texts.find(row);
        return it == m_texts.end() ? nullptr : &it->second;
    }
    QString Text(int row) const {
        const QString* text = Find(row);
        return text ? *text : QString();
    }

  private:
    QAbstractItemModel& m_model;
    int m_column;
    std::unordered_map<int, QString> m_texts;
};
