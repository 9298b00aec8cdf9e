#pragma once

#include "CheckedRowsModel.h"
#include "RowTextColumn.h"
#include "archive/ArchiveStore.h"
#include "catalogue/CatalogueRows.h"
#include "catalogue/TextTable.h"


// Rows of the archive window: the radio's device ID, then the record list's eight texts, then
// where the file is and the radio's family (not shown).
class ArchiveTable : public TextTable<11> {
  public:
    enum Column { ColRadio, ColFirstRecord, ColPath = 9, ColFamily = 10 };
};

// The archive window's list: a search's rows in time order, read a page at a time as the view
// scrolls (a million rows cost what has been scrolled through, never the whole result). Column
// 0 is the row number with its check box, 1 the radio, 2 to 9 the record list's texts, then the
// play status, the converted state and the "show file" link as in the main window.
class ArchiveListModel : public CheckedRowsModel<ArchiveTable> {
    Q_OBJECT
  public:
    static constexpr int kPage = 500;
    static constexpr int kStatusColumn = 10;
    static constexpr int kConvertedColumn = 11;
    static constexpr int kViewColumn = 12;
    static constexpr int kTimeColumn = 1 + ArchiveTable::ColFirstRecord + RecordTable::ColTimeName;

    explicit ArchiveListModel(QObject* parent = nullptr);

    void SetTexts(const RecordListTexts& texts, const QString& converted,
                  const QString& notConverted, const QString& viewPath);
    void SetProgramDir(const QString& dir) { m_programDir = dir; }

    // A new search: the rows so far go, the first page is read now. False with the reason when
    // the archive could not be read.
    bool Search(ArchiveStore* store, const ArchiveFilter& filter, QString* error);

    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    // What a row's playback or conversion needs: its recording file and its WAV file.
    QString RecordingPath(int row) const;
    QString WavPath(int row) const;
    QString DeviceId(int row) const;
    bool IsDpmr(int row) const;
    // The record list's eight texts of a row, as playback and conversion take them.
    RecordTable::Row RecordRow(int row) const;

    void SetStatus(int row, const QString& text);
    void ClearStatuses();
    void SetConvertedText(int row, const QString& text);
    void UpdateConvertedState(int row, bool converted);
    bool IsConverted(int row) const { return m_converted[size_t(row)] != 0; }

    QVariant data(const QModelIndex& index, int role) const override;

  signals:
    // A page could not be read while scrolling.
    void fetchFailed(const QString& reason);

  protected:
    void ClearExtra() override;

  private:
    bool ReadPage(QString* error);

    ArchiveStore* m_store = nullptr;
    ArchiveFilter m_filter;
    std::optional<ArchiveCursor> m_after;
    bool m_more = false;
    QString m_programDir;
    RecordListTexts m_texts;
    std::vector<uint8_t> m_converted;
    RowTextColumn m_status{*this, kStatusColumn};
    // A passing text in place of the converted mark, while a row is decoded.
    RowTextColumn m_convertedOverride{*this, kConvertedColumn};
    QString m_convertedText, m_notConvertedText, m_viewPathText;
};
