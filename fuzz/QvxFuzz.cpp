// Fuzz target for the .qvx reader: any bytes as a catalogue file, read with the same hooks the
// open command uses (information texts, folder list, record rows, filters).
#include "FuzzSupport.h"
#include "app/LoadLanguage.h"
#include "catalogue/CatalogueRows.h"
#include "catalogue/RecordFilter.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzLanguage();
    static const QString path = FuzzScratch().filePath(QStringLiteral("input.qvx"));
    WriteFuzzFile(path, data, size);
    static const RecordListTexts texts = RecordListTexts::FromLanguage(theLanguage);
    // One image for every input: a new one each time would cost its megabytes of fresh pages.
    static const auto image = std::make_unique<CatalogueImage>();
    image->ResetImage();
    RecordTable table;
    ReadCatalogueRows(
        *image, path, texts, table,
        [&] {
            (void)image->GetModelName(), (void)image->GetMcuVersion();
            (void)image->GetSerialNumber(), (void)image->GetDeviceId();
            (void)image->GetLocalRadioId();
        },
        [&] {
            for (uint32_t slot : image->FolderListSlots())
                (void)image->GetFolderName(slot);
        });
    RecordFilter filter;
    filter.time = RecordFilter::TimeRange{20000101000000, 20991231235959};
    filter.sourceId = QStringLiteral("00000001");
    (void)ApplyRecordFilter(table, filter);
    return 0;
}
