// Writes seed inputs for the hostile-radio fuzz targets: a simulated radio of each model is
// connected and exported (or, with `log`, its operation log read) through a recorder that keeps
// every upload's bytes, so a seed is a well-formed radio the fuzzer can then bend.
// Usage: radio_fuzz_seed OUT_DIR [log]
#include "app/LoadLanguage.h"
#include "catalogue/Exporter.h"
#include "device/PublicUsb.h"
#include "device/RadioConnection.h"
#include "oplog/LogReader.h"
#include "sim/RadioBuilder.h"
#include "sim/SimulatedRadio.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <string>

namespace {

class Recorder : public DfuLibrary {
  public:
    explicit Recorder(DfuLibrary& radio) : m_radio(radio) {}
    std::vector<std::string> EnumerateDevices(int pass) override {
        return m_radio.EnumerateDevices(pass);
    }
    uint32_t Open(const char* path, Handle* handle) override { return m_radio.Open(path, handle); }
    uint32_t SelectCurrentConfiguration(Handle* h, int c, int i, int a) override {
        return m_radio.SelectCurrentConfiguration(h, c, i, a);
    }
    uint32_t Dnload(Handle* h, const uint8_t* b, uint32_t n, uint16_t block) override {
        return m_radio.Dnload(h, b, n, block);
    }
    uint32_t Upload(Handle* h, uint8_t* b, uint32_t n, uint16_t block) override {
        const uint32_t r = m_radio.Upload(h, b, n, block);
        bytes.append(reinterpret_cast<const char*>(b), qsizetype(n));
        return r;
    }
    uint32_t Getstatus(Handle* h, DfuStatus* s) override { return m_radio.Getstatus(h, s); }
    uint32_t Clrstatus(Handle* h) override { return m_radio.Clrstatus(h); }
    uint32_t Abort(Handle* h) override { return m_radio.Abort(h); }
    uint32_t Close(Handle* h) override { return m_radio.Close(h); }
    QByteArray bytes = QByteArray(2, '\0'); // an empty control part

  private:
    DfuLibrary& m_radio;
};

class NullSink : public ExportSink {
  public:
    void ClearRecords() override {}
    void AddRecord(const QString&, std::span<const uint8_t>) override {}
};

class NullLogSink : public LogSink {
  public:
    void AppendRecords(LogTable) override {}
};

// Seeds of operation logs: a few days, days of one name, and a chain that loops.
int WriteLogSeeds(const QString& outDir) {
    using Chain = RadioBuildOptions::LogChain;
    const struct {
        const char* name;
        int days, perDay, perName;
        Chain chain;
    } logs[] = {{"seed-log", 3, 6, 1, Chain::Whole},
                {"seed-log-same-name", 4, 3, 2, Chain::Whole},
                {"seed-log-loop", 2, 4, 1, Chain::Loops}};
    for (const auto& l : logs) {
        RadioBuildOptions o;
        o.model = RadioBuildOptions::Model::Dmr4;
        o.folders = l.days;
        o.recordings = 1;
        o.logRecordsPerDay = l.perDay;
        o.logSlotsPerName = l.perName;
        o.logChain = l.chain;
        SimRadioImage image;
        if (!BuildRadioImage(o, image, nullptr))
            return 1;
        SimulatedRadio radio(std::move(image));
        Recorder recorder(radio);
        CPublicUsb usb(recorder);
        usb.SetSleep([](uint32_t) {});
        LogImage log;
        if (ConnectLogRadio(usb, log, "1", {}) != ConnectResult::Ok)
            return 1;
        std::vector<LogFolderRow> folders;
        for (uint32_t slot : log.FolderListSlots())
            folders.push_back({log.GetFolderName(slot), true, slot});
        QTemporaryDir home;
        NullLogSink sink;
        uint32_t asked = 0;
        // The looping day would record 4096 reads; a few hundred records make a seed.
        LogReader reader(usb, log, sink, theLanguage, [&] { return ++asked > 200; });
        reader.ReadLog(home.path(), folders);
        QFile out(QDir(outDir).filePath(QString::fromLatin1(l.name)));
        if (!out.open(QIODevice::WriteOnly) || out.write(recorder.bytes) != recorder.bytes.size())
            return 1;
        std::printf("%s: %lld bytes\n", l.name, static_cast<long long>(recorder.bytes.size()));
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 && !(argc == 3 && std::string(argv[2]) == "log")) {
        std::fputs("usage: radio_fuzz_seed OUT_DIR [log]\n", stderr);
        return 2;
    }
    if (argc == 3) {
        QDir().mkpath(QString::fromLocal8Bit(argv[1]));
        return WriteLogSeeds(QString::fromLocal8Bit(argv[1]));
    }
    using Model = RadioBuildOptions::Model;
    const struct {
        const char* name;
        Model model;
    } models[] = {{"seed-dmr0", Model::Dmr0},
                  {"seed-dmr2", Model::Dmr2},
                  {"seed-dmr3", Model::Dmr3},
                  {"seed-dpmr0", Model::Dpmr0}};
    QDir().mkpath(QString::fromLocal8Bit(argv[1]));
    for (const auto& m : models) {
        RadioBuildOptions o;
        o.model = m.model;
        o.folders = 2;
        o.recordings = 2;
        o.recordingBytes = 1500;
        SimRadioImage image;
        if (!BuildRadioImage(o, image, nullptr))
            return 1;
        SimulatedRadio radio(std::move(image));
        Recorder recorder(radio);
        CPublicUsb usb(recorder);
        usb.SetSleep([](uint32_t) {});
        CatalogueImage catalogue;
        catalogue.ResetImage();
        if (ConnectRadio(usb, catalogue.m_radioInfo, catalogue.m_folderIndex,
                         catalogue.m_clusterTable,
                         {RadioCommand::kRecordingArea, "1", {}}) != ConnectResult::Ok)
            return 1;
        std::vector<ExportFolder> folders;
        for (uint32_t slot : catalogue.FolderListSlots())
            folders.push_back({slot, true});
        QTemporaryDir home;
        NullSink sink;
        Exporter exporter(usb, catalogue, sink, [] { return false; });
        if (exporter.ExportRecordings(home.path(), folders) != ExportResult::Done)
            return 1;
        QFile out(QDir(QString::fromLocal8Bit(argv[1])).filePath(QString::fromLatin1(m.name)));
        if (!out.open(QIODevice::WriteOnly) || out.write(recorder.bytes) != recorder.bytes.size())
            return 1;
        std::printf("%s: %lld bytes\n", m.name, static_cast<long long>(recorder.bytes.size()));
    }
    return 0;
}
