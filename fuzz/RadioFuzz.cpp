// Fuzz target for a hostile radio: a DFU library whose every answer (open, transfer results,
// status, information items, area layouts, index, table, catalogue and audio blocks) comes from
// the input, driving a connection and an export into a scratch directory. The catalogue the
// export writes is read back: every recording it lists must have its file.
#include "FuzzSupport.h"
#include "FuzzedRadio.h"
#include "app/SafeName.h"
#include "catalogue/Exporter.h"
#include "device/DfuLibrary.h"
#include "device/PublicUsb.h"
#include "device/RadioConnection.h"

#include <QFileInfo>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

class NullSink : public ExportSink {
  public:
    void ClearRecords() override {}
    void AddRecord(const QString&, std::span<const uint8_t>) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzLanguage();
    static FuzzHome scratch(QStringLiteral("radio-home"));
    const QString home = scratch.Fresh();

    FuzzedRadio radio(data, size);
    CPublicUsb usb(radio);
    usb.SetSleep([](uint32_t) {});
    // One image each for every input: new ones would cost their megabytes of fresh pages.
    static const auto image = std::make_unique<CatalogueImage>();
    image->ResetImage();
    ConnectRequest request;
    request.passwordSetting = QStringLiteral("1");
    request.askPassword = [] { return std::optional<QString>(QStringLiteral("12345678")); };
    if (ConnectRadio(usb, image->m_radioInfo, image->m_folderIndex, image->m_clusterTable,
                     request) != ConnectResult::Ok)
        return 0;
    scratch.MayWrite();
    (void)image->GetModelName(), (void)image->GetSerialNumber(), (void)image->GetLocalRadioId();

    std::vector<ExportFolder> folders;
    bool checked = true;
    for (uint32_t slot : image->FolderListSlots()) {
        folders.push_back({slot, checked});
        checked = !checked || folders.size() < 3; // leaves some out once there are several
    }
    NullSink sink;
    Exporter exporter(usb, *image, sink, [] { return false; });
    exporter.ExportRecordings(home, folders);

    // Whatever happened, every recording the catalogue lists is there.
    const QString qvx =
        QDir(exporter.ExportDir()).filePath(SafePathComponent(image->GetDeviceId()) + ".qvx");
    static const auto back = std::make_unique<CatalogueImage>();
    back->ResetImage();
    CatalogueImage::ReadHooks hooks;
    hooks.perEntry = [&](const QString& folder) {
        const QString file = QDir(exporter.ExportDir())
                                 .filePath(SafePathComponent(folder) + QLatin1Char('/') +
                                           SafePathComponent(back->GetTimeName()));
        if (!QFileInfo(file).isFile() || QFileInfo(file).size() < 64)
            __builtin_trap();
        return false;
    };
    if (!exporter.ExportDir().isEmpty() && QFileInfo::exists(qvx))
        back->ReadCatalogueFile(qvx, hooks);
    return 0;
}
