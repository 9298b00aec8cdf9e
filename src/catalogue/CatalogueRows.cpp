/*
 * Turns a .qvx catalogue into rows for the record list. OpenCatalogue first judges the file, then
 * lets CatalogueImage::ReadCatalogueFile drive three hooks that hand what has been read to a
 * CatalogueRowSink. The first hook builds the decoder that the per-entry hook uses, so the
 * information block has to arrive before the first entry. MakeRecordRow does the work for a single
 * header, and ReadCatalogueRows is the same path with a sink that appends to a RecordTable.
 */
#include "CatalogueRows.h"

#include "WavPaths.h"
#include "app/LoadLanguage.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <optional>

// Both tables are filled for the full range of a byte, so Direction() and CallType(), which mask
// their index with 0xFF, find an entry for whatever a header holds.
RecordListTexts RecordListTexts::FromLanguage(const CLoadLanguage& language) {
    RecordListTexts texts;
    for (int i = 0; i < 256; ++i) {
        texts.directions[size_t(i)] = language.GetIndexedText(QStringLiteral("RXTX"), i);
        texts.callTypes[size_t(i)] = language.GetIndexedText(QStringLiteral("CallType"), i);
    }
    return texts;
}

// The header needs at least 62 bytes, because byte 61 is read directly. On false the row is
// untouched; on true all eight columns are overwritten, so a caller may reuse one row object.
bool MakeRecordRow(const RecordDecoder& decoder, std::span<const uint8_t> header,
                   const QString& folderName, const RecordListTexts& texts, RecordTable::Row& row,
                   uint32_t copy) {
    QString timeName = decoder.GetTimeName(header);
    if (timeName.isEmpty())
        return false;
    timeName = RecordingFileName(timeName, copy);
    row[RecordTable::ColFolder] = folderName;
    row[RecordTable::ColText] = decoder.GetRecordText(header);
    row[RecordTable::ColTimeName] = std::move(timeName);
    row[RecordTable::ColDuration] = decoder.GetDurationText(header);
    row[RecordTable::ColDirection] = texts.Direction(header[61]);
    row[RecordTable::ColCallType] = texts.CallType(decoder.GetCallType(header));
    row[RecordTable::ColDestination] = decoder.GetDestinationId(header);
    row[RecordTable::ColSource] = decoder.GetSourceId(header);
    return true;
}

namespace {

// The radio fills the information block up to here; the rest stays as the block was cleared.
constexpr qsizetype kRadioFieldsEnd = 140;

} // namespace

bool IsCatalogueFile(const QString& path) {
    QFile file(path);
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(qsizetype(CatalogueImage::kInfoSize));
    if (head.size() < qsizetype(CatalogueImage::kInfoSize))
        return false;
    // With a 1024-byte block, the 884 bytes from offset 140 on must all be 0xFF; a single 0x00 at
    // offset 500 is enough to refuse the file. The cast matters where char is signed: 0xFF would
    // otherwise compare as -1.
    return std::all_of(head.begin() + kRadioFieldsEnd, head.end(),
                       [](char c) { return uint8_t(c) == 0xFF; });
}

CatalogueOpen OpenCatalogue(CatalogueImage& image, const QString& path,
                            const RecordListTexts& texts, CatalogueRowSink& sink,
                            const std::function<bool()>& stop) {
    // Only a file that can be read is judged; one that cannot is left to the reader, which
    // treats it as the catalogue reader always has.
    if (const QFileInfo info(path); info.isFile() && info.isReadable() && !IsCatalogueFile(path))
        return CatalogueOpen::NotACatalogue;
    // Empty until afterInfo runs, since a decoder is made from the information block that is only
    // then in the image.
    std::optional<RecordDecoder> decoder;
    RecordTable::Row row;
    bool stopped = false;
    CatalogueImage::ReadHooks hooks;
    hooks.afterInfo = [&] {
        decoder.emplace(image.m_radioInfo);
        sink.Information({image.GetModelName(), image.GetMcuVersion(), image.GetSerialNumber(),
                          image.GetDeviceId(), image.GetLocalRadioId()});
    };
    hooks.afterIndex = [&] {
        const std::vector<uint32_t> folderSlots = image.FolderListSlots();
        QStringList names;
        for (uint32_t slot : folderSlots)
            names << image.GetFolderName(slot);
        sink.Folders(names, folderSlots,
                     CatalogueImage::EntryCount(uint64_t(QFileInfo(path).size()),
                                                image.GetModelParameters().indexBytes));
    };
    hooks.perEntry = [&](const QString& folder) {
        if (MakeRecordRow(*decoder, image.Header(), folder, texts, row, image.m_nEntryCopy))
            sink.Row(row);
        // Asked even when the header gave no row. The answer is kept because ReadCatalogueFile
        // reports only whether the file opened; an empty stop function never stops the reading.
        stopped = stop && stop();
        return stopped;
    };
    if (!image.ReadCatalogueFile(path, hooks))
        return CatalogueOpen::NotOpened;
    return stopped ? CatalogueOpen::Stopped : CatalogueOpen::Opened;
}

namespace {

class TableSink : public CatalogueRowSink {
  public:
    TableSink(RecordTable& rows, const std::function<void()>& afterInfo,
              const std::function<void()>& afterIndex)
        : m_rows(rows), m_afterInfo(afterInfo), m_afterIndex(afterIndex) {}
    void Information(const QStringList&) override {
        if (m_afterInfo)
            m_afterInfo();
    }
    void Folders(const QStringList&, const std::vector<uint32_t>&, uint64_t) override {
        if (m_afterIndex)
            m_afterIndex();
    }
    void Row(const RecordTable::Row& row) override { m_rows.Append(row); }

  private:
    RecordTable& m_rows;
    // Held by reference, so the caller's function objects must outlive the sink; ReadCatalogueRows
    // uses it only within its own call.
    const std::function<void()>& m_afterInfo;
    const std::function<void()>& m_afterIndex;
};

} // namespace

bool ReadCatalogueRows(CatalogueImage& image, const QString& path, const RecordListTexts& texts,
                       RecordTable& rows, const std::function<void()>& afterInfo,
                       const std::function<void()>& afterIndex) {
    TableSink sink(rows, afterInfo, afterIndex);
    // A file refused as no catalogue also gives true, with no rows added and neither callback run.
    return OpenCatalogue(image, path, texts, sink) != CatalogueOpen::NotOpened;
}
