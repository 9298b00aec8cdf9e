#include "RadioBuilder.h"

#include "catalogue/FolderSlot.h"
#include "catalogue/RadioInfo.h"
#include "device/Bytes.h"
#include "oplog/LogImage.h"

#include <QDate>
#include <array>
#include <cmath>
#include <cstring>

namespace {

using Model = RadioBuildOptions::Model;

struct ModelInfo {
    bool dpmr;
    uint8_t type;
    const char* name;
};

ModelInfo Describe(Model m) {
    switch (m) {
    case Model::Dmr0:
        return {false, 0, "QV-D100"};
    case Model::Dmr1:
        return {false, 1, "QV-D150"};
    case Model::Dmr2:
        return {false, 2, "QV-D200"};
    case Model::Dmr3:
        return {false, 3, "QV-D300"};
    case Model::Dmr4:
        return {false, 4, "QV-D400 GPS"};
    case Model::Dpmr0:
        return {true, 0, "QV-P100"};
    }
    return {false, 0, "QV"};
}

void PutUtf16(std::span<uint8_t> b, size_t at, const QString& text, size_t maxUnits) {
    const size_t n = std::min(maxUnits, size_t(text.size()));
    for (size_t i = 0; i < n; ++i)
        WriteU16(b, at + 2 * i, text[qsizetype(i)].unicode());
    if (n < maxUnits)
        WriteU16(b, at + 2 * n, 0);
}

uint16_t PackDate(int year, int month, int day) {
    return uint16_t(((year - 2000) << 9) | (month << 5) | day);
}

// Folder n holds the n-th day from 1 May 2024, so every folder has a name of its own.
QDate FolderDay(int folder) {
    return QDate(2024, 5, 1).addDays(folder);
}

uint16_t PackDay(int folder) {
    const QDate day = FolderDay(folder);
    return PackDate(day.year(), day.month(), day.day());
}

uint16_t PackTime(int hour, int minute) {
    return uint16_t((hour << 11) | (minute << 5));
}

// Hands out clusters in an order that makes chains jump: odd numbers first, then even ones.
class ClusterAllocator {
  public:
    explicit ClusterAllocator(uint32_t clusters) : m_clusters(clusters) {}
    std::optional<uint32_t> Next() {
        if (m_next > m_clusters) {
            if (m_even)
                return std::nullopt;
            m_even = true;
            m_next = 2;
            if (m_next > m_clusters)
                return std::nullopt;
        }
        const uint32_t c = m_next;
        m_next += 2;
        return c;
    }

  private:
    uint32_t m_clusters;
    uint32_t m_next = 1;
    bool m_even = false;
};

class Table {
  public:
    Table(uint32_t entries, uint32_t width)
        : m_width(width), m_bytes(size_t(entries) * width, 0xFF) {}
    void Set(uint32_t entry, uint32_t value) {
        if (m_width == 4)
            WriteU32(m_bytes, size_t(entry) * 4, value);
        else
            WriteU16(m_bytes, size_t(entry) * 2, uint16_t(value));
    }
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }

  private:
    uint32_t m_width;
    std::vector<uint8_t> m_bytes;
};

std::array<uint8_t, 64> MakeHeader(bool dpmr, uint32_t start, uint32_t length, int folder,
                                   int index, uint32_t serial) {
    std::array<uint8_t, 64> h;
    h.fill(0);
    WriteU32(h, 0, start);
    WriteU32(h, 4, length);
    if (index % 3 == 0)
        WriteU16(h, 8, 0xFFFF); // no text
    else
        PutUtf16(h, 8,
                 index % 3 == 1 ? QStringLiteral("Call %1").arg(serial)
                                : QStringLiteral("巡逻 %1").arg(serial),
                 16);
    const int callType = index % 3;
    if (dpmr) {
        const uint32_t dest = 0x0123400u + uint32_t(index % 5);
        WriteU32(h, 44,
                 (uint32_t(callType) << 4) | ((dest >> 24) & 0x0F) | (((dest >> 16) & 0xFF) << 8) |
                     (((dest >> 8) & 0xFF) << 16) | ((dest & 0xFF) << 24));
        const uint32_t src = 0x0456700u + uint32_t(folder);
        WriteU32(h, 48,
                 ((src >> 24) & 0x0F) | (((src >> 16) & 0xFF) << 8) | (((src >> 8) & 0xFF) << 16) |
                     ((src & 0xFF) << 24));
    } else {
        WriteU32(h, 44,
                 (callType == 1 ? 100u + uint32_t(index % 4) : 12345u + uint32_t(index % 7)) |
                     (uint32_t(callType) << 24));
        WriteU32(h, 48, 2000u + uint32_t(folder * 10 + index % 5));
    }
    const int minutes = 8 * 60 + index * 7;
    WriteU16(h, 56, PackTime((minutes / 60) % 24, minutes % 60));
    WriteU16(h, 58, PackDay(folder));
    h[60] = uint8_t((index * 13) % 60);
    h[61] = uint8_t(index % 2);
    return h;
}

uint32_t RecordingLength(const RadioBuildOptions& o, uint32_t serial) {
    if (o.recordingBytes)
        return o.recordingBytes;
    return 27u * 50u * (2u + serial % 9u) + (serial % 4) * 13u; // a few seconds of DMR speech
}

void WriteSlot(std::vector<uint8_t>& index, int slot, uint32_t first, int folder, uint32_t count) {
    std::span<uint8_t> s(index.data() + size_t(slot) * FolderSlot::kSize, FolderSlot::kSize);
    std::fill(s.begin(), s.end(), 0x00);
    WriteU32(s, FolderSlot::kFirstClusterAt, first);
    WriteU16(s, FolderSlot::kDateAt, PackDay(folder));
    WriteU32(s, FolderSlot::kRecordCountAt, count);
    WriteU16(s, FolderSlot::kOrderKeyAt, uint16_t(folder + 1));
    PutUtf16(s, FolderSlot::kNameAt, FolderDay(folder).toString(QStringLiteral("yyyyMMdd")),
             FolderSlot::kNameUnits);
}

bool BuildArea(const RadioBuildOptions& o, const RadioInfo::ModelParameters& p,
               SimRadioImage& image, QString* error) {
    const uint32_t catBytes = p.catalogueKiB * 1024;
    const uint32_t perCatalogue = catBytes / 64;
    if (uint32_t(o.recordings) > perCatalogue) {
        *error = QStringLiteral("at most %1 recordings per folder on this model").arg(perCatalogue);
        return false;
    }
    std::vector<uint8_t> index(p.indexBytes, 0xFF);
    Table table(p.clusters + 1, p.entryWidth);
    ClusterAllocator alloc(p.clusters);
    const uint64_t clusterBytes = p.ClusterBytes();
    auto first = alloc.Next();
    uint32_t cluster = *first;
    uint64_t offset = o.firstOffset % clusterBytes;
    uint32_t serial = 0;
    std::vector<uint8_t> chunk;
    for (int f = 0; f < o.folders; ++f) {
        const uint32_t k = uint32_t(f + 1);
        WriteSlot(index, f, k, f, uint32_t(o.recordings));
        std::vector<uint8_t> catalogue(catBytes, 0xFF);
        for (int r = 0; r < o.recordings; ++r, ++serial) {
            const uint32_t length = RecordingLength(o, serial);
            const uint32_t start = uint32_t(RadioInfo::kDataAreaBase +
                                            (uint64_t(cluster) - 1) * clusterBytes + offset);
            const auto header = MakeHeader(false, start, length, f, r, serial);
            std::memcpy(catalogue.data() + size_t(r) * 64, header.data(), 64);
            uint64_t written = 0;
            while (written < length) {
                if (offset == clusterBytes) {
                    const auto next = alloc.Next();
                    if (!next) {
                        *error = QStringLiteral("the recordings do not fit the radio's memory");
                        return false;
                    }
                    table.Set(cluster, *next);
                    cluster = *next;
                    offset = 0;
                }
                const uint64_t n = std::min<uint64_t>(length - written, clusterBytes - offset);
                chunk.resize(size_t(n));
                for (uint64_t i = 0; i < n; ++i)
                    chunk[size_t(i)] = SimulatedAudioByte(serial, written + i);
                image.Write(uint32_t(RadioInfo::kDataAreaBase +
                                     (uint64_t(cluster) - 1) * clusterBytes + offset),
                            chunk.data(), chunk.size());
                written += n;
                offset += n;
            }
        }
        image.Write(RadioLayout::kAreaCatalogueBase + (k - 1) * catBytes, catalogue.data(),
                    catalogue.size());
    }
    table.Set(cluster, p.endMarker);
    image.Write(RadioLayout::kIndexAddress, index.data(), index.size());
    image.Write(RadioLayout::kTableAddress, table.Bytes().data(), table.Bytes().size());
    return true;
}

bool BuildChained(const RadioBuildOptions& o, const RadioInfo::ModelParameters& p, bool dpmr,
                  SimRadioImage& image, QString* error) {
    std::vector<uint8_t> index(p.indexBytes, 0xFF);
    Table table(p.clusters, p.entryWidth);
    ClusterAllocator alloc(p.clusters);
    auto clusterAddress = [](uint32_t c) {
        return RadioLayout::kChainedClusterBase + (c - 1) * 4096u;
    };
    auto take = [&]() -> std::optional<uint32_t> {
        auto c = alloc.Next();
        if (!c)
            *error = QStringLiteral("the recordings do not fit the radio's memory");
        return c;
    };
    uint32_t serial = 0;
    std::vector<uint8_t> block(4096);
    for (int f = 0; f < o.folders; ++f) {
        auto catCluster = take();
        if (!catCluster)
            return false;
        WriteSlot(index, f, *catCluster, f, uint32_t(o.recordings));
        std::vector<uint8_t> catalogue(4096, 0xFF);
        uint32_t currentCat = *catCluster;
        for (int r = 0; r < o.recordings; ++r, ++serial) {
            if (r > 0 && r % 64 == 0) { // the catalogue continues in a chained cluster
                image.Write(clusterAddress(currentCat), catalogue.data(), catalogue.size());
                auto more = take();
                if (!more)
                    return false;
                table.Set(currentCat - 1, *more);
                currentCat = *more;
                catalogue.assign(4096, 0xFF);
            }
            const uint32_t length = RecordingLength(o, serial);
            const uint32_t clusters = std::max<uint32_t>(1, (length + 4095) / 4096);
            uint32_t previous = 0, firstAudio = 0;
            for (uint32_t i = 0; i < clusters; ++i) {
                auto c = take();
                if (!c)
                    return false;
                if (previous)
                    table.Set(previous - 1, *c);
                else
                    firstAudio = *c;
                for (uint32_t b = 0; b < 4096; ++b)
                    block[b] = SimulatedAudioByte(serial, uint64_t(i) * 4096 + b);
                image.Write(clusterAddress(*c), block.data(), block.size());
                previous = *c;
            }
            table.Set(previous - 1, p.endMarker);
            const auto header = MakeHeader(dpmr, firstAudio, length, f, r, serial);
            std::memcpy(catalogue.data() + size_t(r % 64) * 64, header.data(), 64);
        }
        table.Set(currentCat - 1, p.endMarker);
        image.Write(clusterAddress(currentCat), catalogue.data(), catalogue.size());
    }
    image.Write(RadioLayout::kIndexAddress, index.data(), index.size());
    image.Write(RadioLayout::kTableAddress, table.Bytes().data(), table.Bytes().size());
    return true;
}

// Degrees and minutes as the log stores them: degrees x 1,000,000 + minutes x 10,000.
uint32_t LogCoordinate(double degrees) {
    const double whole = std::floor(degrees);
    const double minutes = (degrees - whole) * 60.0;
    return uint32_t(whole) * 1000000u + uint32_t(std::lround(minutes * 10000.0));
}

// Record j of a day (event counts the records of every day before it): a working day's varied
// statuses, knob and volume changes, and a track through Shenzhen.
void WriteLogRecord(std::span<uint8_t> r, uint32_t event, uint32_t j, uint16_t day) {
    std::fill(r.begin(), r.begin() + 35, 0);
    const uint8_t status = uint8_t(1 + event % 9);
    r[0] = uint8_t(1 + (event / 3) % 16);
    r[1] = status;
    r[2] = uint8_t(status == 8 ? 1 + event % 5 : 0);
    r[3] = uint8_t(event % 10);
    r[4] = uint8_t(4 - (event / 20) % 5);
    r[5] = uint8_t((event + 9) % 10);
    r[6] = uint8_t(1 + (event / 3 + 15) % 16);
    const int minutes = 7 * 60 + int(j) * 3;
    r[7] = uint8_t((j * 17) % 60);
    WriteU16(r, 8, PackTime((minutes / 60) % 24, minutes % 60));
    WriteU16(r, 10, day);
    // A track heading north-east through Shenzhen, a few hundred metres per record.
    const double t = double(event);
    WriteU32(r, 12, LogCoordinate(113.9500 + t * 0.0009 + 0.0004 * std::sin(t / 5)));
    WriteU32(r, 16, LogCoordinate(22.5300 + t * 0.0006 + 0.0003 * std::cos(t / 7)));
    WriteU32(r, 20, uint32_t(int32_t(20 + int(event % 40))));
    WriteU16(r, 24, PackTime((minutes / 60) % 24, minutes % 60));
    WriteU16(r, 26, day);
    WriteU16(r, 28, PackTime((minutes / 60 + 23) % 24, minutes % 60));
    WriteU16(r, 30, day);
    r[32] = uint8_t((j * 11) % 60);
    r[33] = uint8_t((j * 17) % 60);
    r[34] = 0x03;           // north, east
    if (event % 11 == 10) { // now and then no fix
        WriteU32(r, 12, 0);
        WriteU32(r, 16, 0xFFFFFFFF);
        WriteU32(r, 20, 0);
    }
}

void BuildLog(const RadioBuildOptions& o, SimRadioImage& image) {
    using namespace LogLayout;
    std::vector<uint8_t> index(kSlots * 32, 0xFF);
    std::vector<uint8_t> table(kSlots * 2, 0xFF);
    const int days = std::min<int>(o.folders, int(kSlots));
    const uint32_t perDay = uint32_t(std::max(0, o.logRecordsPerDay));
    const uint32_t clustersPerDay = std::max<uint32_t>(1, (perDay + 4095) / 4096);
    uint32_t nextCluster = 1;
    uint32_t event = 0;
    int lastDay = -1;
    int lastSlot = -1;
    const int perName = std::max(1, o.logSlotsPerName);
    for (int d = 0; d < days && nextCluster + clustersPerDay - 1 <= kClusters; ++d) {
        const uint32_t first = nextCluster;
        WriteSlot(index, d, first, d / perName, perDay);
        WriteU16(std::span(index).subspan(size_t(d) * 32), 12, uint16_t(d + 1)); // listed in order
        for (uint32_t i = 0; i + 1 < clustersPerDay; ++i)
            WriteU16(table, size_t(first + i - 1) * 2, uint16_t(first + i + 1));
        WriteU16(table, size_t(first + clustersPerDay - 2) * 2, kEndEntry); // end of the chain
        lastDay = int(first);
        lastSlot = d;
        nextCluster += clustersPerDay;
        std::vector<uint8_t> records(size_t(perDay) * 64, 0xFF);
        for (uint32_t j = 0; j < perDay; ++j, ++event)
            WriteLogRecord(std::span(records.data() + size_t(j) * 64, 64), event, j,
                           PackDay(d / perName));
        // Records lie one after another in the folder's clusters.
        for (uint32_t c = 0; c < clustersPerDay; ++c) {
            const size_t from = size_t(c) * 4096 * 64;
            if (from >= records.size())
                break;
            const size_t n = std::min(records.size() - from, size_t(4096) * 64);
            image.Write(kDataStart + (first + c - 1) * kClusterBytes, records.data() + from, n);
        }
    }
    using LogChain = RadioBuildOptions::LogChain;
    if (lastDay > 0 && (o.logChain == LogChain::EndsEarly || o.logChain == LogChain::OutOfRange))
        WriteU16(table, size_t(lastDay - 1) * 2,
                 o.logChain == LogChain::EndsEarly ? kEndEntry : uint16_t(kClusters + 1));
    if (lastDay > 0 && o.logChain == LogChain::Loops) {
        WriteU32(std::span(index).subspan(size_t(lastSlot) * 32), 8, 0xFFFFFFFF);
        WriteU16(table, size_t(nextCluster - 2) * 2, uint16_t(lastDay));
    }
    if (o.logChain == LogChain::OverFull) {
        for (uint32_t c = 1; c <= kClusters; ++c)
            WriteU16(table, size_t(c - 1) * 2, uint16_t(c % kClusters + 1));
        for (int d = 0; d < days; ++d) {
            std::span<uint8_t> slot = std::span(index).subspan(size_t(d) * 32);
            WriteU32(slot, 0, 1);
            WriteU32(slot, 8, 0xFFFFFFFF);
        }
    }
    image.Write(RadioLayout::kLogIndexAddress, index.data(), index.size());
    image.Write(RadioLayout::kLogTableAddress, table.data(), table.size());
}

} // namespace

uint8_t SimulatedAudioByte(uint32_t recording, uint64_t offset) {
    return uint8_t((recording * 131u + offset * 7u + (offset >> 8)) & 0xFF);
}

std::optional<RadioBuildOptions::Model> RadioBuildOptions::ParseModel(const QString& text) {
    static const std::pair<const char*, Model> names[] = {
        {"dmr0", Model::Dmr0}, {"dmr1", Model::Dmr1}, {"dmr2", Model::Dmr2},
        {"dmr3", Model::Dmr3}, {"dmr4", Model::Dmr4}, {"dpmr0", Model::Dpmr0}};
    for (const auto& [name, model] : names) {
        if (text == QLatin1String(name))
            return model;
    }
    return std::nullopt;
}

std::optional<RadioBuildOptions::LogChain> RadioBuildOptions::ParseLogChain(const QString& text) {
    if (text == QLatin1String("whole"))
        return LogChain::Whole;
    if (text == QLatin1String("ends-early"))
        return LogChain::EndsEarly;
    if (text == QLatin1String("out-of-range"))
        return LogChain::OutOfRange;
    if (text == QLatin1String("loops"))
        return LogChain::Loops;
    if (text == QLatin1String("over-full"))
        return LogChain::OverFull;
    return std::nullopt;
}

bool BuildRadioImage(const RadioBuildOptions& o, SimRadioImage& image, QString* error) {
    QString localError;
    QString* err = error ? error : &localError;
    const ModelInfo m = Describe(o.model);
    const auto p = RadioInfo::GetModelParameters(
        m.dpmr ? RadioInfo::Family::Dpmr : RadioInfo::Family::Dmr, m.type);
    if (o.folders < 0 || uint32_t(o.folders) > p.slotCount || o.recordings < 0) {
        *err = QStringLiteral("between 0 and %1 folders on this model").arg(p.slotCount);
        return false;
    }
    for (QChar c : o.password) {
        if (!c.isDigit() || o.password.size() > 8) {
            *err = QStringLiteral("the password takes up to eight digits");
            return false;
        }
    }

    SimRadioImage out;
    const char* title = "QUORVANE SIMULATED RADIO";
    out.item1.fill(0);
    std::memcpy(out.item1.data(), title, std::strlen(title));
    out.item2 = {'V', 0x01, 0x23, 0x45};
    out.item3.fill(0);
    const QByteArray serial =
        QStringLiteral("QV%1%2000123").arg(m.dpmr ? "P" : "D").arg(m.type).toLatin1();
    std::memcpy(out.item3.data(), serial.constData(), size_t(serial.size()));
    out.item7.fill(0);
    WriteU32(out.item7, 4, 4660u + m.type + (m.dpmr ? 100u : 0u)); // device number, bytes 64..68
    const char* prefix = "QVSIM01";
    for (int i = 0; i < 7; ++i)
        out.item7[size_t(15 - i)] = uint8_t(prefix[i]); // stored last-first: byte 75 is first

    auto layout = [&](std::array<uint8_t, 64>& a, uint32_t indexAt, uint32_t indexBytes,
                      uint32_t tableAt, uint32_t tableBytes, uint32_t catalogueBase) {
        a.fill(0);
        WriteU32(a, 0, indexAt);
        WriteU32(a, 4, indexAt + indexBytes - 1);
        WriteU32(a, 8, tableAt);
        WriteU32(a, 12, tableAt + tableBytes - 1);
        WriteU32(a, 16, catalogueBase);
        WriteU32(a, 24, m.dpmr ? 0x01234567u : 1000001u + m.type);
        a[28] = a[29] = a[30] = m.dpmr ? 0x80 : 0x00;
        a[31] = m.type;
        std::fill(a.begin() + 32, a.end(), 0xFF);
        PutUtf16(a, 32, QString::fromLatin1(m.name), 16);
    };
    const uint32_t tableBytes =
        p.IsAreaScheme() ? (p.clusters + 1) * p.entryWidth : p.clusters * p.entryWidth;
    layout(out.recordingArea, RadioLayout::kIndexAddress, p.indexBytes, RadioLayout::kTableAddress,
           tableBytes,
           p.IsAreaScheme() ? RadioLayout::kAreaCatalogueBase : RadioLayout::kChainedClusterBase);
    if (!m.dpmr && m.type == 4)
        layout(out.logArea, RadioLayout::kLogIndexAddress, LogLayout::kSlots * 32,
               RadioLayout::kLogTableAddress, LogLayout::kClusters * 2, 0);

    if (!o.password.isEmpty()) {
        const QString digits = o.password.leftJustified(8, QLatin1Char('9'));
        for (int k = 0; k < 4; ++k)
            out.password[size_t(k)] = uint8_t(((digits[2 * k].unicode() - '0') << 4) |
                                              (digits[2 * k + 1].unicode() - '0'));
    }

    const bool built =
        p.IsAreaScheme() ? BuildArea(o, p, out, err) : BuildChained(o, p, m.dpmr, out, err);
    if (!built)
        return false;
    if (!m.dpmr && m.type == 4)
        BuildLog(o, out);
    image = std::move(out);
    return true;
}

SimRadioImage MakeDemoRadio() {
    RadioBuildOptions o;
    o.model = RadioBuildOptions::Model::Dmr4;
    o.folders = 4;
    o.recordings = 6;
    SimRadioImage image;
    BuildRadioImage(o, image, nullptr);
    return image;
}
