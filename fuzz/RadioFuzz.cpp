// Fuzz target for a hostile radio: a DFU library whose every answer (open, transfer results,
// status, information items, area layouts, index, table, catalogue and audio blocks) comes from
// the input, driving a connection and an export into a scratch directory. The catalogue the
// export writes is read back: every recording it lists must have its file.
#include "FuzzSupport.h"
#include "catalogue/Exporter.h"
#include "catalogue/SafeName.h"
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

// The input is a control part and a data part: two bytes give the control part's length. Each
// library call takes one control byte (0xFF: the call fails; for a status request the byte is
// the device state, 2 being idle) and each upload takes its bytes from the data part. Once a
// part runs out, calls succeed, the device is idle and uploads read as erased flash (0xFF).
class FuzzedRadio : public DfuLibrary {
  public:
    FuzzedRadio(const uint8_t* data, size_t size) {
        const size_t controlSize =
            size >= 2 ? std::min<size_t>(data[0] | (data[1] << 8), size - 2) : 0;
        m_control = {data + 2, controlSize};
        m_data = size >= 2 ? std::span(data + 2 + controlSize, size - 2 - controlSize)
                           : std::span<const uint8_t>();
    }

    std::vector<std::string> EnumerateDevices(int pass) override {
        return pass == 0 ? std::vector<std::string>{"fuzz"} : std::vector<std::string>{};
    }
    uint32_t Open(const char*, Handle* handle) override {
        *handle = this;
        return Result();
    }
    uint32_t SelectCurrentConfiguration(Handle*, int, int, int) override { return Result(); }
    uint32_t Dnload(Handle*, const uint8_t*, uint32_t, uint16_t) override { return Transfer(); }
    uint32_t Upload(Handle*, uint8_t* buffer, uint32_t count, uint16_t) override {
        const size_t n = std::min<size_t>(count, m_data.size());
        if (n > 0)
            std::memcpy(buffer, m_data.data(), n);
        std::memset(buffer + n, 0xFF, count - n);
        m_data = m_data.subspan(n);
        return Transfer();
    }
    uint32_t Getstatus(Handle*, DfuStatus* status) override {
        status->bStatus = 0;
        status->bState = m_control.empty() ? kStateIdle : Control();
        status->bwPollTimeout[0] = 1; // asks for a sleep, which the harness does not do
        return kSuccess;
    }
    uint32_t Clrstatus(Handle*) override { return kSuccess; }
    uint32_t Abort(Handle*) override { return kSuccess; }
    uint32_t Close(Handle*) override { return kSuccess; }

  private:
    uint8_t Control() {
        const uint8_t c = m_control.front();
        m_control = m_control.subspan(1);
        return c;
    }
    uint32_t Result() { return !m_control.empty() && Control() == 0xFF ? kFailure : kSuccess; }
    // A radio that keeps answering forever is cut off, as an unplugged one would be; this
    // bounds one input's work, not the program's.
    uint32_t Transfer() { return ++m_transfers > 4096 ? kFailure : Result(); }

    std::span<const uint8_t> m_control, m_data;
    uint64_t m_transfers = 0;
};

class NullSink : public ExportSink {
  public:
    void ClearRecords() override {}
    void AddRecord(const QString&, std::span<const uint8_t>) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzLanguage();
    const QString home = FuzzScratch().filePath(QStringLiteral("radio-home"));
    QDir(home).removeRecursively();
    QDir().mkpath(home);

    FuzzedRadio radio(data, size);
    CPublicUsb usb(radio);
    usb.SetSleep([](uint32_t) {});
    auto image = std::make_unique<CatalogueImage>();
    image->ResetImage();
    ConnectRequest request;
    request.passwordSetting = QStringLiteral("1");
    request.askPassword = [] { return std::optional<QString>(QStringLiteral("12345678")); };
    if (ConnectRadio(usb, image->m_radioInfo, image->m_folderIndex, image->m_clusterTable,
                     request) != ConnectResult::Ok)
        return 0;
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
    auto back = std::make_unique<CatalogueImage>();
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
