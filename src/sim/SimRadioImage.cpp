#include "SimRadioImage.h"

#include "app/RegularFile.h"
#include "app/SafeName.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace {

constexpr const char* kFormat = "quorvane-radio-image";
constexpr int64_t kMaxManifestBytes = 16 << 20;
constexpr uint64_t kAddressSpace = 1ull << 32;

QString Hex(const uint8_t* data, size_t n) {
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(data), qsizetype(n)).toHex());
}

template <size_t N>
bool FromHex(const QJsonValue& value, std::array<uint8_t, N>& out, const QString& name,
             QString* error) {
    if (value.isUndefined())
        return true; // keep the default fill
    const QString text = value.toString();
    const bool hex =
        value.isString() && size_t(text.size()) == 2 * N &&
        std::all_of(text.begin(), text.end(), [](QChar c) {
            return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        });
    if (!hex) {
        if (error)
            *error = QStringLiteral("\"%1\" must be %2 bytes of hexadecimal").arg(name).arg(N);
        return false;
    }
    const QByteArray bytes = QByteArray::fromHex(text.toLatin1());
    std::memcpy(out.data(), bytes.constData(), N);
    return true;
}

// A JSON number that is a whole number from min to max. Doubles beyond the range are refused
// before they are converted, which would be undefined.
bool WholeNumber(const QJsonValue& value, int64_t min, int64_t max, int64_t& out) {
    if (!value.isDouble())
        return false;
    const double d = value.toDouble();
    if (!(d >= double(min) && d <= double(max)) || d != std::floor(d))
        return false;
    out = int64_t(d);
    return true;
}

// An address: a whole JSON number or a string in C notation ("0x08000000", "4096"), 32 bits.
bool ParseAddress(const QJsonValue& value, uint32_t& address) {
    int64_t v = 0;
    if (value.isString()) {
        bool ok = false;
        const qulonglong parsed = value.toString().trimmed().toULongLong(&ok, 0);
        if (!ok || parsed > 0xFFFFFFFFull)
            return false;
        v = int64_t(parsed);
    } else if (!WholeNumber(value, 0, 0xFFFFFFFF, v)) {
        return false;
    }
    address = uint32_t(v);
    return true;
}

bool Fail(QString* error, const QString& text) {
    if (error)
        *error = text;
    return false;
}

// The manifest of an image directory, checked for its format and version.
bool ReadManifest(const QString& dir, QJsonObject& m, QString* error) {
    auto fail = [&](const QString& text) { return Fail(error, text); };
    const QString manifestPath = QDir(dir).filePath(QStringLiteral("manifest.json"));
    QByteArray text;
    QString problem;
    if (!ReadRegularFile(manifestPath, kMaxManifestBytes, text, &problem))
        return fail(QStringLiteral("cannot read %1: %2").arg(manifestPath, problem));
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return fail(QStringLiteral("%1 is not a JSON object: %2 at byte %3")
                        .arg(manifestPath, parseError.errorString())
                        .arg(parseError.offset));
    if (!doc.isObject())
        return fail(QStringLiteral("%1 is not a JSON object: it holds an array").arg(manifestPath));
    m = doc.object();
    if (m.value("format").toString() != QLatin1String(kFormat))
        return fail(QStringLiteral("%1: \"format\" must be \"%2\"").arg(manifestPath, kFormat));
    int64_t version = 1;
    if (m.contains("version") && (!WholeNumber(m.value("version"), 1, 1, version)))
        return fail(QStringLiteral("%1: \"version\" must be 1").arg(manifestPath));
    return true;
}

// The memory regions the manifest lists, read from their files in the image directory.
bool LoadRegions(const QJsonObject& m, const QString& dir, SimRadioImage& loaded, QString* error) {
    auto fail = [&](const QString& text) { return Fail(error, text); };
    QString problem;
    const QJsonValue regionsValue = m.value("regions");
    if (!regionsValue.isUndefined() && !regionsValue.isArray())
        return fail(QStringLiteral("\"regions\" must be an array of {\"address\", \"file\"}"));
    const QString canonicalDir = QFileInfo(dir).canonicalFilePath();
    for (const QJsonValue& v : regionsValue.toArray()) {
        if (!v.isObject())
            return fail(QStringLiteral("each entry of \"regions\" must be an object"));
        const QJsonObject r = v.toObject();
        uint32_t address = 0;
        if (!ParseAddress(r.value("address"), address))
            return fail(QStringLiteral("a region has no valid \"address\" (a whole number from 0 "
                                       "to 0xFFFFFFFF)"));
        const QString name = r.value("file").toString();
        // Region files live in the image directory itself; a name cannot point elsewhere.
        if (!IsPlainFileName(name))
            return fail(
                QStringLiteral("region file name \"%1\" is not a plain file name").arg(name));
        // Nor can a symbolic link: whatever it leads to must lie in the directory too.
        const QString path = QFileInfo(QDir(dir).filePath(name)).canonicalFilePath();
        if (path.isEmpty())
            return fail(QStringLiteral("cannot read region file %1: no such file").arg(name));
        if (QFileInfo(path).absolutePath() != canonicalDir)
            return fail(
                QStringLiteral("region file %1 leads out of the image directory").arg(name));
        QByteArray bytes;
        if (!ReadRegularFile(path, int64_t(kAddressSpace - address), bytes, &problem)) {
            if (problem.startsWith(QLatin1String("larger")))
                return fail(QStringLiteral("%1 does not fit the 32-bit address space from 0x%2")
                                .arg(name)
                                .arg(address, 8, 16, QLatin1Char('0')));
            return fail(QStringLiteral("cannot read region file %1: %2").arg(name, problem));
        }
        loaded.Write(address, reinterpret_cast<const uint8_t*>(bytes.constData()),
                     size_t(bytes.size()));
    }
    return true;
}

// The behaviour knobs; each is optional, and when present it must be in its range.
bool LoadBehaviour(const QJsonObject& m, SimBehaviour& k, QString* error) {
    auto fail = [&](const QString& text) { return Fail(error, text); };
    const QJsonValue behaviourValue = m.value("behaviour");
    if (!behaviourValue.isUndefined() && !behaviourValue.isObject())
        return fail(QStringLiteral("\"behaviour\" must be an object"));
    const QJsonObject b = behaviourValue.toObject();
    // Each knob is optional; when present it must be a whole number in its range (or a boolean).
    auto number = [&](const char* key, int64_t max, auto& field) {
        if (!b.contains(QLatin1String(key)))
            return true;
        int64_t v = 0;
        if (!WholeNumber(b.value(QLatin1String(key)), 0, max, v))
            return fail(
                QStringLiteral("\"%1\" must be a whole number from 0 to %2").arg(key).arg(max));
        field = std::remove_reference_t<decltype(field)>(v);
        return true;
    };
    auto flag = [&](const char* key, bool& field) {
        if (!b.contains(QLatin1String(key)))
            return true;
        if (!b.value(QLatin1String(key)).isBool())
            return fail(QStringLiteral("\"%1\" must be true or false").arg(key));
        field = b.value(QLatin1String(key)).toBool();
        return true;
    };
    if (!number("failTransfer", INT32_MAX, k.failTransfer) ||
        !number("busyPolls", INT32_MAX, k.busyPolls) ||
        // The status reply carries 24 bits of poll timeout.
        !number("pollTimeoutMs", 0xFFFFFF, k.pollTimeoutMs) ||
        !number("pendingDrain", UINT32_MAX, k.pendingDrain) ||
        // At most a second per transfer, so no image makes a radio that never answers.
        !number("transferDelayUs", 1000000, k.transferDelayUs) || !flag("neverIdle", k.neverIdle) ||
        !number("failReadAddress", UINT32_MAX, k.failReadAddress) || !flag("analog", k.analog) ||
        !flag("failOpen", k.failOpen) || !flag("failLogBlocks", k.failLogBlocks))
        return false;
    if (b.contains("eraseKeepsSlot")) {
        int64_t v = 0;
        if (!WholeNumber(b.value("eraseKeepsSlot"), -1, INT32_MAX, v))
            return fail(QStringLiteral("\"eraseKeepsSlot\" must be a slot number, or -1"));
        k.eraseKeepsSlot = int(v);
    }
    const QJsonValue readiness = b.value("readiness");
    if (!readiness.isUndefined() && !readiness.isArray())
        return fail(QStringLiteral("\"readiness\" must be an array of numbers from 0 to 255"));
    for (const QJsonValue& r : readiness.toArray()) {
        int64_t v = 0;
        if (!WholeNumber(r, 0, 255, v))
            return fail(QStringLiteral("\"readiness\" must be an array of numbers from 0 to 255"));
        k.readiness.push_back(uint8_t(v));
    }
    return true;
}

} // namespace

std::array<uint8_t, 1024> SimRadioImage::InfoBlock(bool logLayout) const {
    std::array<uint8_t, 1024> info;
    info.fill(0xFF);
    std::memcpy(info.data(), item1.data(), 32);
    std::memcpy(info.data() + 32, item2.data(), 4);
    std::memcpy(info.data() + 36, item3.data(), 24);
    std::memcpy(info.data() + 60, item7.data(), 16);
    std::memcpy(info.data() + 76, (logLayout ? logArea : recordingArea).data(), 64);
    return info;
}

uint8_t SimRadioImage::ReadByte(uint32_t address) const {
    auto it = regions.upper_bound(address);
    if (it == regions.begin())
        return 0xFF;
    --it;
    const uint64_t offset = uint64_t(address) - it->first;
    return offset < it->second.size() ? it->second[size_t(offset)] : 0xFF;
}

void SimRadioImage::Read(uint32_t address, uint8_t* out, size_t count) const {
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

void SimRadioImage::Write(uint32_t address, const uint8_t* data, size_t count) {
    if (count == 0)
        return; // nothing to place, and data may be null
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

void SimRadioImage::Fill(uint32_t address, size_t count, uint8_t value) {
    if (count == 0)
        return;
    std::vector<uint8_t> bytes(count, value);
    Write(address, bytes.data(), count);
}

bool SimRadioImage::Save(const QString& dir, QString* error) const {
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
                                  {"failLogBlocks", behaviour.failLogBlocks},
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

bool SimRadioImage::Load(const QString& dir, SimRadioImage& image, QString* error) {
    QJsonObject m;
    if (!ReadManifest(dir, m, error))
        return false;
    SimRadioImage loaded;
    const QJsonValue infoValue = m.value("information");
    if (!infoValue.isUndefined() && !infoValue.isObject())
        return Fail(error, QStringLiteral("\"information\" must be an object"));
    const QJsonObject info = infoValue.toObject();
    if (!FromHex(info.value("item1"), loaded.item1, "item1", error) ||
        !FromHex(info.value("item2"), loaded.item2, "item2", error) ||
        !FromHex(info.value("item3"), loaded.item3, "item3", error) ||
        !FromHex(info.value("item7"), loaded.item7, "item7", error) ||
        !FromHex(m.value("password"), loaded.password, "password", error) ||
        !FromHex(m.value("recordingArea"), loaded.recordingArea, "recordingArea", error) ||
        !FromHex(m.value("logArea"), loaded.logArea, "logArea", error))
        return false;

    if (!LoadRegions(m, dir, loaded, error) || !LoadBehaviour(m, loaded.behaviour, error))
        return false;
    image = std::move(loaded);
    return true;
}
