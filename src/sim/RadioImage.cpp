#include "RadioImage.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cstring>

namespace {

constexpr const char* kFormat = "quorvane-radio-image";
constexpr uint64_t kMaxRegionBytes = 1ull << 31;

QString Hex(const uint8_t* data, size_t n) {
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(data), qsizetype(n)).toHex());
}

template <size_t N>
bool FromHex(const QJsonValue& value, std::array<uint8_t, N>& out, const QString& name,
             QString* error) {
    if (value.isUndefined())
        return true; // keep the default fill
    const QByteArray bytes = QByteArray::fromHex(value.toString().toLatin1());
    if (!value.isString() || size_t(bytes.size()) != N) {
        if (error)
            *error = QStringLiteral("\"%1\" must be %2 bytes of hexadecimal").arg(name).arg(N);
        return false;
    }
    std::memcpy(out.data(), bytes.constData(), N);
    return true;
}

bool ParseAddress(const QJsonValue& value, uint32_t& address) {
    bool ok = false;
    qulonglong v = 0;
    if (value.isString()) {
        v = value.toString().toULongLong(&ok, 0);
    } else if (value.isDouble() && value.toDouble() >= 0) {
        v = qulonglong(value.toDouble());
        ok = true;
    }
    if (!ok || v > 0xFFFFFFFFull)
        return false;
    address = uint32_t(v);
    return true;
}

} // namespace

std::array<uint8_t, 1024> RadioImage::InfoBlock(bool logLayout) const {
    std::array<uint8_t, 1024> info;
    info.fill(0xFF);
    std::memcpy(info.data(), item1.data(), 32);
    std::memcpy(info.data() + 32, item2.data(), 4);
    std::memcpy(info.data() + 36, item3.data(), 24);
    std::memcpy(info.data() + 60, item7.data(), 16);
    std::memcpy(info.data() + 76, (logLayout ? logArea : recordingArea).data(), 64);
    return info;
}

uint8_t RadioImage::ReadByte(uint32_t address) const {
    auto it = regions.upper_bound(address);
    if (it == regions.begin())
        return 0xFF;
    --it;
    const uint64_t offset = uint64_t(address) - it->first;
    return offset < it->second.size() ? it->second[size_t(offset)] : 0xFF;
}

void RadioImage::Read(uint32_t address, uint8_t* out, size_t count) const {
    size_t done = 0;
    while (done < count) {
        const uint64_t at = uint64_t(address) + done;
        if (at > 0xFFFFFFFFull) {
            std::memset(out + done, 0xFF, count - done);
            return;
        }
        auto it = regions.upper_bound(uint32_t(at));
        size_t chunk = count - done;
        if (it != regions.end())
            chunk = size_t(std::min<uint64_t>(chunk, it->first - at)); // up to the next region
        if (it != regions.begin()) {
            --it;
            const uint64_t offset = at - it->first;
            if (offset < it->second.size()) {
                const size_t n = size_t(std::min<uint64_t>(chunk, it->second.size() - offset));
                std::memcpy(out + done, it->second.data() + offset, n);
                done += n;
                continue;
            }
        }
        // A gap between regions reads as erased flash.
        std::memset(out + done, 0xFF, chunk);
        done += chunk;
    }
}

void RadioImage::Write(uint32_t address, const uint8_t* data, size_t count) {
    // Extend the region that holds or ends right before the address, or start a new one.
    auto it = regions.upper_bound(address);
    std::vector<uint8_t>* region = nullptr;
    uint32_t base = address;
    if (it != regions.begin()) {
        auto prev = std::prev(it);
        if (uint64_t(address) <= prev->first + uint64_t(prev->second.size())) {
            region = &prev->second;
            base = prev->first;
        }
    }
    if (!region)
        region = &regions[address];
    const size_t end = size_t(address - base) + count;
    if (region->size() < end)
        region->resize(end, 0xFF);
    std::memcpy(region->data() + (address - base), data, count);
    // Merge a following region the write has reached.
    for (auto next = regions.upper_bound(base);
         next != regions.end() && uint64_t(next->first) <= base + uint64_t(region->size());) {
        const size_t offset = next->first - base;
        if (region->size() < offset + next->second.size())
            region->resize(offset + next->second.size(), 0xFF);
        // Bytes just written win over the older region's.
        for (size_t i = 0; i < next->second.size(); ++i) {
            const uint64_t a = uint64_t(next->first) + i;
            if (a < address || a >= uint64_t(address) + count)
                (*region)[offset + i] = next->second[i];
        }
        next = regions.erase(next);
    }
}

void RadioImage::Fill(uint32_t address, size_t count, uint8_t value) {
    std::vector<uint8_t> bytes(count, value);
    Write(address, bytes.data(), count);
}

bool RadioImage::Save(const QString& dir, QString* error) const {
    if (!QDir().mkpath(dir)) {
        if (error)
            *error = QStringLiteral("cannot create %1").arg(dir);
        return false;
    }
    QJsonObject info{{"item1", Hex(item1.data(), 32)},
                     {"item2", Hex(item2.data(), 4)},
                     {"item3", Hex(item3.data(), 24)},
                     {"item7", Hex(item7.data(), 16)}};
    QJsonArray regionList;
    for (const auto& [base, bytes] : regions) {
        const QString file = QStringLiteral("region-%1.bin").arg(base, 8, 16, QLatin1Char('0'));
        QFile out(QDir(dir).filePath(file));
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            out.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())) !=
                qint64(bytes.size())) {
            if (error)
                *error =
                    QStringLiteral("cannot write %1: %2").arg(out.fileName(), out.errorString());
            return false;
        }
        regionList.append(
            QJsonObject{{"address", QStringLiteral("0x%1").arg(base, 8, 16, QLatin1Char('0'))},
                        {"file", file}});
    }
    QJsonArray readiness;
    for (uint8_t r : behaviour.readiness)
        readiness.append(int(r));
    const QJsonObject manifest{
        {"format", kFormat},
        {"version", 1},
        {"information", info},
        {"password", Hex(password.data(), 4)},
        {"recordingArea", Hex(recordingArea.data(), 64)},
        {"logArea", Hex(logArea.data(), 64)},
        {"regions", regionList},
        {"behaviour", QJsonObject{{"failTransfer", behaviour.failTransfer},
                                  {"busyPolls", behaviour.busyPolls},
                                  {"neverIdle", behaviour.neverIdle},
                                  {"pollTimeoutMs", double(behaviour.pollTimeoutMs)},
                                  {"analog", behaviour.analog},
                                  {"readiness", readiness},
                                  {"pendingDrain", double(behaviour.pendingDrain)},
                                  {"failOpen", behaviour.failOpen},
                                  {"transferDelayUs", double(behaviour.transferDelayUs)},
                                  {"failReadAddress", double(behaviour.failReadAddress)},
                                  {"eraseKeepsSlot", behaviour.eraseKeepsSlot}}}};
    QFile file(QDir(dir).filePath(QStringLiteral("manifest.json")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(QJsonDocument(manifest).toJson()) <= 0) {
        if (error)
            *error = QStringLiteral("cannot write %1").arg(file.fileName());
        return false;
    }
    return true;
}

bool RadioImage::Load(const QString& dir, RadioImage& image, QString* error) {
    auto fail = [&](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    QFile file(QDir(dir).filePath(QStringLiteral("manifest.json")));
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot open %1").arg(file.fileName()));
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.read(16 << 20), &parseError);
    if (!doc.isObject())
        return fail(QStringLiteral("%1 is not a JSON object: %2")
                        .arg(file.fileName(), parseError.errorString()));
    const QJsonObject m = doc.object();
    if (m.value("format").toString() != QLatin1String(kFormat))
        return fail(QStringLiteral("%1: \"format\" must be \"%2\"").arg(file.fileName(), kFormat));

    RadioImage loaded;
    const QJsonObject info = m.value("information").toObject();
    if (!FromHex(info.value("item1"), loaded.item1, "item1", error) ||
        !FromHex(info.value("item2"), loaded.item2, "item2", error) ||
        !FromHex(info.value("item3"), loaded.item3, "item3", error) ||
        !FromHex(info.value("item7"), loaded.item7, "item7", error) ||
        !FromHex(m.value("password"), loaded.password, "password", error) ||
        !FromHex(m.value("recordingArea"), loaded.recordingArea, "recordingArea", error) ||
        !FromHex(m.value("logArea"), loaded.logArea, "logArea", error))
        return false;

    for (const QJsonValue& v : m.value("regions").toArray()) {
        const QJsonObject r = v.toObject();
        uint32_t address = 0;
        if (!ParseAddress(r.value("address"), address))
            return fail(QStringLiteral("a region has no valid \"address\""));
        const QString name = r.value("file").toString();
        // Region files live in the image directory itself; a name cannot point elsewhere.
        if (name.isEmpty() || name.contains(u'/') || name.contains(u'\\') || name == ".." ||
            name == ".")
            return fail(
                QStringLiteral("region file name \"%1\" is not a plain file name").arg(name));
        QFile data(QDir(dir).filePath(name));
        if (!data.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("cannot open %1").arg(data.fileName()));
        if (uint64_t(data.size()) > kMaxRegionBytes ||
            uint64_t(address) + uint64_t(data.size()) > 0x100000000ull)
            return fail(QStringLiteral("%1 does not fit the 32-bit address space").arg(name));
        const QByteArray bytes = data.readAll();
        loaded.Write(address, reinterpret_cast<const uint8_t*>(bytes.constData()),
                     size_t(bytes.size()));
    }

    const QJsonObject b = m.value("behaviour").toObject();
    loaded.behaviour.failTransfer = b.value("failTransfer").toInt(0);
    loaded.behaviour.busyPolls = b.value("busyPolls").toInt(0);
    loaded.behaviour.neverIdle = b.value("neverIdle").toBool(false);
    loaded.behaviour.pollTimeoutMs = uint32_t(b.value("pollTimeoutMs").toDouble(0));
    loaded.behaviour.analog = b.value("analog").toBool(false);
    for (const QJsonValue& r : b.value("readiness").toArray())
        loaded.behaviour.readiness.push_back(uint8_t(r.toInt()));
    loaded.behaviour.pendingDrain = uint32_t(b.value("pendingDrain").toDouble(4096));
    loaded.behaviour.failOpen = b.value("failOpen").toBool(false);
    loaded.behaviour.transferDelayUs = uint32_t(b.value("transferDelayUs").toDouble(0));
    loaded.behaviour.failReadAddress = uint32_t(b.value("failReadAddress").toDouble(0));
    loaded.behaviour.eraseKeepsSlot = b.value("eraseKeepsSlot").toInt(-1);
    image = std::move(loaded);
    return true;
}
