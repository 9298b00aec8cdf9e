#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <vector>

// The folder list: one row per folder with its check box, one centred column. Each row keeps
// the slot it was listed from, since two folders can carry the same name.
class FolderListModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    explicit FolderListModel(QObject* parent = nullptr);
    void SetTitle(const QString& title);
    // One name per row, every row checked; the slots the rows were listed from, when they come
    // from a folder index.
    void SetFolders(const QStringList& names, const std::vector<uint32_t>& folderSlots = {});
    // Checked; a note (a day a read did not finish) shows as the row's tooltip, in italics.
    void AppendFolder(const QString& name, uint32_t slot = 0, const QString& note = {});
    void SetAllChecked(bool checked);
    QStringList Names() const { return m_names; }
    // The slot a row was listed from (0 when it was listed without one).
    uint32_t Slot(int row) const { return m_slots[size_t(row)]; }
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
    std::vector<uint32_t> m_slots;
    std::vector<uint8_t> m_checked;
    QStringList m_notes;
};
