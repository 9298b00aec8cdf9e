#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <vector>

// The folder list: one row per folder with its check box, one centred column.
class FolderListModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    explicit FolderListModel(QObject* parent = nullptr);
    void SetTitle(const QString& title);
    void SetFolders(const QStringList& names); // every row checked
    void AppendFolder(const QString& name);    // checked
    void SetAllChecked(bool checked);
    QStringList Names() const { return m_names; }
    bool IsChecked(int row) const { return m_checked[size_t(row)] != 0; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  private:
    QString m_title;
    QStringList m_names;
    std::vector<uint8_t> m_checked;
};
